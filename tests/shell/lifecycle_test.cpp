// The program's life as the desktop sees it: start-up with a link, a second launch, the close guard and
// quitting. Each test runs the real application (one instance per session bus) in a process of its own,
// on a display and a session bus of its own (isolated.sh).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/commands/commands.hpp"
#include "app/platform/folders.hpp"
#include "app/platform/lifecycle.hpp"
#include "app/shell/application.hpp"
#include "app/shell/close_guard.hpp"
#include "page_driver.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel_lib;
using namespace page_driver;

// Runs `body` once, inside the event loop, when the main window shows its page.
class Driver {
public:
    Driver(Application& application, std::string start_up_ends, std::function<void(Application&)> body)
        : application_(application), start_up_ends_(std::move(start_up_ends)), body_(std::move(body)) {
        g_signal_connect_after(application.gtk_application(), "activate", G_CALLBACK(on_activate), this);
        g_signal_connect_after(application.gtk_application(), "open", G_CALLBACK(on_open), this);
    }

private:
    static void on_activate(GApplication*, gpointer driver) { static_cast<Driver*>(driver)->start(); }
    static void on_open(GApplication*, GFile**, gint, gchar*, gpointer driver) {
        static_cast<Driver*>(driver)->start();
    }
    static gboolean on_idle(gpointer driver) {
        static_cast<Driver*>(driver)->run_body();
        return G_SOURCE_REMOVE;
    }
    void start() {
        if (!std::exchange(started_, true)) g_idle_add(on_idle, this);
    }
    void run_body() {
        if (spin_until([&] { return page_loaded(application_.shell().web_view()); }, 60s)) {
            const auto start_up = run_in_page(application_.shell().web_view(), R"(
                for (let waited = 0; waited < 10000 && ["running", undefined].includes(document.body.dataset.startup);
                     waited += 20)
                    await new Promise((resolve) => setTimeout(resolve, 20));
                return document.body.dataset.startup ?? null;)");
            EXPECT_EQ(start_up.value, start_up_ends_) << start_up.error;
            body_(application_);
            return;
        }
        ADD_FAILURE() << "the page did not load";
        g_application_quit(G_APPLICATION(application_.gtk_application()));
    }

    Application& application_;
    std::string start_up_ends_;
    std::function<void(Application&)> body_;
    bool started_ = false;
};

// The program's commands, except that the ingredient list fails and the other ingredient commands are
// left out: the page's own start-up then stops before it arms the close guard or takes the waiting link,
// and the tests do both themselves.
CommandTable held_back_table() {
    CommandTable table;
    for (const auto add : {add_shell_commands, add_update_commands, add_exchange_commands, add_formulation_commands,
                           add_qorcoded_commands, add_hazard_commands, add_storage_commands, add_recipe_commands,
                           add_studies_commands, add_text_export_commands, add_ballistics_commands,
                           add_datasheet_commands, add_erosive_commands, add_batch_commands, add_siblings_commands}) {
        add(table);
    }
    table.add(command("list_ingredients", Mode::Sync,
                      [](const CommandContext&) -> Outcome { return Outcome::failure("held back by the test"); }));
    return table;
}

// Runs the application with `table` and `arguments` until it ends, the body once the page's start-up has
// ended as `start_up_ends` says; the program's exit status.
int run_with(CommandTable table, const std::string& start_up_ends, std::vector<std::string> arguments,
             std::function<void(Application&)> body) {
    Application application(prepare_shell_context(), std::move(table));
    const Driver driver(application, start_up_ends, std::move(body));
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return application.run(static_cast<int>(arguments.size()), argv.data());
}

int run_program(std::vector<std::string> arguments, std::function<void(Application&)> body) {
    return run_with(held_back_table(), "stopped", std::move(arguments), std::move(body));
}

// The page records the events it hears in `window.heard`.
void listen_in_page(WebKitWebView* view) {
    const auto listening = run_in_page(view, R"(
        window.heard = [];
        for (const name of ["ombrel-link", "close-requested"])
            await window.__OMBREL__.listen(name, (event) => window.heard.push(event.event));)");
    ASSERT_TRUE(listening.ok) << listening.error;
}

json::Value heard(WebKitWebView* view) {
    return run_in_page(view, "return window.heard;").value;
}

json::Value invoke(WebKitWebView* view, const std::string& command) {
    const auto answer = run_in_page(view, "return await window.__OMBREL__.invoke('" + command + "', {});");
    EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
    return answer.value;
}

// The page's way out; the program ends once the body has returned to the event loop.
void quit_from_page(WebKitWebView* view) {
    const std::string script = "window.__OMBREL__.invoke('quit_app', {});";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// Starts the ombrel program as a second launch; its exit status, or nothing when it did not end by itself.
std::optional<int> launch_again(const std::vector<std::string>& arguments) {
    const char* program = std::getenv("OMBREL_PROGRAM");
    if (program == nullptr) {
        ADD_FAILURE() << "OMBREL_PROGRAM names no program";
        return std::nullopt;
    }
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    std::optional<int> status;
    g_child_watch_add(
        pid, [](GPid, gint wait_status, gpointer data) { *static_cast<std::optional<int>*>(data) = wait_status; },
        &status);
    if (!spin_until([&] { return status.has_value(); }, 30s)) {
        kill(pid, SIGKILL);
        spin_until([&] { return status.has_value(); });
        return std::nullopt;
    }
    return WIFEXITED(*status) ? std::optional<int>(WEXITSTATUS(*status)) : std::nullopt;
}

// The page's JSON does not keep the order of keys.
nlohmann::json unordered(const json::Value& value) {
    return nlohmann::json::parse(json::dump(value));
}
nlohmann::json unordered(const char* text) {
    return nlohmann::json::parse(text);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An argument that is no link of this program is passed over: the link after it is the start-up link.
TEST(Lifecycle, StartUpLinkWaitsForThePageAndTheManifestIsWritten) {
    const auto documents = folders::documents();
    ASSERT_TRUE(documents);
    fs::create_directories(*documents / "Velmora" / "Propellants");
    std::ofstream(*documents / "Velmora" / "Propellants" / "Red.vmprop")
        << R"({"generator": "Brakel 2.1", "propellant": {"id": "vmp_7", "revision": 2, "name": "Red"}})";

    const int status = run_program(
        {"ombrel", "ombrel://formulation/bad%20id", "notes.txt", "ombrel://formulation/vmp_7/erosive?field=T_s"},
        [&](Application& application) {
            WebKitWebView* view = application.shell().web_view();
            const auto taken = run_in_page(view, R"(
                return [await window.__OMBREL__.invoke("take_link", {}),
                        await window.__OMBREL__.invoke("take_link", {})];)");
            ASSERT_TRUE(taken.ok) << taken.error;
            EXPECT_EQ(unordered(taken.value),
                      unordered(R"([{"id":"vmp_7","page":"erosive","field":"T_s","name":"Red"},null])"));

            const auto text = read_file(*documents / "Velmora" / "Apps" / "Ombrel.json");
            const auto manifest = json::Value::parse(text, nullptr, false);
            ASSERT_TRUE(manifest.is_object()) << text;
            std::vector<std::string> keys;
            for (const auto& [key, value] : manifest.items()) keys.push_back(key);
            EXPECT_EQ(keys, (std::vector<std::string>{"accepts", "app", "app_version", "deep_link_scheme", "format",
                                                      "version", "written_utc"}));
            EXPECT_EQ(text, json::dump_pretty(manifest));
            EXPECT_EQ(manifest["app_version"], "0.67.2");
            // A test program is not the registered handler of ombrel links.
            EXPECT_EQ(manifest["deep_link_scheme"], nullptr);
            EXPECT_TRUE(std::regex_match(manifest["written_utc"].get<std::string>(),
                                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
                << manifest["written_utc"];
            quit_from_page(view);
        });
    EXPECT_EQ(status, 0);
}

TEST(Lifecycle, SecondLaunchEndsAtOnceAndItsLinkReachesTheRunningPage) {
    const int status = run_program({"ombrel"}, [](Application& application) {
        WebKitWebView* view = application.shell().web_view();
        GtkWindow* window = application.shell().main_window();
        listen_in_page(view);
        gtk_widget_hide(GTK_WIDGET(window));
        ASSERT_TRUE(spin_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); }));

        EXPECT_EQ(launch_again({}), 0);
        EXPECT_TRUE(spin_until([&] {
            return gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window);
        })) << "the running window did not come forward";
        EXPECT_EQ(g_list_length(gtk_application_get_windows(application.gtk_application())), 1u);
        spin_for(300ms);
        EXPECT_EQ(heard(view), json::Value::array());

        gtk_widget_hide(GTK_WIDGET(window));
        EXPECT_EQ(launch_again({"not-a-link", "ombrel://formulation/vmp_9/erosive?field=T_s"}), 0);
        EXPECT_TRUE(spin_until([&] { return heard(view).size() == 1; }));
        EXPECT_EQ(heard(view), json::Value({"ombrel-link"}));
        EXPECT_TRUE(spin_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window)); }));
        EXPECT_EQ(unordered(invoke(view, "take_link")),
                  unordered(R"({"id":"vmp_9","page":"erosive","field":"T_s","name":null})"));
        EXPECT_EQ(invoke(view, "take_link"), nullptr);
        quit_from_page(view);
    });
    EXPECT_EQ(status, 0);
}

// The whole program, its page started as a user's is: Brakel's link for a recipe kept in My propellants
// brings the window to that recipe's Erosive Burning checklist, at the row of the field with its entry box
// focused. The first model of the registry does not use the field, so the model that does is chosen.
TEST(Lifecycle, SecondLaunchLinkLandsOnTheErosiveRowOfItsField) {
    const auto documents = folders::documents();
    ASSERT_TRUE(documents);
    fs::create_directories(*documents / "Velmora");
    fs::copy_file(fs::path(OMBREL_SOURCE_DIR) / "tests/fixtures/eb-methods.json",
                  *documents / "Velmora" / "eb-methods.json", fs::copy_options::overwrite_existing);

    const int status = run_with(command_table(), "done", {"ombrel"}, [](Application& application) {
        WebKitWebView* view = application.shell().web_view();
        GtkWindow* window = application.shell().main_window();
        const auto kept = run_in_page(view, R"(
            return await window.__OMBREL__.invoke("save_my_propellant", {saved: "2026-12-01", recipe: {
                format: "ombrel-recipe", version: 1, name: "Blue", id: "vmp_00112233445566778899aabb", revision: 2,
                items: [{qor_id: null, name: "POTASSIUM NITRATE", grams: 65},
                        {qor_id: null, name: "SORBITOL", grams: 35}]}});)");
        ASSERT_TRUE(kept.ok) << kept.error;
        gtk_widget_hide(GTK_WIDGET(window));

        EXPECT_EQ(launch_again({"ombrel://formulation/vmp_00112233445566778899aabb/erosive?field=T_surface"}), 0);
        EXPECT_TRUE(spin_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window)); }));
        const auto landed = run_in_page(view, R"(
            const row = () => document.querySelector('#eb-body tr.eb-row[data-key="T_surface"]');
            const there = () => currentView() === "erosive" && row()?.classList.contains("help-flash") &&
                document.activeElement?.matches(".eb-entry .pin-value");
            for (let waited = 0; waited < 20000 && !there(); waited += 50)
                await new Promise((resolve) => setTimeout(resolve, 50));
            return [currentView(), recipeId, $("recipe-name").value, ebModel, row()?.className ?? null,
                    document.activeElement?.getAttribute("aria-label") ?? null, $("status").textContent];)");
        ASSERT_TRUE(landed.ok) << landed.error;
        EXPECT_EQ(landed.value,
                  json::Value({"erosive", "vmp_00112233445566778899aabb", "Blue", "M-MA",
                               "eb-row state-row-missing help-flash", "Value for Burning-surface temperature",
                               "Opened Blue from My propellants, as Brakel asked."}));

        // Written for a person to look at: the row, its highlight and the open entry box.
        if (const char* shots = std::getenv("OMBREL_SCREENSHOTS")) {
            cairo_surface_t* shot = snapshot(view);
            ASSERT_NE(shot, nullptr);
            EXPECT_EQ(cairo_surface_write_to_png(shot, (fs::path(shots) / "link-erosive-row.png").c_str()),
                      CAIRO_STATUS_SUCCESS);
            cairo_surface_destroy(shot);
        }
        quit_from_page(view);
    });
    EXPECT_EQ(status, 0);
}

TEST(Lifecycle, CloseClosesTheWindowBeforeTheGuardIsArmed) {
    const int status = run_program({"ombrel"}, [](Application& application) {
        listen_in_page(application.shell().web_view());
        ASSERT_FALSE(CLOSE_GUARD.load());
        gtk_window_close(application.shell().main_window());
        EXPECT_TRUE(spin_until([&] { return application.shell().main_window() == nullptr; }, 3s));
    });
    EXPECT_EQ(status, 0);
}

TEST(Lifecycle, ArmedGuardTurnsEachCloseIntoOneEventAndQuitAppStillEnds) {
    const int status = run_program({"ombrel"}, [](Application& application) {
        WebKitWebView* view = application.shell().web_view();
        GtkWindow* window = application.shell().main_window();
        listen_in_page(view);
        EXPECT_EQ(invoke(view, "arm_close_guard"), nullptr);
        EXPECT_EQ(invoke(view, "arm_close_guard"), nullptr);
        for (std::size_t click = 1; click <= 2; ++click) {
            gtk_window_close(window);
            EXPECT_TRUE(spin_until([&] { return heard(view).size() == click; }));
        }
        // Past the time a page has to take the event, the window is still there.
        spin_for(page_answer_limit + 500ms);
        EXPECT_EQ(heard(view), json::Value({"close-requested", "close-requested"}));
        EXPECT_EQ(application.shell().main_window(), window);
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
        quit_from_page(view);
    });
    EXPECT_EQ(status, 0);
}

TEST(Lifecycle, ArmedGuardLetsTheCloseThroughWhenTheWebProcessHasCrashed) {
    const int status = run_program({"ombrel"}, [](Application& application) {
        WebKitWebView* view = application.shell().web_view();
        listen_in_page(view);
        EXPECT_EQ(invoke(view, "arm_close_guard"), nullptr);
        bool terminated = false;
        g_signal_connect(view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer flag) {
                             *static_cast<bool*>(flag) = true;
                         }),
                         &terminated);
        webkit_web_view_terminate_web_process(view);
        ASSERT_TRUE(spin_until([&] { return terminated; }));
        gtk_window_close(application.shell().main_window());
        // At once, not after the time a page has to answer.
        EXPECT_TRUE(spin_until([&] { return application.shell().main_window() == nullptr; }, page_answer_limit / 2));
    });
    EXPECT_EQ(status, 0);
}

TEST(Lifecycle, ArmedGuardLetsTheCloseThroughWhenThePageHangs) {
    const int status = run_program({"ombrel"}, [](Application& application) {
        WebKitWebView* view = application.shell().web_view();
        listen_in_page(view);
        EXPECT_EQ(invoke(view, "arm_close_guard"), nullptr);
        const std::string hang = "setTimeout(() => { for (;;) {} }, 0);";
        webkit_web_view_evaluate_javascript(view, hang.c_str(), static_cast<gssize>(hang.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        spin_for(300ms);
        gtk_window_close(application.shell().main_window());
        EXPECT_TRUE(spin_until([&] { return application.shell().main_window() == nullptr; }, page_answer_limit + 5s));
    });
    EXPECT_EQ(status, 0);
}

}  // namespace

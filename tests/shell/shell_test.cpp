// The desktop window as the page sees it. Runs under a display (xvfb-run) and a session bus.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <set>

#include "app/commands/commands.hpp"
#include "app/formulation/app_state.hpp"
#include "app/platform/folders.hpp"
#include "app/platform/font_stack.hpp"
#include "app/platform/page_assets.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/page_fonts.hpp"
#include "app/shell/page_scheme.hpp"
#include "app/shell/shell.hpp"
#include "app/shell/web_environment.hpp"
#include "page_driver.hpp"

namespace {

using namespace ombrel_lib;
using namespace std::chrono_literals;
using namespace page_driver;

// The program's commands and a few that show how the shell runs them.
struct TestCommands {
    // Fulfilled by `test_quick` and waited on by `test_wait_for_quick`. A promise takes one value,
    // so each TestCommands object allows a single `test_quick` call; a second would throw
    // std::future_error.
    std::promise<void> quick_called;
    // Declared after `quick_called` because members are initialised in declaration order and this
    // one takes its future from that promise.
    std::shared_future<void> quick_seen = quick_called.get_future().share();
    // Goes up by one for each `test_count` call that gets through. The refusal tests compare it
    // before and after an attempt to show that the handler never ran.
    std::atomic<int> counted{0};
};
// The handlers below capture nothing and reach their state through this pointer, so it has to be
// set whenever the shell may run one of them.
std::unique_ptr<TestCommands> commands;

// Starts from the program's own table, so the page finds its usual commands, and adds four
// handlers that make thread, event and refusal behaviour visible from script.
CommandTable test_table() {
    auto table = command_table();
    // Blocks its thread until `test_quick` has run. The 10 s limit turns a shell that runs both on
    // one thread into the answer "timed out", which fails the order check instead of hanging the
    // run.
    table.add(command("test_wait_for_quick", Mode::Async, [](const CommandContext&) -> Outcome {
        const bool seen = commands->quick_seen.wait_for(10s) == std::future_status::ready;
        return json::Value(seen ? "slow" : "timed out");
    }));
    table.add(command("test_quick", Mode::Sync, [](const CommandContext&) -> Outcome {
        commands->quick_called.set_value();
        return json::Value("quick");
    }));
    // Emits the event first and then answers null, so a page that awaits the call cannot assume
    // which of the two reaches it first. The declared integer argument also serves the refusal
    // test, which passes 1.5.
    table.add(command(
        "test_emit_from_pool", Mode::Async,
        [](const CommandContext& context, std::uint64_t value) -> Outcome {
            context.host.emit("test-event", {{"value", value}});
            return json::Value();
        },
        arg::integer("value")));
    table.add(command("test_count", Mode::Sync,
                      [](const CommandContext&) -> Outcome { return json::Value(++commands->counted); }));
    return table;
}

// One shell, one window and one loaded page serve every test of the suite. What a test leaves
// behind, such as the window size, the view shown, added ingredients or recorded addresses, is
// still there for the next one.
class ShellWindow : public testing::Test {
protected:
    // `commands` comes first because the table's handlers dereference it. The tests need a
    // finished page, so the main loop is turned here until the load is complete.
    static void SetUpTestSuite() {
        commands = std::make_unique<TestCommands>();
        // The first callback stores the address it is given, which lets the navigation test see
        // what would have gone to the browser. The other two do nothing.
        shell = std::make_unique<Shell>(prepare_shell_context(), test_table(), state,
                                        ShellOptions{[](const std::string& uri) { opened.push_back(uri); }, [](int) {},
                                                     [](const std::filesystem::path&) {}});
        ASSERT_TRUE(shell->create_main_window(nullptr));
        ASSERT_TRUE(spin_until([] { return page_loaded(shell->web_view()); }));
        // The page's first frame is drawn a little after the load ends.
        spin_for(300ms);
    }
    // The shell goes first: while it exists a handler could still run, and the handlers use
    // `commands` without checking it for null.
    static void TearDownTestSuite() {
        shell.reset();
        commands.reset();
    }
    static WebKitWebView* view() { return shell->web_view(); }

    // Static, so it outlives the shell it is handed to, which is reset in TearDownTestSuite.
    static inline AppState state;
    static inline std::unique_ptr<Shell> shell;
    // Grows over the whole suite; a test that checks it has to clear it first.
    static inline std::vector<std::string> opened;
};

TEST_F(ShellWindow, HasItsTitleSizeAndMinimumSize) {
    GtkWindow* window = shell->main_window();
    EXPECT_STREQ(gtk_window_get_title(window), "Ombrel - Propellant Thermochemistry");
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 860);
    EXPECT_NE(gtk_window_get_icon(window), nullptr);

    // The window manager applies a resize when it gets to it; wait for the size to settle.
    const auto settles_at = [&](int wanted_width, int wanted_height) {
        // `width` and `height` are captured by reference, so after a timeout they hold the last
        // size seen and the failure message can print it.
        return spin_until(
            [&] {
                gtk_window_get_size(window, &width, &height);
                return width == wanted_width && height == wanted_height;
            },
            10s);
    };
    // 500 x 300 is below the minimum in both directions, so the window should stop at 960 x 640.
    gtk_window_resize(window, 500, 300);
    EXPECT_TRUE(settles_at(960, 640)) << width << " x " << height;
    // Growing back shows that the limit is only a lower one, and returns the shared window to its
    // usual size for the tests that follow.
    gtk_window_resize(window, 1280, 860);
    EXPECT_TRUE(settles_at(1280, 860)) << width << " x " << height;
}

// How many colours the web view shows now (every other pixel); a blank view has one or two.
std::size_t drawn_colours(WebKitWebView* web_view) {
    cairo_surface_t* shot = snapshot(web_view);
    // Zero colours fails the callers' "more than 2" check, so a failed snapshot counts as a blank
    // view.
    if (shot == nullptr) return 0;
    // The snapshot need not be an image surface; mapping it gives pixels that can be read
    // directly.
    cairo_surface_t* image = cairo_surface_map_to_image(shot, nullptr);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    // Rows may be padded, so the start of row y is y * stride, not y * width * 4.
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    std::set<std::uint32_t> colours;
    // Steps of two in both directions read a quarter of the pixels: 1280 x 860 would give 640 x
    // 430 = 275,200 samples. Each pixel is compared as one 32-bit value, so the order of its
    // channels does not matter.
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2)
            colours.insert(*reinterpret_cast<const std::uint32_t*>(pixels + y * stride + x * 4));
    }
    // The mapped image has to be released before its parent surface, and `pixels` is invalid from
    // here on.
    cairo_surface_unmap_image(shot, image);
    cairo_surface_destroy(shot);
    return colours.size();
}

TEST_F(ShellWindow, ShowsThePageNotABlankView) {
    const auto page = run_in_page(view(), "return [location.href, document.characterSet, document.readyState];");
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.value, json::Value({"ombrel-app://localhost/index.html", "UTF-8", "complete"}));

    // Checks that the view really fills the window, since a view squeezed to a sliver could still
    // contain several colours.
    EXPECT_GE(gtk_widget_get_allocated_width(GTK_WIDGET(view())), 900);
    EXPECT_GT(drawn_colours(view()), 2u) << "the view is blank";
}

// Each view is drawn by the web view as the program sets it up (without the GPU renderer), and the page
// goes on answering after each.
TEST_F(ShellWindow, EveryViewIsDrawn) {
    // One page is switched through all the views in turn. `formulation` comes last and is the view
    // left showing when the loop completes.
    for (const std::string name :
         {"batch", "library", "studies", "compare", "burn", "erosive", "export", "help", "formulation"}) {
        // Two nested animation frames are awaited because the first callback runs before the frame
        // holding the change is painted; by the second, that frame has been through rendering. The
        // script then returns the id of the first section that is not hidden, which shows that the
        // switch took effect.
        const auto shown = run_in_page(view(), "showView('" + name + R"(');
            await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
            return document.querySelector('section.view:not([hidden])').id;)");
        ASSERT_TRUE(shown.ok) << name << ": " << shown.error;
        EXPECT_EQ(shown.value, json::Value("view-" + name));
        EXPECT_GT(drawn_colours(view()), 2u) << name << " is blank";
    }
}

// The family the system draws sans-serif text with, by its own name.
std::string default_sans_family() {
    // Asks fontconfig to resolve the generic name as an application would: parse it, apply the
    // configuration and the defaults, then take the best match. The result is empty when there is
    // no match.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    // FcFontMatch expects a pattern that has been through both substitutions; without them the
    // configured preference for sans-serif would not count.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* family = nullptr;
    std::string name;
    // The family string belongs to `match`, so it is copied into `name` before the pattern is
    // destroyed.
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        name = reinterpret_cast<const char*>(family);
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return name;
}

// Fontconfig offers a substitute for a name it does not know, so getting some match proves
// nothing. The invented family checks that a substitute is not taken for the family itself.
TEST(PageFonts, AFamilyCountsAsInstalledOnlyWhenTheSystemHasIt) {
    const std::string installed = default_sans_family();
    ASSERT_FALSE(installed.empty()) << "no font at all";
    EXPECT_TRUE(font_family_installed(installed));
    EXPECT_FALSE(font_family_installed("No Such Family 5e1f"));
}

// The page's font lists reach the page with the same families in the same order, less the ones this
// system does not have.
TEST_F(ShellWindow, FontListsNameOnlyInstalledFamilies) {
    // The served style sheet gives the list as declared; the page's computed value gives the list
    // as applied. The expected list is worked out from the first and compared with the second.
    const auto style_sheet = serve_page("/styles.css").body;
    for (const std::string property : {"--font-ui", "--font-mono"}) {
        const auto page = run_in_page(
            view(), "return getComputedStyle(document.documentElement).getPropertyValue('" + property + "');");
        ASSERT_TRUE(page.ok) << page.error;
        const auto declared = font_stack::parse(font_stack::declared_value(style_sheet, property).value());
        std::vector<std::string> expected;
        // A family is named once, where it first appears (system-ui stands for one the list names too).
        const auto add = [&](const std::string& name) {
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
        };
        // For example, take the list A, system-ui, B where A is not installed and system-ui stands
        // for B. A is dropped, system-ui becomes B, and the later B is a repeat, so the expected
        // list is just B.
        for (const auto& family : declared) {
            if (!family.generic) {
                if (font_family_installed(family.name)) add(family.name);
                continue;
            }
            // There are three outcomes for a keyword: no value keeps the keyword itself, a family
            // name replaces it, and an empty name drops it from the list.
            const auto stands_for = keyword_font_family(family.name);
            if (!stands_for) add(family.name);
            if (stands_for && !stands_for->empty()) add(*stands_for);
        }
        std::vector<std::string> shown;
        for (const auto& family : font_stack::parse(page.value.get<std::string>())) shown.push_back(family.name);
        EXPECT_EQ(shown, expected) << property;
        // Strictly shorter, so the comparison above cannot pass merely because nothing had to be
        // left out. The machine running the test therefore has to lack some of the declared
        // families.
        EXPECT_LT(shown.size(), declared.size()) << property << ": no family of the list is missing here";
    }
}

TEST_F(ShellWindow, PageCallsCommandsThroughTheBridge) {
    const auto version = run_in_page(view(), "return await window.__OMBREL__.invoke('app_version', {});");
    ASSERT_TRUE(version.ok) << version.error;
    // The version is written out here, so it has to change together with the program's.
    EXPECT_EQ(version.value, "0.67.2");

    // The helper returns the type along with the error because commands reject with a plain
    // string, not an Error object. The first call differs from a real command only in the case of
    // one letter, which shows that names are matched exactly; the second sends a fraction where a
    // whole number is declared.
    const auto refusals = run_in_page(view(), R"(
        const refusal = async (name, args) => {
            try { await window.__OMBREL__.invoke(name, args); return "resolved"; }
            catch (error) { return [typeof error, error]; }
        };
        return [await refusal("App_version", {}), await refusal("test_emit_from_pool", {value: 1.5})];)");
    ASSERT_TRUE(refusals.ok) << refusals.error;
    EXPECT_EQ(refusals.value[0], json::Value({"string", "command `App_version` not found"}));
    EXPECT_EQ(refusals.value[1], json::Value({"string",
                                              "invalid args `value` for command `test_emit_from_pool`: invalid value: "
                                              "floating point `1.5`, expected a whole number, zero or above"}));
}

TEST_F(ShellWindow, AsynchronousAnswerComesAfterALaterSynchronousOne) {
    // The slow command waits for the quick one: on one thread they would never both answer.
    const auto order = run_in_page(view(), R"(
        const order = [];
        const slow = window.__OMBREL__.invoke("test_wait_for_quick", {}).then((r) => order.push(r));
        const quick = window.__OMBREL__.invoke("test_quick", {}).then((r) => order.push(r));
        await Promise.all([slow, quick]);
        return order;)");
    ASSERT_TRUE(order.ok) << order.error;
    EXPECT_EQ(order.value, json::Value({"quick", "slow"}));
}

TEST_F(ShellWindow, EventsFromAPoolThreadReachTheListenersUntilTheyUnlisten) {
    // `arrived` is awaited separately because the command's answer may overtake its event. After
    // `unlisten` a second event with the value 6 is sent, and the 200 ms pause gives it time to
    // turn up if it were still delivered.
    const auto events = run_in_page(view(), R"(
        const seen = [];
        let first;
        const arrived = new Promise((resolve) => { first = resolve; });
        const unlisten = await window.__OMBREL__.listen("test-event", (event) => { seen.push(event); first(); });
        await window.__OMBREL__.invoke("test_emit_from_pool", {value: 5});
        await arrived;
        unlisten();
        await window.__OMBREL__.invoke("test_emit_from_pool", {value: 6});
        await new Promise((resolve) => setTimeout(resolve, 200));
        return seen;)");
    ASSERT_TRUE(events.ok) << events.error;
    // Exactly one event means that the 6 was not delivered, and it makes the indexing below valid.
    ASSERT_EQ(events.value.size(), 1u);
    EXPECT_EQ(events.value[0]["event"], "test-event");
    EXPECT_EQ(events.value[0]["payload"], json::Value({{"value", 5}}));
}

TEST_F(ShellWindow, SecurityPolicyBlocksConnectionsAndInlineScripts) {
    // A connection that simply fails would also read "blocked", so the violation events are what
    // tie the failure to the policy. The inline style attribute is the counterpart that has to
    // keep working. The 100 ms pause lets the events arrive, and sorting makes the result
    // independent of their order.
    const auto blocked = run_in_page(view(), R"(
        const violations = [];
        document.addEventListener("securitypolicyviolation", (event) => violations.push(event.effectiveDirective));
        let fetched = "loaded";
        try { await fetch("https://127.0.0.1:9/"); } catch (error) { fetched = "blocked"; }
        const script = document.createElement("script");
        script.textContent = "window.inlineRan = true;";
        document.head.append(script);
        const styled = document.createElement("div");
        styled.setAttribute("style", "width: 37px");
        document.body.append(styled);
        await new Promise((resolve) => setTimeout(resolve, 100));
        const width = styled.getBoundingClientRect().width;
        styled.remove();
        return {fetched, inline: window.inlineRan === true, width, violations: violations.sort()};)");
    ASSERT_TRUE(blocked.ok) << blocked.error;
    EXPECT_EQ(blocked.value["fetched"], "blocked");
    EXPECT_EQ(blocked.value["inline"], false);
    // The div is only 37 pixels wide if its inline style was applied.
    EXPECT_EQ(blocked.value["width"], 37);
    // Exactly two entries: the fetch and the inline script. An objection to the style attribute
    // would add a third.
    EXPECT_EQ(blocked.value["violations"], json::Value({"connect-src", "script-src-elem"}));
}

TEST_F(ShellWindow, CallsWithoutTheBridgeTokenAreRefused) {
    // Posts straight to the message handler, going round `invoke`, with a well-formed command but
    // no token. The refusal text alone would not show that the handler stayed idle, so the counter
    // is checked as well.
    const int before = commands->counted;
    const auto forged = run_in_page(view(), R"(
        try {
            await window.webkit.messageHandlers.ombrel.postMessage(JSON.stringify({cmd: "test_count", args: {}}));
            return "answered";
        } catch (error) { return String(error.message || error); })");
    ASSERT_TRUE(forged.ok) << forged.error;
    EXPECT_EQ(forged.value, "Only Ombrel's own page may call its commands.");
    EXPECT_EQ(commands->counted, before);
}

TEST_F(ShellWindow, NavigationToAnotherOriginIsRefusedAndWebAddressesGoToTheBrowser) {
    opened.clear();
    // Script run by the test counts as the user's own action, as a click on a link would.
    ASSERT_TRUE(run_in_page(view(), R"(window.open("https://example.org/", "_blank");)").ok);
    // Both navigations leave the page where it is, but they end differently: the https address is
    // handed to the callback, while the file address goes nowhere and so is missing from `opened`.
    // The pauses give each navigation time to be decided before the next step.
    const auto navigate = run_in_page(view(), R"(
        location.href = "https://example.com/";
        await new Promise((resolve) => setTimeout(resolve, 200));
        location.href = "file:///etc/passwd";
        await new Promise((resolve) => setTimeout(resolve, 200));
        return location.href;)");
    ASSERT_TRUE(navigate.ok) << navigate.error;
    EXPECT_EQ(navigate.value, "ombrel-app://localhost/index.html");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/", "https://example.com/"}));

    // Long after any user action the page cannot send the user anywhere.
    opened.clear();
    // The 1.5 s pause lets the effect of the earlier user action run out. The same kind of https
    // navigation that was handed over above must now neither move the page nor reach `opened`.
    const auto later = run_in_page(view(), R"(
        await new Promise((resolve) => setTimeout(resolve, 1500));
        location.href = "https://example.net/";
        await new Promise((resolve) => setTimeout(resolve, 200));
        return location.href;)");
    ASSERT_TRUE(later.ok) << later.error;
    EXPECT_EQ(later.value, "ombrel-app://localhost/index.html");
    EXPECT_TRUE(opened.empty());
    EXPECT_STREQ(webkit_web_view_get_uri(view()), "ombrel-app://localhost/index.html");
}

// A bare view with the page scheme and the bridge but no navigation guard, to show each on its own.
struct BareView {
    // Uses its own ephemeral context, so the page scheme has to be registered again here. The
    // bridge is built on the content manager before the view exists and attached once it does.
    // Dispatcher and host are the shell's, so a command that got through would change the same
    // counter.
    BareView(Dispatcher& dispatcher, const std::shared_ptr<Host>& host) {
        WebKitWebContext* context = webkit_web_context_new_ephemeral();
        register_page_scheme(context);
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        bridge = std::make_unique<Bridge>(content, dispatcher, host);
        // A new widget has a floating reference; sinking it makes this object an owner alongside
        // the container, and the destructor gives that reference back.
        view = WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr)));
        bridge->attach(view);
        // The view holds its own references to both by now, so the local ones can go.
        g_object_unref(content);
        g_object_unref(context);
        // An offscreen window lets the view be realised and laid out without a second window
        // appearing on the display.
        window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
    }
    // Destroying the window takes the view out of its container; the unref then drops this
    // object's own reference. `bridge` is a member, so it is destroyed after this body, once both
    // have been released.
    ~BareView() {
        gtk_widget_destroy(window);
        g_object_unref(view);
    }
    // Takes the start of the load as a callback so that an address and a literal HTML text can
    // share the same wait.
    void load(const std::function<void()>& start) {
        start();
        EXPECT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
    }
    // Reads the main resource of the page last loaded, so it is meaningful only after `load`.
    guint status() {
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        return webkit_uri_response_get_status_code(webkit_web_resource_get_response(resource));
    }

    std::unique_ptr<Bridge> bridge;
    WebKitWebView* view;
    GtkWidget* window;
};

TEST_F(ShellWindow, UnknownPathsAndHostsAreNotFound) {
    BareView bare(shell->dispatcher(), shell->host());
    bare.load([&] { webkit_web_view_load_uri(bare.view, "ombrel-app://localhost/index.html"); });
    // The known page has to answer 200 first; only then do the 404s say something about the path
    // or the host and not about the view's setup.
    EXPECT_EQ(bare.status(), 200u);
    // The first address has the right host and a wrong path, the second a right path and a wrong
    // host.
    for (const char* missing : {"ombrel-app://localhost/missing.html", "ombrel-app://elsewhere/index.html"}) {
        bare.load([&] { webkit_web_view_load_uri(bare.view, missing); });
        EXPECT_EQ(bare.status(), 404u) << missing;
    }
}

TEST_F(ShellWindow, APageOfAnotherOriginCannotCallACommand) {
    BareView bare(shell->dispatcher(), shell->host());
    bare.load([&] { webkit_web_view_load_html(bare.view, "<p>elsewhere</p>", "https://elsewhere.example/"); });
    const int before = commands->counted;
    // Two barriers are checked: the `__OMBREL__` object is not there for this page, and a message
    // sent directly to the handler with a made-up token is refused.
    const auto attempt = run_in_page(bare.view, R"(
        const bridge = typeof window.__OMBREL__;
        try {
            await window.webkit.messageHandlers.ombrel.postMessage(
                JSON.stringify({token: "guessed", cmd: "test_count", args: {}}));
            return [bridge, "answered"];
        } catch (error) { return [bridge, String(error.message || error)]; })");
    ASSERT_TRUE(attempt.ok) << attempt.error;
    EXPECT_EQ(attempt.value, json::Value({"undefined", "Only Ombrel's own page may call its commands."}));
    EXPECT_EQ(commands->counted, before);
}

// The shown window of a type (a file chooser, a question), or null.
GtkWidget* shown_window(GType type) {
    // Walks all top-level windows and skips hidden ones. If several match, the last in the list is
    // returned. The list is freed but its widgets are not, and the caller gets no reference of its
    // own.
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* at = windows; at != nullptr; at = at->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(at->data, type) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
            found = GTK_WIDGET(at->data);
        }
    }
    g_list_free(windows);
    return found;
}

// After a timeout this records a failure and still returns null, so callers assert on the pointer
// before using it.
GtkWidget* wait_for_window(GType type) {
    GtkWidget* found = nullptr;
    EXPECT_TRUE(spin_until([&] { return (found = shown_window(type)) != nullptr; })) << g_type_name(type);
    return found;
}

// Takes over a string that GLib allocated and frees it, so getters returning such strings can be
// used inline. Null becomes an empty string.
std::string text_of(gchar* owned) {
    std::string text = owned != nullptr ? owned : "";
    g_free(owned);
    return text;
}

// The chooser's folder, once it has taken it up (it loads a folder after it is shown).
std::string folder_of(GtkWidget* dialog) {
    std::string folder;
    // The outcome is not checked here; if no folder turns up within 10 s the empty result fails
    // the caller's comparison.
    spin_until(
        [&] { return !(folder = text_of(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)))).empty(); },
        10s);
    return folder;
}

// Starts a command from the page without waiting; `answered()` is its answer once it has one.
void start_in_page(WebKitWebView* view, const std::string& command, const std::string& args) {
    // The promise is deliberately not awaited: the command answers only when its dialog is closed,
    // and the test has to operate that dialog first. `window.answered` is cleared so that an
    // earlier answer is not mistaken for this one. `args` is pasted in as JavaScript source, and a
    // rejection is stored as an object with an `error` field.
    ASSERT_TRUE(run_in_page(view, "window.answered = undefined; window.__OMBREL__.invoke('" + command + "', " + args +
                                      ").then((a) => { window.answered = a; }, (e) => { window.answered = "
                                      "{error: String(e)}; }); return true;")
                    .ok);
}

json::Value answered(WebKitWebView* view) {
    json::Value answer;
    EXPECT_TRUE(spin_until([&] {
        // The marker string is needed because undefined and null both arrive here as null, and
        // null is a real answer, the one a cancelled dialog gives.
        const auto now = run_in_page(view, "return window.answered === undefined ? '(waiting)' : window.answered;");
        answer = now.value;
        return !(answer.is_string() && answer == "(waiting)");
    }));
    return answer;
}

// The desktop's own file chooser, as a user meets it: the Documents folder first, then the folder last
// chosen for that kind of file; a typed name without an extension saved with the type's, a file it would
// replace asked about in GTK's words; and All files beside the type when opening.
TEST_F(ShellWindow, FileDialogsStartInTheKindsFolderAddTheTypesExtensionAndOfferAllFiles) {
    const auto documents = folders::documents();
    ASSERT_TRUE(documents);
    // A sibling of the Documents folder, so the chooser cannot show it by default and must have
    // remembered it.
    const auto rockets = documents->parent_path() / "Rockets";
    std::filesystem::create_directories(*documents);
    std::filesystem::create_directories(rockets);
    const std::string recipe = R"({recipe: {name: 'KNSB', items: [1]}})";

    // The first pass starts in Documents and creates the file in Rockets; the second has to start
    // in Rockets and meets that file. This relies on a home folder with no remembered choice and
    // no `knsb.omrec` at the start.
    for (const bool replacing : {false, true}) {
        start_in_page(view(), "save_recipe", recipe);
        GtkWidget* dialog = wait_for_window(GTK_TYPE_FILE_CHOOSER_DIALOG);
        ASSERT_NE(dialog, nullptr);
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        EXPECT_EQ(text_of(gtk_file_chooser_get_current_name(chooser)), "KNSB.omrec");
        EXPECT_EQ(folder_of(dialog), replacing ? rockets : *documents);
        gtk_file_chooser_set_current_folder(chooser, rockets.c_str());
        gtk_file_chooser_set_current_name(chooser, "knsb");
        // The chooser takes up a new folder asynchronously, so the loop is turned for a while
        // before the dialog is accepted.
        spin_for(200ms);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        if (replacing) {
            GtkWidget* question = wait_for_window(GTK_TYPE_MESSAGE_DIALOG);
            ASSERT_NE(question, nullptr);
            gchar* asked = nullptr;
            g_object_get(question, "text", &asked, nullptr);
            // GTK's own English text, including its double space, so the test needs an English
            // locale.
            EXPECT_EQ(text_of(asked), "A file named “knsb.omrec” already exists.  Do you want to replace it?");
            gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
        }
        const auto saved = answered(view());
        ASSERT_TRUE(saved.is_object()) << saved.dump();
        EXPECT_EQ(saved["path"], (rockets / "knsb.omrec").string());
        EXPECT_TRUE(std::filesystem::exists(rockets / "knsb.omrec"));
        // The name as typed, without its extension, must not have been written as well.
        EXPECT_FALSE(std::filesystem::exists(rockets / "knsb"));
    }

    start_in_page(view(), "open_recipe", "{}");
    GtkWidget* dialog = wait_for_window(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(dialog, nullptr);
    // Opening starts where the last save went, so the remembered folder belongs to the kind of
    // file and is shared by both dialogs.
    EXPECT_EQ(folder_of(dialog), rockets);
    std::vector<std::string> filters;
    GSList* listed = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    for (GSList* at = listed; at != nullptr; at = at->next)
        filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(at->data)));
    // Only the list belongs to the caller; the filters stay with the chooser.
    g_slist_free(listed);
    EXPECT_EQ(filters, (std::vector<std::string>{"Ombrel recipe", "All files"}));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answered(view()), nullptr);
}

// Brakel's method registry in the shared folder reaches the Erosive Burning view of the real window.
TEST_F(ShellWindow, ErosiveBurningViewListsTheModelsOfTheSharedRegistry) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(g_get_home_dir()) / "Documents" / "Velmora";
    fs::create_directories(folder);
    // Overwriting lets the test run again in a home folder that already holds a copy.
    fs::copy_file(fs::path(OMBREL_SOURCE_DIR) / "tests/fixtures/eb-methods.json", folder / "eb-methods.json",
                  fs::copy_options::overwrite_existing);
    // Waits for the page's startup in steps of 20 ms, up to 20,000 / 20 = 1000 times, which stays
    // under the 30 s limit of the call. `registryState` is reset because the page was loaded
    // before the fixture was copied. A recipe of 65 g + 35 g = 100 g is solved before the view is
    // opened, and "rows" is appended only if the table has at least one row.
    const auto models = run_in_page(view(), R"(
        for (let waited = 0; waited < 20000 && document.body.dataset.startup !== "done"; waited += 20)
            await new Promise((resolve) => setTimeout(resolve, 20));
        registryState = null;
        for (const [name, grams] of [["POTASSIUM NITRATE", 65], ["SORBITOL", 35]]) {
            addIngredient(library.find((ingredient) => ingredient.name === name).index);
            recipe[recipe.length - 1].grams = grams;
        }
        await runSolve();
        await showView("erosive");
        return [...document.querySelectorAll("#eb-model option")].map((option) => option.value)
            .concat(document.querySelectorAll("#eb-body tr.eb-row").length > 0 ? ["rows"] : []);)");
    ASSERT_TRUE(models.ok) << models.error;
    EXPECT_EQ(models.value, json::Value({"M-LR", "M-MA", "M-KG", "M-MP", "M-SRV", "rows"}));
}

// The web view's variables are set only where the user has not set them, and the programs this one
// starts (a browser, the updated program) get the environment as it was.
std::string web_environment_fault(const char* before) {
    // Returns a description of the first fault found, or an empty string when all holds. It
    // changes the environment of the whole process, which is why its caller runs it in a child
    // process.
    constexpr const char* name = "WEBKIT_DISABLE_DMABUF_RENDERER";
    if (before != nullptr)
        ::setenv(name, before, 1);
    else
        ::unsetenv(name);
    // The second call must not take the value set by the first for the user's own; if it did, the
    // check of the child environment below would find the setting passed on.
    set_web_view_environment();
    set_web_view_environment();
    const char* now = std::getenv(name);
    // A user's value stays as it was, so "0" remains "0"; only an unset variable becomes "1".
    const std::string expected = before != nullptr ? before : "1";
    if (now == nullptr || now != expected) return "the process has " + std::string(now ? now : "(unset)");

    GStrv child = child_environment();
    const auto has = [&](const std::string& entry) { return g_strv_contains(child, entry.c_str()) != FALSE; };
    // The three findings are worked out before the array is freed, so the messages below no longer
    // need it.
    const bool child_path_kept = has("PATH=" + std::string(std::getenv("PATH")));
    const bool child_own_setting = before == nullptr && has(std::string(name) + "=1");
    const bool child_user_value_lost = before != nullptr && !has(std::string(name) + "=" + before);
    g_strfreev(child);
    if (!child_path_kept) return "the child environment lost PATH";
    if (child_own_setting) return "the child environment has the program's own setting";
    if (child_user_value_lost) return "the child environment lost the user's value";

    // Programs started through GIO take their environment from a launch context, so this second
    // route is checked apart from the plain array.
    GAppLaunchContext* launch = launch_context_for_others();
    gchar** launched = g_app_launch_context_get_environment(launch);
    const gchar* passed = g_environ_getenv(launched, name);
    const bool launched_right =
        before != nullptr ? passed != nullptr && std::string(passed) == before : passed == nullptr;
    const bool path_kept = g_environ_getenv(launched, "PATH") != nullptr;
    g_strfreev(launched);
    g_object_unref(launch);
    if (!launched_right) return "a launched program gets " + std::string(passed ? passed : "(unset)");
    if (!path_kept) return "a launched program lost PATH";
    return "";
}

TEST(WebViewEnvironment, SetOnlyWhereTheUserHasNotAndLeftOutOfOtherPrograms) {
    // The threadsafe style starts the test program afresh for the child instead of continuing from
    // a bare fork, which matters in a process where GTK and WebKit may already have threads
    // running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The case "1" is the telling one: the user's value equals the program's own, so it has to be
    // passed on although the value alone cannot show who set it. The cast gives the list's
    // elements one common type.
    for (const char* before : {static_cast<const char*>(nullptr), "0", "1"}) {
        EXPECT_EXIT(
            {
                const auto fault = web_environment_fault(before);
                std::fprintf(stderr, "%s", fault.c_str());
                std::exit(fault.empty() ? 0 : 1);
            },
            // The exit status says whether it held; its stderr (the fault, beside whatever GTK warns of
            // on a desktop without an accessibility bus) is shown when it did not.
            testing::ExitedWithCode(0), "")
            << "with the variable " << (before ? before : "unset") << " at start";
    }
}

// With the GPU renderer off, WebKit cannot serve a page that asks for compositing through a view
// transition: it is known to crash the program's own process. The page never asks for one.
TEST(WebViewEnvironment, ThePageStartsNoViewTransition) {
    // A plain text search of the served files, so even a mention in a comment would fail the test.
    for (const char* file : {"/index.html", "/app.js", "/chart.js"}) {
        EXPECT_EQ(serve_page(file).body.find("startViewTransition"), std::string::npos) << file;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does, before any thread starts.
    set_web_view_environment();
    // GTK goes first because it removes the options it knows from argv, leaving the rest to
    // GoogleTest, and because the fixture creates widgets, which needs an initialised GTK.
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

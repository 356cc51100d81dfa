#include "app/shell/application.hpp"

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "app/formulation/custom_store.hpp"
#include "app/platform/lifecycle.hpp"
#include "app/platform/manifest.hpp"
#include "app/platform/page_assets.hpp"
#include "app/shell/page_fonts.hpp"
#include "app/shell/startup_trace.hpp"
#include "app/shell/web_environment.hpp"

namespace ombrel_lib {
namespace {

void open_in_browser(const std::string& uri) {
    GError* error = nullptr;
    GAppLaunchContext* launch = launch_context_for_others();
    if (!g_app_info_launch_default_for_uri(uri.c_str(), launch, &error)) {
        std::fprintf(stderr, "ombrel: could not open %s: %s\n", uri.c_str(), error->message);
        g_error_free(error);
    }
    g_object_unref(launch);
}

}  // namespace

Application::Application(ShellContext context, CommandTable table)
    // Arguments arrive as files: a link given to a later launch reaches this one through "open".
    : application_(gtk_application_new(std::string(context.config->identifier).c_str(), G_APPLICATION_HANDLES_OPEN)) {
    shell_ = std::make_unique<Shell>(context, std::move(table), state_,
                                     ShellOptions{open_in_browser, [this](int status) { quit(status); },
                                                  [this](const std::filesystem::path& program) {
                                                      restart_program_ = program;
                                                      release_instance();
                                                      quit(0);
                                                  }});
    g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(application_, "open", G_CALLBACK(on_open), this);
    // GApplication reads the options before it looks for a running instance or a display: --help (its
    // own) and --version print and end with status 0, an option it does not know ends with status 1.
    static constexpr GOptionEntry options[] = {
        {"version", 0, 0, G_OPTION_ARG_NONE, nullptr, "Show the program's version and exit", nullptr},
        {startup_trace::option_name, 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, nullptr,
         "Print the start-up marks on standard error", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    g_application_add_main_option_entries(G_APPLICATION(application_), options);
    g_application_set_option_context_parameter_string(G_APPLICATION(application_), "[LINK…]");
    g_application_set_option_context_summary(G_APPLICATION(application_),
                                             std::string(context.config->description).c_str());
    g_signal_connect(application_, "handle-local-options", G_CALLBACK(on_local_options), this);
}

Application::~Application() {
    shell_.reset();
    g_object_unref(application_);
}

int Application::run(int argc, char** argv) {
    arguments_.assign(argv, argv + argc);
    const int loop_status = g_application_run(G_APPLICATION(application_), argc, argv);
    // Ended before the setup step (an option GLib refused): GLib has said why, with its own status.
    if (!set_up_) return loop_status;
    if (!exit_status_ && loop_status != 0) {
        std::fprintf(stderr, "error while running Ombrel: the application ended with status %d\n", loop_status);
        exit_status_ = start_failure;
    }
    return exit_status_.value_or(loop_status);
}

void Application::release_instance() {
    GApplication* application = G_APPLICATION(application_);
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    const char* name = g_application_get_application_id(application);
    if (bus == nullptr || name == nullptr) return;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

gint Application::on_local_options(GApplication*, GVariantDict* options, gpointer self) {
    if (!g_variant_dict_contains(options, "version")) return -1;
    const auto& config = *static_cast<Application*>(self)->shell_->context().config;
    std::printf("%.*s %.*s\n", static_cast<int>(config.product_name.size()), config.product_name.data(),
                static_cast<int>(config.version.size()), config.version.data());
    return 0;
}

void Application::on_activate(GApplication*, gpointer self) {
    static_cast<Application*>(self)->launched(std::nullopt);
}

void Application::on_open(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
    std::vector<std::string> links;
    for (gint i = 0; i < count; ++i) {
        gchar* uri = g_file_get_uri(files[i]);
        if (uri != nullptr) links.emplace_back(uri);
        g_free(uri);
    }
    static_cast<Application*>(self)->launched(links);
}

void Application::launched(const std::optional<std::vector<std::string>>& links) {
    if (set_up_) {
        // A later launch was handed to this running program: its link, if it has one, goes to the page;
        // in any case the window comes forward. Its other arguments are not used.
        if (listening_for_links_ && links && handle_links(*links, *shell_->host())) return;
        shell_->host()->bring_to_front();
        return;
    }
    set_up_ = true;
    try {
        if (auto set_up = setup_step(links); !set_up) {
            fail("the main window could not be created: " + set_up.error().message);
        }
    } catch (const std::exception& fault) {
        fail(fault.what());
    }
}

// The one-time start-up work, on the main thread once the event loop is ready. Only the window can fail.
tavix_core::Result<void> Application::setup_step(const std::optional<std::vector<std::string>>& reported_links) {
    startup_trace::mark("setup");
    // The tables the page asks for first, its files and its font lists are made while the window and
    // its web view start.
    shell_->run_in_background(prepare_catalogue);
    shell_->run_in_background(prepare_page_files);
    shell_->run_in_background([] {
        try {
            page_font_rules();
        } catch (const std::exception&) {
            // The window asks for them again and meets the failure itself.
        }
    });
    load_custom_ingredients(state_);
    manifest::write_app_manifest();
    startup_trace::mark("setup-stored");
    if (auto link = start_up_link(reported_links, arguments_)) PENDING_LINK.store(std::move(*link));
    listening_for_links_ = true;
    return shell_->create_main_window(application_);
}

void Application::fail(const std::string& reason) {
    std::fprintf(stderr, "error while running Ombrel: %s\n", reason.c_str());
    quit(start_failure);
}

void Application::quit(int status) {
    exit_status_ = status;
    g_application_quit(G_APPLICATION(application_));
}

}  // namespace ombrel_lib

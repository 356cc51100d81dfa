/*
 * Builds the main window around a web view and joins the page to the command dispatcher. The icon
 * is decoded into a context before the shell exists; the constructor then sets up the task pool,
 * the dispatcher and the host, and the window is built in attempts that can be repeated. An
 * attempt goes from storage folders to web context, content manager, bridge, view and window, and
 * loads the page last, when its scheme and guards are in place. The pointers to window and view
 * are set near the end of a successful attempt and cleared when the window is destroyed. Work
 * meant for the event loop's thread is posted there as a one-time source.
 */
#include "app/shell/shell.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/platform/folders.hpp"
#include "app/platform/page_assets.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/close_guard.hpp"
#include "app/shell/gtk_host.hpp"
#include "app/shell/navigation.hpp"
#include "app/shell/page_fonts.hpp"
#include "app/shell/page_scheme.hpp"
#include "app/shell/startup_trace.hpp"
#include "tavix_core/fault.hpp"

namespace ombrel_lib {
namespace {

#ifdef OMBREL_DEVELOPER_TOOLS
constexpr gboolean developer_tools = TRUE;
#else
constexpr gboolean developer_tools = FALSE;
#endif

// Enough for dialogs waiting on users and a solve or two beside them.
constexpr std::size_t task_threads = 4;

// Turns the PNG into tightly packed RGBA, 32 × 32 × 4 = 4096 bytes, whatever the size of the
// source image. An image that does not decode throws, since the icon is compiled in and no user
// action can mend it.
std::array<std::uint8_t, window_icon_size * window_icon_size * 4> decode_icon(std::string_view png) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (loader != nullptr &&
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error)) {
        // Closing tells the loader that no more data follows, so an image cut short may be
        // reported only here. That is why `error` is looked at again below before the image is
        // taken.
        gdk_pixbuf_loader_close(loader, &error);
    }
    // The loader owns this image, so the loader must stay alive until the scaled copy has been
    // made.
    GdkPixbuf* logo = loader != nullptr && error == nullptr ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (logo == nullptr) {
        const std::string reason = error != nullptr ? error->message : "no image";
        if (error != nullptr) g_error_free(error);
        if (loader != nullptr) g_object_unref(loader);
        throw tavix_core::ProgramFault("the window icon does not decode: " + reason);
    }
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(logo, window_icon_size, window_icon_size, GDK_INTERP_HYPER);
    // The copy below counts on four bytes a pixel. This call gives an alpha channel to an image
    // without one and keeps an existing one; FALSE means that no colour is turned transparent.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(scaled, FALSE, 0, 0, 0);
    std::array<std::uint8_t, window_icon_size * window_icon_size * 4> pixels{};
    const guchar* rows = gdk_pixbuf_read_pixels(rgba);
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
    constexpr std::size_t row_bytes = window_icon_size * 4;
    // Rows in a pixbuf may be padded, so they are copied one by one: row 3 is read at 3 × stride
    // and lands at byte 3 × 128 = 384.
    for (std::size_t row = 0; row < window_icon_size; ++row) {
        std::memcpy(pixels.data() + row * row_bytes, rows + row * stride, row_bytes);
    }
    g_object_unref(rgba);
    g_object_unref(scaled);
    g_object_unref(loader);
    return pixels;
}

// The caller owns the returned icon. g_bytes_new copies the pixels, so the icon does not depend on
// how long the context lives.
GdkPixbuf* icon_pixbuf(const ShellContext& context) {
    GBytes* bytes = g_bytes_new(context.icon_rgba.data(), context.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size, window_icon_size,
                                                window_icon_size * 4);
    // The pixbuf holds its own reference to the bytes.
    g_bytes_unref(bytes);
    return icon;
}

// The page's font lists cut to the installed families. Every family a list names but the system lacks
// costs the web view a font search for each text style and each character its font lacks; the lists
// name the fonts of several systems, so on any one most are absent, and those searches are a good part
// of the page's first layout.
void add_page_font_rules(WebKitUserContentManager* content) {
    // An empty text means that the page declares neither font list, so there is no sheet to add.
    const std::string& rules = page_font_rules();
    if (rules.empty()) return;
    const std::string page_pattern = page_uri("/*");
    // The null ends the list for WebKit. With the one pattern in it, the sheet applies to
    // addresses of the page scheme and to no others.
    const std::array<const char*, 2> allowed{page_pattern.c_str(), nullptr};
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(rules.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_AUTHOR, allowed.data(), nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
}

// Returning G_SOURCE_REMOVE makes the posted work run once. GLib then destroys the source and
// calls drop_posted.
gboolean run_posted(gpointer work) {
    (*static_cast<std::function<void()>*>(work))();
    return G_SOURCE_REMOVE;
}

// Takes back ownership of the function released in MainThread::run and deletes it. GLib calls this
// when the source goes away, also if the work never ran.
void drop_posted(gpointer work) {
    std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(work));
}

}  // namespace

void MainThread::run(std::function<void()> work) const {
    if (here()) {
        work();
        return;
    }
    GSource* source = g_idle_source_new();
    // An idle source starts at a lower priority, where a steady flow of events could hold the work
    // back; the default priority puts it level with them.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // From here the source owns the function, and drop_posted frees it.
    g_source_set_callback(source, run_posted, std::make_unique<std::function<void()>>(std::move(work)).release(),
                          drop_posted);
    g_source_attach(source, g_main_context_default());
    // The main context keeps its own reference to the attached source, so this one can go.
    g_source_unref(source);
}

ShellContext prepare_shell_context() {
    check_page_assets();
    // Only the logo is decompressed here; the rest waits for the task pool (prepare_page_files).
    return ShellContext{&app_config(), decode_icon(page_file("/logo.png"))};
}

// Members are built in the order the class declares them: main_thread_ has noted the constructing
// thread before the dispatcher's callback copies it, and the table and pool exist before the
// dispatcher refers to them. Keep that order in the header. The shell must be constructed on the
// thread that runs the event loop.
Shell::Shell(ShellContext context, CommandTable table, AppState& state, ShellOptions options)
    : context_(context),
      options_(std::move(options)),
      table_(std::move(table)),
      pool_(task_threads),
      dispatcher_(table_, pool_, state,
                  [main_thread = main_thread_](std::function<void()> work) { main_thread.run(std::move(work)); }) {
    // Both pointers share one object: gtk_host_ is kept for detach(), host_ is what the bridge and
    // callers of host() get.
    gtk_host_ = std::make_shared<GtkHost>(*this, main_thread_);
    host_ = gtk_host_;
}

// The host is shared and may outlive the shell, so it is detached first. Destroying the window
// then runs on_window_destroyed while the members it writes still exist.
Shell::~Shell() {
    gtk_host_->detach();
    if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void Shell::restart(const std::filesystem::path& program) const {
    options_.restart(program);
}

void Shell::quit(int status) const {
    options_.quit(status);
}

// A configuration without windows is a fault of the program and throws; a failed attempt is an
// ordinary error that leads to the next one. The wait between attempts blocks the calling thread.
tavix_core::Result<void> Shell::create_main_window(GtkApplication* application) {
    if (context_.config->windows.empty()) {
        throw tavix_core::ProgramFault("the main window is expected in the configuration");
    }
    return create_with_retries(
        folders::app_local_data, [&](const WindowAttempt& attempt) { return try_create(application, attempt); },
        [] { g_usleep(static_cast<gulong>(std::chrono::microseconds(wait_after_failed_window).count())); });
}

// Makes one attempt. bridge_, window_ and web_view_ are assigned after the last return that
// reports an error, so a failed attempt leaves them as they were.
tavix_core::Result<void> Shell::try_create(GtkApplication* application, const WindowAttempt& attempt) {
    const WindowConfig& entry = context_.config->windows.front();
    const auto local = folders::app_local_data();
    // The web view keeps its storage beside the program's other data unless the attempt gives it a folder.
    std::optional<std::filesystem::path> data_folder = attempt.data_folder;
    // If neither the attempt nor the system gives a folder, data_folder stays empty and WebKit
    // uses its default storage.
    if (!data_folder && local) data_folder = *local / "webview";
    WebKitWebsiteDataManager* data_manager = nullptr;
    if (data_folder) {
        // The cache folder takes the last part of the data folder's name, so "…/webview" caches in
        // "<user cache>/<identifier>/webview" and an attempt with a differently named folder gets
        // a cache of its own.
        const auto cache_folder = std::filesystem::path(g_get_user_cache_dir()) /
                                  std::string(context_.config->identifier) / data_folder->filename();
        for (const auto& folder : {*data_folder, cache_folder}) {
            // A folder that already exists counts as success. Mode 0700 keeps new folders to this
            // user.
            if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
                // Saved at once, because the calls that build the message may change errno.
                const int error = errno;
                return tavix_core::system_error(error, fmt::format("Could not create the web view's folder {}: {}",
                                                                   folder.string(), g_strerror(error)));
            }
        }
        data_manager = webkit_website_data_manager_new("base-data-directory", data_folder->c_str(),
                                                       "base-cache-directory", cache_folder.c_str(), nullptr);
    }
    WebKitWebContext* web_context = data_manager != nullptr
                                        ? webkit_web_context_new_with_website_data_manager(data_manager)
                                        : webkit_web_context_new();
    // The web context holds its own reference to the data manager.
    if (data_manager != nullptr) g_object_unref(data_manager);
    if (web_context == nullptr) return tavix_core::fail("The web view's context could not be created.");
    startup_trace::mark("web-context");
    register_page_scheme(web_context);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Added before the view exists, so the first layout already uses the shortened font lists.
    add_page_font_rules(content);
    auto bridge = std::make_unique<Bridge>(content, dispatcher_, host_);
    startup_trace::watch_page(content);
    // The page is forms, tables and small charts, drawn well without the GPU. Compositing on the GPU
    // first has to bring up a GL context and compile its shaders, which on a machine with software GL
    // holds back the first frame by seconds; so the page is always drawn without it.
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", developer_tools, "enable-write-console-messages-to-stdout", developer_tools,
        "javascript-can-open-windows-automatically", FALSE, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    auto* view =
        static_cast<WebKitWebView*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                 "user-content-manager", content, "settings", settings, nullptr));
    // The view took its own references to these three when it was created.
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context);
    if (view == nullptr) return tavix_core::fail("The web view could not be created.");

    // Without an application the window is a plain top-level one.
    GtkWidget* window =
        application != nullptr ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string(entry.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), entry.width, entry.height);
    // The GDK_HINT_MIN_SIZE flag below says which fields count; the others stay zero and are
    // ignored.
    GdkGeometry minimum{};
    minimum.min_width = entry.min_width;
    minimum.min_height = entry.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_widget_set_size_request(GTK_WIDGET(view), entry.min_width, entry.min_height);
    GdkPixbuf* icon = icon_pixbuf(context_);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
    // The window takes over the view's floating reference, so destroying the window lets go of the
    // view too.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // The guard gets the address of a member, which stays valid because a shell can be neither
    // copied nor moved.
    guard_navigation(view, &options_.open_external);
    bridge->attach(view);
    bridge_ = std::move(bridge);
    window_ = GTK_WINDOW(window);
    web_view_ = view;
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);
    guard_close(GTK_WINDOW(window), view);
    startup_trace::watch_window(window);
    // Loading comes last: the first request already needs the page scheme, and the page may
    // navigate or call the bridge as soon as its scripts run.
    webkit_web_view_load_uri(view, page_uri(entry.page).c_str());
    gtk_widget_show_all(window);
    startup_trace::mark("window-shown");
    return tavix_core::ok();
}

// The view goes with its window, so both pointers are cleared together. The destructor then finds
// null and does not destroy the window a second time.
void Shell::on_window_destroyed(GtkWidget*, gpointer shell) {
    auto& self = *static_cast<Shell*>(shell);
    self.window_ = nullptr;
    self.web_view_ = nullptr;
}

}  // namespace ombrel_lib

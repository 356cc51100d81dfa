/*
 * Carries out the host's requests on the GTK main thread, whichever thread makes them. The work is
 * posted as closures that hold a shared pointer to the host and look at shell_ only when they run,
 * so a request that runs after detach finds no window. Dialogs come in two forms: on the main
 * thread they run a nested loop, and elsewhere the calling thread blocks on a promise that the
 * response handler fulfils. The host must itself be owned by a shared pointer, because the
 * closures are made with shared_from_this.
 */
#include "app/shell/gtk_host.hpp"

#include <chrono>
#include <future>
#include <thread>

#include "app/platform/file_dialogs.hpp"
#include "app/platform/folders.hpp"
#include "app/platform/page_assets.hpp"
#include "app/shell/bridge.hpp"

namespace ombrel_lib {

// One request for both kinds of dialog. open_file and save_file fill it by position, so the order
// of the fields matters.
struct GtkHost::Chooser {
    GtkFileChooserAction action;
    std::string title;
    std::vector<FileFilter> filters;
    // Used only when saving.
    std::string suggested_name;
    std::filesystem::path folder;
};

namespace {

using Answer = std::promise<std::optional<std::filesystem::path>>;

// Changes ASCII letters only, so the result does not depend on the user's locale.
std::string upper(const std::string& text) {
    gchar* folded = g_ascii_strup(text.c_str(), -1);
    std::string result(folded);
    g_free(folded);
    return result;
}

// The chooser is taken as auto because GtkHost::Chooser is private and cannot be named here. The
// caller owns the returned dialog and must release it.
GtkFileChooserNative* make_chooser(GtkWindow* parent, const auto& chooser) {
    const bool saving = chooser.action == GTK_FILE_CHOOSER_ACTION_SAVE;
    const char* title = !chooser.title.empty() ? chooser.title.c_str() : saving ? "Save" : "Open";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, chooser.action, nullptr, nullptr);
    auto* files = GTK_FILE_CHOOSER(dialog);
    for (const auto& filter : chooser.filters) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter.name.c_str());
        // A filter without extensions accepts every file.
        if (filter.extensions.empty()) gtk_file_filter_add_pattern(file_filter, "*");
        for (const auto& extension : filter.extensions) {
            // Patterns are case-sensitive; files from other systems often carry upper-case extensions.
            gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
            // The extension "pdf" gives the patterns *.pdf and *.PDF.
            gtk_file_filter_add_pattern(file_filter, ("*." + upper(extension)).c_str());
        }
        // The chooser takes over the new filter, so it is not released here.
        gtk_file_chooser_add_filter(files, file_filter);
    }
    if (!chooser.folder.empty()) gtk_file_chooser_set_current_folder(files, chooser.folder.c_str());
    if (saving) {
        // GTK then asks by itself before an existing file is chosen.
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        if (!chooser.suggested_name.empty()) gtk_file_chooser_set_current_name(files, chooser.suggested_name.c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    return dialog;
}

std::optional<std::filesystem::path> chosen(GtkNativeDialog* dialog, gint response) {
    // Cancelling and closing the dialog both count as no choice.
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // A place that is no local file (a remote share without a local path) is answered by its address,
    // which the command refuses in words.
    if (name == nullptr) name = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
    if (name == nullptr) return std::nullopt;
    std::filesystem::path path(name);
    g_free(name);
    return path;
}

// GTK's own question for a file its save dialog would replace, in its words.
GtkWidget* replace_question(GtkWindow* parent, const std::filesystem::path& file) {
    // Both texts are the last part of a path, turned into displayable UTF-8: /tmp/work/a.txt asks
    // about “a.txt” in “work”.
    gchar* name = g_filename_display_basename(file.c_str());
    gchar* folder = g_filename_display_basename(file.parent_path().c_str());
    // The names go in as format arguments, so a percent sign in a file name is shown as it stands.
    GtkWidget* question = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "A file named “%s” already exists.  Do you want to replace it?", name);
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(question), "The file already exists in “%s”.  Replacing it will overwrite its contents.",
        folder);
    gtk_dialog_add_button(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(question), "_Replace", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
    g_free(name);
    g_free(folder);
    return question;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer answer) {
    // Takes over the handle that choose released to the signal, and frees it once the promise is
    // set.
    std::unique_ptr<std::shared_ptr<Answer>> waiting(static_cast<std::shared_ptr<Answer>*>(answer));
    (*waiting)->set_value(chosen(dialog, response));
    // Released last, because chosen still reads the file name from the dialog.
    g_object_unref(dialog);
}

}  // namespace

void GtkHost::emit(std::string_view event, const json::Value& payload) {
    // The script is built on the calling thread, so the payload need not outlive the call.
    main_thread_.run([self = shared_from_this(), script = Bridge::event_script(event, payload)] {
        if (self->shell_ == nullptr) return;
        WebKitWebView* view = self->shell_->web_view();
        const char* shown = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
        // Events are for the program's own page only.
        if (shown == nullptr || !is_page_uri(shown)) return;
        // No callback is given, so nobody learns whether the page received the event.
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
}

std::optional<std::filesystem::path> GtkHost::open_file(const OpenDialog& dialog) {
    return choose({GTK_FILE_CHOOSER_ACTION_OPEN, dialog.title, dialog.filters, "", dialog.folder});
}

std::optional<std::filesystem::path> GtkHost::save_file(const SaveDialog& dialog) {
    return choose({GTK_FILE_CHOOSER_ACTION_SAVE, dialog.title, dialog.filters, dialog.suggested_name, dialog.folder});
}

// Gives the path only, without looking whether the file exists; empty when there is no folder for
// the program's data.
std::optional<std::filesystem::path> GtkHost::folder_memory() const {
    auto folder = folders::app_data();
    if (!folder) return std::nullopt;
    return *folder / file_dialogs::FOLDERS_FILE_NAME;
}

bool GtkHost::confirm_replace(const std::filesystem::path& file) {
    // Waiting on the promise here would block the very loop that delivers the response, so the
    // question runs its own loop.
    if (main_thread_.here()) {
        if (shell_ == nullptr) return false;
        GtkWidget* question = replace_question(shell_->main_window(), file);
        const gint response = gtk_dialog_run(GTK_DIALOG(question));
        gtk_widget_destroy(question);
        // Any other response, such as closing the question, counts as no.
        return response == GTK_RESPONSE_ACCEPT;
    }
    auto answer = std::make_shared<std::promise<bool>>();
    auto replace = answer->get_future();
    main_thread_.run([self = shared_from_this(), file, answer] {
        if (self->shell_ == nullptr) {
            // The waiting thread keeps the promise alive itself, so returning without a value
            // would leave it waiting forever.
            answer->set_value(false);
            return;
        }
        GtkWidget* question = replace_question(self->shell_->main_window(), file);
        // The handler owns the handle released to it below, and destroys the question once the
        // response is passed on.
        g_signal_connect(question, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                             std::unique_ptr<std::shared_ptr<std::promise<bool>>> waiting(
                                 static_cast<std::shared_ptr<std::promise<bool>>*>(data));
                             (*waiting)->set_value(response == GTK_RESPONSE_ACCEPT);
                             gtk_widget_destroy(GTK_WIDGET(dialog));
                         }),
                         std::make_unique<std::shared_ptr<std::promise<bool>>>(answer).release());
        gtk_widget_show(question);
    });
    // Blocks the calling thread until the user has answered.
    return replace.get();
}

// Works in the same two forms as confirm_replace. An empty result stands for a cancelled dialog as
// well as for a missing window.
std::optional<std::filesystem::path> GtkHost::choose(Chooser chooser) {
    if (main_thread_.here()) {
        if (shell_ == nullptr) return std::nullopt;
        GtkFileChooserNative* dialog = make_chooser(shell_->main_window(), chooser);
        const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
        auto path = chosen(GTK_NATIVE_DIALOG(dialog), response);
        // A native chooser is no widget, so it is released, not destroyed.
        g_object_unref(dialog);
        return path;
    }
    auto answer = std::make_shared<Answer>();
    auto chosen_path = answer->get_future();
    main_thread_.run([self = shared_from_this(), chooser = std::move(chooser), answer] {
        if (self->shell_ == nullptr) {
            answer->set_value(std::nullopt);
            return;
        }
        GtkFileChooserNative* dialog = make_chooser(self->shell_->main_window(), chooser);
        // on_response takes over the released handle and drops the dialog's reference.
        g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                         std::make_unique<std::shared_ptr<Answer>>(answer).release());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return chosen_path.get();
}

tavix_core::Result<void> GtkHost::print_page() {
    // shell_ may be read on the main thread only, so a call from another thread cannot check for a
    // window here.
    if (main_thread_.here() && (shell_ == nullptr || shell_->web_view() == nullptr)) {
        return tavix_core::fail("there is no window to print");
    }
    // The dialog runs its own loop; it is opened once the call that asked for it has been answered.
    main_thread_.run([self = shared_from_this()] {
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                auto& host = *static_cast<std::shared_ptr<GtkHost>*>(data);
                // Looked at again, because the window may have closed since the request was made.
                if (host->shell_ != nullptr && host->shell_->web_view() != nullptr) {
                    WebKitPrintOperation* operation = webkit_print_operation_new(host->shell_->web_view());
                    webkit_print_operation_run_dialog(operation, host->shell_->main_window());
                    g_object_unref(operation);
                }
                return G_SOURCE_REMOVE;
            },
            std::make_unique<std::shared_ptr<GtkHost>>(self).release(),
            [](gpointer data) {
                std::unique_ptr<std::shared_ptr<GtkHost>>(static_cast<std::shared_ptr<GtkHost>*>(data));
            });
    });
    // Success means that the request was posted, not that anything was printed.
    return tavix_core::ok();
}

void GtkHost::quit(int status) {
    main_thread_.run([self = shared_from_this(), status] {
        if (self->shell_ != nullptr) self->shell_->quit(status);
    });
}

// Call it from a task off the main thread: the endless wait would otherwise stop the loop that has
// to end.
void GtkHost::restart(const std::filesystem::path& program) {
    main_thread_.run([self = shared_from_this(), program] {
        if (self->shell_ != nullptr) self->shell_->restart(program);
    });
    // The calling task never answers: the process is replaced once the event loop has ended.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void GtkHost::bring_to_front() {
    main_thread_.run([self = shared_from_this()] {
        // The shell can be there without a main window.
        if (self->shell_ == nullptr || self->shell_->main_window() == nullptr) return;
        GtkWindow* window = self->shell_->main_window();
        // A minimized window is restored and a hidden one shown before it is presented to the
        // user.
        gtk_window_deiconify(window);
        gtk_widget_show(GTK_WIDGET(window));
        gtk_window_present(window);
    });
}

}  // namespace ombrel_lib

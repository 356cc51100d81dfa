/*
 * Runs the save and open dialogs through a Host and turns each answer into a Choice. The first
 * extension of the first filter gives a kind; the kind looks up a start folder in a JSON memory
 * file, the host shows the dialog, `chosen` sorts the answer into cancelled, refused or usable,
 * and a usable one is remembered under the same kind. Saving adds a step in between that completes
 * the typed name and may go round to the dialog again. When the memory cannot be read or written,
 * the dialogs work on without it.
 */
#include "app/platform/file_dialogs.hpp"

#include <algorithm>
#include <system_error>

#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/store_lock.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::file_dialogs {
namespace {

namespace json = tavix_core::json;
namespace text = tavix_core::text;

bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload answers false when the path cannot be examined, where the other one
    // would throw.
    return !path.empty() && std::filesystem::is_directory(path, error);
}

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// A name's own extension: after its last dot (not its first character), letters and digits with a letter.
bool has_own_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // These tests turn away a name without a dot, one like ".ric" and one like "mix.". In "v1.2"
    // the part after the dot is "2", which has no letter and so is no extension either.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    const std::string_view extension = name.substr(dot + 1);
    return std::all_of(extension.begin(), extension.end(), [](char c) { return ascii_letter(c) || ascii_digit(c); }) &&
           std::any_of(extension.begin(), extension.end(), ascii_letter);
}

// The remembered folders by kind; an empty object when the file is missing or does not read.
json::Value read_folders(const std::filesystem::path& file) {
    auto bytes = library::read_file(file, {.utf8 = true});
    if (bytes) {
        auto document = json::parse_document(*bytes);
        if (document && document->value.is_object()) return std::move(document->value);
    }
    return json::Value::object();
}

std::string refusal(std::string_view action, const std::filesystem::path& place) {
    return "Could not " + std::string(action) + " " + library::display_text(place) +
           ": only files on this computer, or in a network folder mounted on it, can be used.";
}

// A place with no local path comes back as its address, which is no absolute path.
Choice chosen(std::optional<std::filesystem::path> path, std::string_view action) {
    if (!path) return {};
    // A URI begins with its scheme and not with "/", so is_absolute tells it from a local path.
    // The default Choice above, with neither path nor refusal, means cancelled.
    if (!path->is_absolute()) return {std::nullopt, refusal(action, *path)};
    return {std::move(path), {}};
}

}  // namespace

std::string dialog_kind(const std::vector<FileFilter>& filters) {
    if (filters.empty() || filters.front().extensions.empty()) return {};
    return text::lower_ascii(filters.front().extensions.front());
}

std::filesystem::path with_type_extension(const std::filesystem::path& chosen, const std::vector<FileFilter>& filters) {
    const std::string kind = dialog_kind(filters);
    const std::string name = chosen.filename().string();
    if (kind.empty() || name.empty()) return chosen;
    for (const auto& filter : filters) {
        for (const auto& extension : filter.extensions) {
            const std::string ending = "." + extension;
            // The strict comparison wants something before the ending, so a file named just ".ric"
            // does not count as having the type.
            if (name.size() > ending.size() &&
                text::equal_ignoring_ascii_case(std::string_view(name).substr(name.size() - ending.size()), ending)) {
                return chosen;
            }
        }
    }
    if (has_own_extension(name)) return chosen;
    auto typed = chosen;
    // A trailing dot serves as the separator, so "mix." does not become "mix..omrec". The
    // extension is added in the filter's own letter case, not in the lower case of `kind`.
    typed += (name.ends_with('.') ? "" : ".") + filters.front().extensions.front();
    return typed;
}

std::filesystem::path start_folder(std::string_view kind, const std::optional<std::filesystem::path>& memory) {
    if (!kind.empty() && memory) {
        const auto remembered = read_folders(*memory);
        const auto found = remembered.find(std::string(kind));
        if (found != remembered.end() && found->is_string()) {
            const std::filesystem::path folder(found->get<std::string>());
            if (folder.is_absolute() && is_folder(folder)) return folder;
        }
    }
    if (auto documents = folders::documents(); documents && is_folder(*documents)) return *documents;
    if (auto home = folders::home(); home && is_folder(*home)) return *home;
    return {};
}

void remember_folder(std::string_view kind, const std::filesystem::path& folder,
                     const std::optional<std::filesystem::path>& memory) {
    // A folder whose name is not UTF-8 cannot be kept in JSON text as it is.
    if (kind.empty() || !memory || !folder.is_absolute() || !text::valid_utf8(folder.native())) return;
    const auto& file = *memory;
    if (!library::create_folder_for(file)) return;
    // Taken before the read and held to the end of the function, so two writers that both take it
    // cannot drop each other's kinds by writing back an older object.
    const auto lock = library::lock_store(file);
    if (!lock) return;
    auto remembered = read_folders(file);
    if (remembered.contains(std::string(kind)) && remembered[std::string(kind)] == folder.native()) return;
    remembered[std::string(kind)] = folder.native();
    (void)library::replace_file(file, json::dump_pretty(json::sorted_keys(remembered)));
}

Choice choose_save(Host& host, SaveDialog dialog) {
    const std::string kind = dialog_kind(dialog.filters);
    const auto memory = host.folder_memory();
    dialog.folder = start_folder(kind, memory);
    for (;;) {
        auto choice = chosen(host.save_file(dialog), "save to");
        if (!choice.path) return choice;
        // An existing file chosen as it is was the user's own choice, already confirmed in the dialog.
        std::error_code error;
        const auto typed = std::filesystem::exists(*choice.path, error)
                               ? *choice.path
                               : with_type_extension(*choice.path, dialog.filters);
        // Asked only when the added extension led to another file: "knsb" was chosen, "knsb.omrec"
        // exists, and the dialog was not asked about that name.
        if (typed != *choice.path && std::filesystem::exists(typed, error) && !host.confirm_replace(typed)) {
            // As the dialog does when its own question is answered no: back to the dialog, at that name.
            dialog.folder = typed.parent_path();
            // The name now carries its extension, so accepting it unchanged in the next round
            // finds the existing file and skips the question here.
            dialog.suggested_name = typed.filename().string();
            continue;
        }
        remember_folder(kind, typed.parent_path(), memory);
        return {typed, {}};
    }
}

Choice choose_open(Host& host, OpenDialog dialog) {
    const std::string kind = dialog_kind(dialog.filters);
    const auto memory = host.folder_memory();
    dialog.folder = start_folder(kind, memory);
    // `dialog` is a copy, so the caller's own filters stay as they were.
    dialog.filters.push_back(FileFilter{"All files", {}});
    auto choice = chosen(host.open_file(dialog), "open");
    if (choice.path) remember_folder(kind, choice.path->parent_path(), memory);
    return choice;
}

}  // namespace ombrel_lib::file_dialogs

/*
 * Saves text the page has made to a file the user picks. The extension sets the dialog's filter,
 * the suggested name is adapted by suggested_file_name, and the answer is the chosen path, or null
 * when none was chosen.
 */
#include <optional>
#include <string>

#include "app/commands/commands.hpp"
#include "app/platform/file_dialogs.hpp"
#include "app/storage/text_export.hpp"

namespace ombrel_lib {
namespace {

Outcome save_text(const CommandContext& context, std::string suggested, std::string text,
                  std::optional<std::string> extension) {
    // Settled before the dialog opens, so an extension that text_filter refuses fails without
    // asking the user. Leaving it out means DEFAULT_TEXT_EXTENSION.
    const auto filter = text_filter(extension.value_or(std::string(DEFAULT_TEXT_EXTENSION)));
    if (!filter) return Outcome::failure(filter.error());
    const auto chosen =
        file_dialogs::choose_save(context.host, SaveDialog{"", {*filter}, suggested_file_name(suggested)});
    if (!chosen.refusal.empty()) return Outcome::failure(chosen.refusal);
    if (!chosen.path) return json::Value();
    if (auto saved = save_text_file(*chosen.path, text); !saved)
        return Outcome::failure(std::move(saved.error().message));
    return json::Value(chosen.path->string());
}

}  // namespace

void add_text_export_commands(CommandTable& table) {
    table.add(command("save_text", Mode::Async, save_text, arg::text("suggested"), arg::text("text"),
                      arg::optional(arg::text("extension"))));
}

}  // namespace ombrel_lib

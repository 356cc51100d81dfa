#include <string>
#include <utility>

#include "app/commands/commands.hpp"
#include "app/datasheet/export_pdf.hpp"
#include "app/datasheet/sheet.hpp"
#include "app/platform/file_dialogs.hpp"

namespace ombrel_lib {
namespace {

// The sheet is solved and drawn before the dialog opens, so a recipe that cannot make one fails without
// asking the user anything.
Outcome export_pdf(const CommandContext& context, SheetRequest req) {
    auto sheet = datasheet::build_sheet(context.state, req);
    if (!sheet) return Outcome::failure(sheet.error());
    const std::string pdf = datasheet::render(*sheet);
    const auto chosen = file_dialogs::choose_save(
        context.host, SaveDialog{"", {FileFilter{"PDF", {"pdf"}}}, datasheet::suggested_file_name(req.name)});
    if (!chosen.refusal.empty()) return Outcome::failure(chosen.refusal);
    if (!chosen.path) return json::Value();
    if (auto saved = datasheet::save_pdf(*chosen.path, pdf); !saved) return Outcome::failure(saved.error());
    return json::Value(chosen.path->string());
}

}  // namespace

void add_datasheet_commands(CommandTable& table) {
    table.add(command("export_pdf", Mode::Async, export_pdf, arg::record("req", read_sheet_request)));
}

}  // namespace ombrel_lib

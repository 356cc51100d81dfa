/*
 * Imports an ingredient file the user picks and hands back the stored records as text. The import
 * passes the file's bytes to import_qorcoded_bytes with the program's state and answers with its
 * report; the records command takes ingredient ids and works from that same state.
 */
#include "app/formulation/qorcoded.hpp"
#include "app/commands/commands.hpp"
#include "app/platform/file_dialogs.hpp"
#include "app/platform/library.hpp"

namespace ombrel_lib {
namespace {

Outcome import_qorcoded(const CommandContext& context) {
    const auto chosen = file_dialogs::choose_open(
        context.host,
        OpenDialog{"Import QORCODED ingredients", {FileFilter{"QORCODED ingredient file", {"daf", "dat", "txt"}}}});
    if (!chosen.refusal.empty()) return Outcome::failure(chosen.refusal);
    if (!chosen.path) return json::Value();
    // IMPORT_FILE_LIMIT bounds what is read. UTF-8 is not asked for here, unlike in the other
    // readers, so the importer gets the bytes and must cope with other encodings.
    const auto bytes = library::read_file(*chosen.path, {IMPORT_FILE_LIMIT});
    if (!bytes) return Outcome::failure("Could not read the file: " + bytes.error().message);
    auto imported = import_qorcoded_bytes(context.state, *bytes);
    if (!imported) return Outcome::failure(std::move(imported.error().message));
    return report_json(*imported);
}

// The records come back as a single JSON string, not as a list with an element per id.
Outcome records_command(const CommandContext& context, std::vector<std::uint64_t> ids) {
    auto records = qorcoded_records(context.state, ids);
    if (!records) return Outcome::failure(std::move(records.error().message));
    return json::Value(std::move(records->text));
}

}  // namespace

void add_qorcoded_commands(CommandTable& table) {
    table.add(command("import_qorcoded", Mode::Async, import_qorcoded));
    table.add(command("qorcoded_records", Mode::Sync, records_command,
                      arg::record("ids", read_list<std::uint64_t, read_integer>)));
}

}  // namespace ombrel_lib

/*
 * Connects the page's batch commands to the batch log functions. Each handler passes on arguments
 * already read into typed values and turns the returned Result into JSON or a failure; the rules
 * for changing the log lie in the functions called. print_page is the one handler here that uses
 * its context.
 */
#include <string>
#include <utility>

#include "app/batches/batch_commands.hpp"
#include "app/commands/commands.hpp"

namespace ombrel_lib {
namespace {

// For commands with nothing to return: success is a default JSON value, and an error becomes the
// command's failure.
Outcome answer(const tavix_core::Result<void>& done) {
    if (!done) return Outcome::failure(done.error());
    return json::Value();
}

Outcome list_batches_command(const CommandContext&) {
    auto entries = list_batches();
    if (!entries) return Outcome::failure(entries.error());
    json::Value list = json::Value::array();
    // Keeps the order list_batches returns and writes each entry with the same to_json form as the
    // log.
    for (const auto& entry : *entries) list.push_back(to_json(entry));
    return list;
}

Outcome log_batch_command(const CommandContext&, BatchEntry entry,
                          std::optional<exchange::BatchPropellant> propellant) {
    auto logged = log_batch(std::move(entry), propellant);
    if (!logged) return Outcome::failure(logged.error());
    // Answers with the entry as log_batch returned it, not as the page sent it, so the page sees
    // what was logged.
    return to_json(*logged);
}

Outcome share_batch_command(const CommandContext&, std::uint64_t id, exchange::BatchPropellant propellant) {
    auto shared = share_batch(id, propellant);
    if (!shared) return Outcome::failure(shared.error());
    // Only the id of the shared link goes back, not the whole link.
    return json::Value(shared->id);
}

Outcome set_batch_measured_command(const CommandContext&, std::uint64_t id, std::string key,
                                   std::optional<exchange::Measured> value) {
    return answer(set_batch_measured(id, key, value));
}

Outcome delete_batch_command(const CommandContext&, std::uint64_t id) {
    return answer(delete_batch(id));
}

// Opens the print dialog of the window whose page asked.
Outcome print_page(const CommandContext& context) {
    if (auto opened = context.host.print_page(); !opened) {
        return Outcome::failure("Could not open the print dialog: " + opened.error().message);
    }
    return json::Value();
}

}  // namespace

void add_batch_commands(CommandTable& table) {
    table.add(command("list_batches", Mode::Sync, list_batches_command));
    table.add(command("log_batch", Mode::Sync, log_batch_command, arg::record("entry", read_batch_entry),
                      arg::optional(arg::record("propellant", exchange::read_batch_propellant))));
    table.add(command("share_batch", Mode::Sync, share_batch_command, arg::integer("id"),
                      arg::record("propellant", exchange::read_batch_propellant)));
    // With "value" left out, the handler receives an empty optional and hands it to
    // set_batch_measured as it is.
    table.add(command("set_batch_measured", Mode::Sync, set_batch_measured_command, arg::integer("id"),
                      arg::text("key"), arg::optional(arg::record("value", exchange::read_measured))));
    table.add(command("delete_batch", Mode::Sync, delete_batch_command, arg::integer("id")));
    table.add(command("print_page", Mode::Sync, print_page));
}

}  // namespace ombrel_lib

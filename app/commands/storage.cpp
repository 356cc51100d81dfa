/*
 * Reads and stores the settings and the ingredient prices. The handlers are thin: the storage
 * functions do the work, and both setters share one way of turning a stored result into an answer.
 */
#include "app/commands/commands.hpp"
#include "app/storage/settings.hpp"

namespace ombrel_lib {
namespace {

// Success becomes null and a failure keeps its message, so the page can tell the two apart without
// a status field.
Outcome answer(const tavix_core::Result<void>& stored) {
    if (!stored) return Outcome::failure(stored.error().message);
    return json::Value();
}

Outcome get_settings_command(const CommandContext&) {
    return get_settings();
}

Outcome set_settings_command(const CommandContext&, json::Value settings) {
    return answer(set_settings(settings));
}

// Nothing here can fail: whatever get_prices returns is what the page gets, in the form set_prices
// takes back through read_price_file.
Outcome get_prices_command(const CommandContext&) {
    return price_file_json(get_prices());
}

Outcome set_prices_command(const CommandContext&, PriceFile prices) {
    return answer(set_prices(prices));
}

}  // namespace

void add_storage_commands(CommandTable& table) {
    table.add(command("get_settings", Mode::Sync, get_settings_command));
    table.add(command("set_settings", Mode::Sync, set_settings_command, arg::any("settings")));
    table.add(command("get_prices", Mode::Sync, get_prices_command));
    table.add(command("set_prices", Mode::Sync, set_prices_command, arg::record("prices", read_price_file)));
}

}  // namespace ombrel_lib

#include <variant>

#include "app/commands/commands.hpp"
#include "app/storage/library.hpp"
#include "app/platform/lifecycle.hpp"

namespace ombrel_lib {
namespace {

// The propellant's name in the shared library: from the highest revision of that id (the last read of
// equal ones), null when the library does not hold the id or that entry has no name text.
json::Value library_name(const std::string& id) {
    const auto folder = shared_folder("Velmora", "Propellants");
    if (const auto* path = std::get_if<std::filesystem::path>(&folder)) {
        const library::Entry* chosen = nullptr;
        const auto entries = library::read_entries(*path);
        for (const auto& entry : entries) {
            if (entry.id == id && (chosen == nullptr || entry.revision >= chosen->revision)) chosen = &entry;
        }
        if (chosen != nullptr && chosen->propellant.is_object()) {
            const auto name = chosen->propellant.find("name");
            if (name != chosen->propellant.end() && name->is_string()) return name->get<std::string>();
        }
    }
    return nullptr;
}

Outcome take_link(const CommandContext&) {
    auto link = PENDING_LINK.take();
    if (!link) return json::Value();
    json::Value answer = json::Value::object();
    answer["id"] = link->id;
    answer["page"] = link->page;
    if (link->field) answer["field"] = *link->field;
    answer["name"] = library_name(link->id);
    return answer;
}

}  // namespace

void add_exchange_commands(CommandTable& table) {
    table.add(command("take_link", Mode::Sync, take_link));
}

}  // namespace ombrel_lib

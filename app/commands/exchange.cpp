/*
 * Takes in what the sibling programs hand to this one: a link waiting in the process, an inbox
 * under Documents and a burn rate fit the user picks. A link carries only ids, so its propellant
 * name is looked up in the shared library before the page sees it. Replies go the other way, from
 * the page to a sibling's folder. Where a step can fail, its message becomes the command's
 * failure; no waiting link and a closed dialog both answer null.
 */
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/commands/commands.hpp"
#include "app/exchange/fit_file.hpp"
#include "app/exchange/inbox.hpp"
#include "app/exchange/reply.hpp"
#include "app/platform/config.hpp"
#include "app/platform/file_dialogs.hpp"
#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/lifecycle.hpp"

namespace ombrel_lib {
namespace {

// The propellant's name in the shared library: from the highest revision of that id (the last read of
// equal ones), null when the library does not hold the id or that entry has no name text.
json::Value library_name(const std::string& id) {
    const auto folder = shared_folder("Velmora", "Propellants");
    if (folder) {
        // Points into entries, so it must not outlive that vector, and the vector must not change
        // while it is in use.
        const library::Entry* chosen = nullptr;
        const auto entries = library::read_entries(*folder);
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

// Nothing waiting is a normal answer, null, so the page can ask without handling an error. A name
// that cannot be found does not hold the link back: it goes out with a null name.
Outcome take_link(const CommandContext&) {
    auto link = PENDING_LINK.take();
    if (!link) return json::Value();
    // Keys in byte order; a link without a field says so with null.
    json::Value answer = json::Value::object();
    answer["field"] = link->field ? json::Value(*link->field) : json::Value(nullptr);
    answer["id"] = link->id;
    answer["name"] = library_name(link->id);
    answer["page"] = link->page;
    return answer;
}

constexpr std::string_view NO_DOCUMENTS = "Could not find the Documents folder.";

// The listing gets the Documents folder itself, while inbox_answer passes the Velmora folder
// inside it; the two paths are not interchangeable.
Outcome inbox_list(const CommandContext&) {
    const auto documents = folders::documents();
    if (!documents) return Outcome::failure(std::string(NO_DOCUMENTS));
    auto state = exchange::list_inbox(*documents);
    if (!state) return Outcome::failure(std::move(state.error().message));
    return to_json(*state);
}

Outcome inbox_answer(const CommandContext&, exchange::Answer answer) {
    const auto documents = folders::documents();
    if (!documents) return Outcome::failure(std::string(NO_DOCUMENTS));
    // The recipient becomes a folder name: only the two sibling programs, spelled exactly.
    if (answer.to_app != "Brakel" && answer.to_app != "Oskul") {
        return Outcome::failure(fmt::format("Ombrel does not reply to \"{}\".", answer.to_app));
    }
    // The reply also carries this program's version. The recipient check has to stay ahead of this
    // call, since answer.to_app comes straight from the page.
    if (auto sent = exchange::answer(*documents / "Velmora", answer, app_config().version); !sent) {
        return Outcome::failure(std::move(sent.error().message));
    }
    return json::Value();
}

Outcome open_burn_fit(const CommandContext& context) {
    const auto chosen =
        file_dialogs::choose_open(context.host, OpenDialog{"", {FileFilter{"Oskul burn rate fit", {"vmfit", "json"}}}});
    // A refusal is an error to show; a missing path without one means the user chose no file. The
    // refusal must be tested first, or it would pass for a quiet null.
    if (!chosen.refusal.empty()) return Outcome::failure(chosen.refusal);
    if (!chosen.path) return json::Value();
    auto text = library::read_file(*chosen.path, {.utf8 = true});
    if (!text) return Outcome::failure(std::move(text.error().message));
    auto value = exchange::read_fit_file(*text);
    if (!value) return Outcome::failure(std::move(value.error().message));
    return std::move(*value);
}

}  // namespace

// The commands that touch files or wait for a dialog are Async and run on the task pool; take_link
// is Sync.
void add_exchange_commands(CommandTable& table) {
    table.add(command("take_link", Mode::Sync, take_link));
    table.add(command("inbox_list", Mode::Async, inbox_list));
    table.add(command("inbox_answer", Mode::Async, inbox_answer, arg::record("answer", exchange::read_answer)));
    table.add(command("open_burn_fit", Mode::Async, open_burn_fit));
}

}  // namespace ombrel_lib

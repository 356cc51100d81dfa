/*
 * Carries the user's answer to one suggestion into another program's inbox and then files the
 * suggestion under done. `answer` drives it: `check` vets the id, outcomes and decline codes,
 * `reply_document` builds the JSON in memory, and `inbox_of` opens the three folders needed. Only
 * then is the reply written, and the suggestion moved last, so a reply that cannot be written
 * leaves the suggestion where it was. Failures come back as a `Result` whose text is meant for the
 * user.
 */
#include "app/exchange/reply.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "app/platform/library.hpp"
#include "app/platform/links.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib::exchange {
namespace {

// Shared with the sibling programs: a declined value or item carries one of these, matched exactly.
constexpr std::array<std::string_view, 32> AGREED_DECLINE_CODES = {
    "absent",
    "blocked",
    "default",
    "estimated",
    "synthetic",
    "malformed",
    "fictitious",
    "not_fitted",
    "wrong_unit",
    "provisional",
    "unknown_key",
    "uncalibrated",
    "unknown_kind",
    "run_condition",
    "user_declined",
    "mixed_batches",
    "unknown_method",
    "outside_typical",
    "outside_physical",
    "optional_default",
    "base_law_changed",
    "wrong_propellant",
    "outside_plausible",
    "literature_default",
    "plausible_override",
    "cross_check_failed",
    "universal_constant",
    "fit_below_acceptance",
    "calibration_exhausted",
    "computed_at_prediction",
    "supplied_at_prediction",
    "not_allowed_provenance",
};

constexpr std::string_view REPLY_FORMAT = "velmora.inbox-reply";

// The single wording for a bad code, shared by the version-1 and version-2 branches of `check`.
tavix_core::Error refused_code(std::string_view code) {
    return tavix_core::Error(fmt::format("\"{}\" is not an agreed decline code.", code));
}

// The first failing entry in list order, or success.
tavix_core::Result<void> check(const Answer& given) {
    // `answer` builds file names from this id, so it is tested before any folder is opened.
    if (!safe_id(given.id)) return tavix_core::fail(fmt::format("\"{}\" is not a suggestion id.", given.id));
    // Must branch as `reply_document` does, or the list that is written would not be the list that
    // was checked.
    if (given.version == 2) {
        for (const auto& item : given.items) {
            if (item.outcome != "accepted" && item.outcome != "declined") {
                return tavix_core::fail(fmt::format("\"{}\" is not an outcome.", item.outcome));
            }
            // A code is judged only on a declined item. An empty code is not in the list, so
            // declining without one fails here.
            if (item.outcome == "declined" && !agreed_decline_code(item.code)) return refused_code(item.code);
        }
        return tavix_core::ok();
    }
    for (const auto& declined : given.declined) {
        if (!agreed_decline_code(declined.code)) return refused_code(declined.code);
    }
    return tavix_core::ok();
}

// The suggestion file the listing read for `id`: "<id>.json", else the first, by the bytes of its name,
// whose stem is the id and whose extension is "json" in any letter case.
std::string suggestion_name(const library::SharedFolder& inbox, const std::string& id) {
    // The exact lower-case name wins as soon as it is met, whatever other spellings the folder
    // holds.
    const std::string plain = id + ".json";
    std::optional<std::string> found;
    for (const auto& item : inbox.list()) {
        const std::string& name = item.name;
        if (name == plain) return plain;
        // For the id "ab12" the name "ab12.JSON" has 4 + 5 = 9 bytes, starts with the id, has a
        // dot at index 4 and "JSON" from index 5. The length test comes first and keeps the index
        // of the dot inside the name.
        const bool ours =
            name.size() == id.size() + 5 && name.compare(0, id.size(), id) == 0 && name[id.size()] == '.' &&
            tavix_core::text::equal_ignoring_ascii_case(std::string_view(name).substr(id.size() + 1), "json");
        // Keeping the smallest name makes the choice independent of the listing order: "ab.JSON"
        // is taken before "ab.Json", since "S" sorts before "s".
        if (ours && (!found || name < *found)) found = name;
    }
    // With no match the plain name is still returned, so the caller's move is tried and reports
    // its own error.
    return found.value_or(plain);
}

// Velmora/Inbox/<app>[/done], made when missing: a link on the way is refused, naming it.
tavix_core::Result<library::SharedFolder> inbox_of(const std::filesystem::path& velmora, std::string_view app,
                                                   bool done) {
    // The span covers all three names for the done folder and only the first two otherwise.
    const std::string_view names[] = {"Inbox", app, "done"};
    auto opened = library::open_shared_folder(velmora, std::span(names, done ? 3 : 2), true);
    if (!opened) {
        auto& failure = opened.error();
        // ELOOP marks a link on the way. Its cause already names the link, so it is passed on
        // without the "Could not create" wording.
        if (failure.code == ELOOP) return tavix_core::fail(std::move(failure.cause));
        // This path only feeds the message; the folder itself was opened by name through
        // `open_shared_folder`.
        std::filesystem::path folder = velmora / "Inbox" / std::string(app);
        if (done) folder /= "done";
        return tavix_core::fail(fmt::format("Could not create {}: {}", library::display_text(folder), failure.cause));
    }
    return std::move(*opened);
}

}  // namespace

std::string brakel() {
    return "Brakel";
}

// Read from the page only: the reply file is written by `reply_document`.
void fields(auto& each, json::Of<Answer> auto& given) {
    each.record("Answer");
    each.required("id", given.id, json::text_field);
    each.required("propellant_id", given.propellant_id, json::text_field);
    // Members read as optional keep the initial values of `Answer` when the page leaves them out:
    // version 1, empty lists and the recipient from `brakel`.
    each.required("revision_seen", given.revision_seen, json::u32_field);
    each.optional("accepted", given.accepted, json::sequence(json::record_field<Accepted>));
    each.optional("declined", given.declined, json::sequence(json::record_field<Declined>));
    each.optional("version", given.version, json::u32_field);
    each.optional("items", given.items, json::sequence(json::record_field<ItemAnswer>));
    each.optional("to_app", given.to_app, json::text_field);
}

tavix_core::Result<Answer> read_answer(const json::Node& node) {
    return json::read_record<Answer>(node);
}

// A plain scan with exact comparison, so the list needs no particular order and "Absent" does not
// match "absent".
bool agreed_decline_code(std::string_view code) {
    return std::find(AGREED_DECLINE_CODES.begin(), AGREED_DECLINE_CODES.end(), code) != AGREED_DECLINE_CODES.end();
}

json::Value reply_document(const Answer& given, std::string_view app_version, std::string_view replied_utc) {
    json::Value reply = json::Value::object();
    reply["format"] = std::string(REPLY_FORMAT);
    reply["from"] = {{"app", "Ombrel"}, {"version", std::string(app_version)}};
    reply["id"] = given.id;
    reply["propellant"] = {{"id", given.propellant_id}, {"revision_seen", given.revision_seen}};
    reply["replied_utc"] = std::string(replied_utc);
    // Any number but 2 is written as version 1: a given version of 3 yields "version": 1 with the
    // accepted and declined lists, and `items` is left out.
    if (given.version == 2) {
        reply["version"] = 2;
        // An item's code and message are left out when empty, by the skip rule in the `fields` of
        // `ItemAnswer`.
        reply["items"] = json::sequence(json::record_field<ItemAnswer>).write(given.items);
    } else {
        reply["version"] = 1;
        reply["accepted"] = json::sequence(json::record_field<Accepted>).write(given.accepted);
        reply["declined"] = json::sequence(json::record_field<Declined>).write(given.declined);
    }
    // Sorting here means the order of the assignments above has no effect on the file.
    return json::sorted_keys(reply);
}

tavix_core::Result<void> answer(const std::filesystem::path& velmora, const Answer& given,
                                std::string_view app_version) {
    const std::string replied_utc = utc_iso(std::chrono::system_clock::now());
    // Comes before every folder call because `inbox_of` creates missing folders, and a rejected
    // answer must leave the disk untouched.
    if (auto checked = check(given); !checked) return checked;
    const auto document = reply_document(given, app_version, replied_utc);

    // Every folder is opened before anything is written, so a link refused on the way writes nothing.
    auto done = inbox_of(velmora, "Ombrel", true);
    if (!done) return std::move(done.error());
    // Made with the answered folder, so it is there.
    auto inbox = inbox_of(velmora, "Ombrel", false);
    if (!inbox) return std::move(inbox.error());
    // The recipient's folder is made when missing, so a reply can be left before that program has
    // an inbox.
    auto recipient = inbox_of(velmora, given.to_app, false);
    if (!recipient) return std::move(recipient.error());

    // Replying to "ab12" for Brakel writes Inbox/Brakel/ab12.json. A failure returns before the
    // move, so the suggestion stays open.
    if (auto written = recipient->write(given.id + ".json", json::dump_pretty(document)); !written) {
        return tavix_core::fail(written.error().text());
    }
    const auto& from = *inbox;
    // The rename replaces an earlier answered copy in one step, so a failed move never loses it.
    if (auto moved = from.move_to(suggestion_name(from, given.id), *done); !moved) {
        // The reply has already been written at this point, so the message says so before giving
        // the cause.
        return tavix_core::fail(
            fmt::format("Replied, but could not move the suggestion to done: {}", moved.error().message));
    }
    return tavix_core::ok();
}

}  // namespace ombrel_lib::exchange

#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/result.hpp"

// Replies: the user's answer to one suggestion, written into the sender's inbox before the suggestion moves
// to the answered folder `done`.
namespace ombrel_lib::exchange {

namespace json = tavix_core::json;

// A version-1 value taken.
struct Accepted {
    std::string key;
};

// A version-1 value not taken.
struct Declined {
    std::string key;
    std::string code;    // an agreed decline code
    std::string reason;  // may be empty
};

// The outcome of one version-2 item.
struct ItemAnswer {
    std::string item_id;
    std::string outcome;  // "accepted" or "declined"
    std::string code;     // an agreed decline code when declined
    std::string message;
};

// The reply's default recipient.
std::string brakel();

struct Answer {
    std::string id;  // the suggestion's id, its file name without ".json"
    std::string propellant_id;
    std::uint32_t revision_seen = 0;  // 0 when the recipe was not open
    std::vector<Accepted> accepted;
    std::vector<Declined> declined;
    std::uint32_t version = 1;  // 2 selects the version-2 reply, any other number version 1
    std::vector<ItemAnswer> items;
    std::string to_app = brakel();
};

// A reply's entries are read from the page and written to the reply file from the same fields.
void fields(auto& each, json::Of<Accepted> auto& accepted) {
    each.record("Accepted");
    each.required("key", accepted.key, json::text_field);
}

void fields(auto& each, json::Of<Declined> auto& declined) {
    each.record("Declined");
    each.required("key", declined.key, json::text_field);
    each.required("code", declined.code, json::text_field);
    each.required("reason", declined.reason, json::text_field);
}

void fields(auto& each, json::Of<ItemAnswer> auto& item) {
    each.record("ItemAnswer");
    each.required("item_id", item.item_id, json::text_field);
    each.required("outcome", item.outcome, json::text_field);
    each.optional("code", item.code, json::text_field, json::Skip::IfEmpty);
    each.optional("message", item.message, json::text_field, json::Skip::IfEmpty);
}

tavix_core::Result<Answer> read_answer(const json::Node& node);

// One of the 32 codes the sibling programs agree a declined value or item may carry.
bool agreed_decline_code(std::string_view code);

// The reply document, keys in ascending byte order at every level.
json::Value reply_document(const Answer& answer, std::string_view app_version, std::string_view replied_utc);

// Checks the answer, writes the reply as `velmora`/Inbox/<to_app>/<id>.json and moves the suggestion from
// `velmora`/Inbox/Ombrel to its folder done; the error for the user otherwise. A check that fails
// writes nothing. `to_app` is one of the sibling programs, checked by the caller. Every folder and file is
// reached from Velmora without following a link; a link on the way is refused with a text naming it.
tavix_core::Result<void> answer(const std::filesystem::path& velmora, const Answer& answer,
                                std::string_view app_version);

}  // namespace ombrel_lib::exchange

/*
 * Runs the inbox listing and the answering code against real files in a temporary folder and
 * compares what they return and write with literal expectations. Tests first lay out suggestion
 * files, stray files and symbolic links under a per-test root. They then call `list_inbox` on that
 * root, or parse an answer and pass it to `answer`, which writes a reply file and moves the
 * suggestion into `done`. Error messages are compared word for word or by their opening words, so
 * a change of wording in the library must be mirrored here.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/exchange/inbox.hpp"
#include "app/exchange/reply.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = tavix_core::json;
using ombrel_lib::exchange::Answer;
using ombrel_lib::exchange::list_inbox;
using ombrel_lib::exchange::to_json;

// Gives each test its own folder tree, named by process id and test name, so tests running in
// parallel processes do not touch each other's files.
class Inbox : public ::testing::Test {
protected:
    void SetUp() override {
        documents = fs::temp_directory_path() / ("ombrel-inbox-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left under the same name. A missing folder is no
        // error for `remove_all`, so this also works on a fresh machine.
        fs::remove_all(documents);
        inbox = documents / "Velmora" / "Inbox" / "Ombrel";
        fs::create_directories(inbox);
    }
    void TearDown() override { fs::remove_all(documents); }

    // Creates the parent folders and overwrites an existing file. The temporary stream is
    // destroyed at the end of its statement, so the bytes are flushed and the file is closed
    // before the code under test opens it. Binary mode keeps the bytes exactly as given.
    void put(const fs::path& path, const std::string& text) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Returns the file's exact bytes. A file that cannot be opened yields an empty string, so a
    // missing reply shows up as a failed comparison and not as an exception.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // A version-1 suggestion of one density value.
    static std::string v1(const std::string& id, const std::string& from = "Brakel", int version = 1) {
        // The arguments are pasted in unescaped, so they must not contain quotes or backslashes.
        // Passing `version` 2 changes only the number: the body still has `values` and no `items`.
        return R"({"format":"velmora.inbox-suggestion","version":)" + std::to_string(version) + R"(,"id":")" + id +
               R"(","from":{"app":")" + from + R"("},"propellant":{"id":"vmp_1","revision":4,"name":"Blue"},
               "values":[{"key":"rho_p","value":1700,"unit":"kg/m3","provenance":"measured"}]})";
    }
    // Only for layouts where the listing as a whole succeeds. A test that expects an overall
    // refusal reads `error()` from `list_inbox` itself.
    json::Value listing() const { return to_json(list_inbox(documents).value()); }

    // Link targets and other folders outside Velmora are also placed below this root, so
    // `TearDown` removes everything. `remove_all` deletes links without following them.
    fs::path documents;
    fs::path inbox;
};

// Refused entries stay in the listing with a code and a reason; a null `refused` marks one that
// can be taken. In version 2, items of kind `value` are sorted into `values` and keep their
// `item_id`, while the others go to `items` with the sent object as `body`.
TEST_F(Inbox, ListsSuggestionsWithEveryValueAndItemJudged) {
    // An empty sender name is accepted in version 1 and is listed as an empty `app`.
    put(inbox / "s1.json", v1("s1", ""));
    put(inbox / "s2.json", R"({"format":"velmora.inbox-suggestion","version":2,"id":"s2",
        "from":{"app":"Oskul","version":"2.1"},"created_utc":"2026-12-01T10:00:00Z","reason":"Stand 3",
        "propellant":{"id":"vmp_1","revision":4,"name":"Blue"},
        "values":[{"key":"ignored","value":1}],
        "items":[{"item_id":"v1","kind":"value","key":"T_flame","value":2500,"unit":"C","provenance":"measured",
                  "citation":"Lab 7","note":"hot"},
                 {"kind":"burn_rate_law","item_id":"law1","provenance":"fitted",
                  "law":{"label":"Stand 3","a_mm_s":5,"n":0.4,"p_ref_Pa":1000000}},
                 {"item_id":"odd","provenance":"fitted"}]})");
    // A damaged shared registry: the built-in one judges and nothing is said.
    put(documents / "Velmora" / "eb-fields.json", "{");
    // The top-level `values` of the version 2 file must be absent here, since that version is read
    // from `items`. Judged values are floating point, so 1700 is expected as 1700.0, whereas a
    // `body` is passed through as sent and keeps its integer 5.
    const auto expected = json::Value::parse(R"({"suggestions":[
        {"id":"s1","version":1,"from":{"app":"","version":""},"created_utc":"",
         "propellant":{"id":"vmp_1","revision":4,"name":"Blue"},"reason":"",
         "values":[{"key":"rho_p","value":1700.0,"unit":"kg/m3","provenance":"measured","citation":"","note":"",
                    "label":"Propellant density","refused":null}],
         "items":[]},
        {"id":"s2","version":2,"from":{"app":"Oskul","version":"2.1"},"created_utc":"2026-12-01T10:00:00Z",
         "propellant":{"id":"vmp_1","revision":4,"name":"Blue"},"reason":"Stand 3",
         "values":[{"item_id":"v1","key":"T_flame","value":2500.0,"unit":"C","provenance":"measured",
                    "citation":"Lab 7","note":"hot","label":"Flame temperature",
                    "refused":{"code":"wrong_unit","reason":"Sent in \"C\"; Ombrel takes Flame temperature only in \"K\". It is not converted, because a silent conversion is how a temperature in Celsius ends up stored as kelvin."}}],
         "items":[{"item_id":"law1","kind":"burn_rate_law","provenance":"fitted","label":"Burn-rate law: Stand 3",
                   "body":{"kind":"burn_rate_law","item_id":"law1","provenance":"fitted",
                           "law":{"label":"Stand 3","a_mm_s":5,"n":0.4,"p_ref_Pa":1000000}},
                   "refused":null},
                  {"item_id":"odd","kind":"","provenance":"fitted","label":"","body":{"item_id":"odd","provenance":"fitted"},
                   "refused":{"code":"unknown_kind","reason":"This Ombrel does not know what a \"\" item is. A newer Ombrel may."}}]}],
        "unreadable":[]})");
    EXPECT_EQ(json::dump(listing()), json::dump(expected));
}

// Needs a case-sensitive file system, because `A.json` and `a.json` must be two files. Byte order
// puts capitals first, giving A, C, a, d, and the extension is matched in any case. Every other
// entry is either skipped in silence or named with a reason.
TEST_F(Inbox, ListsFilesInByteOrderAndSaysWhyOthersCannotBeTaken) {
    put(inbox / "A.json", v1("A"));
    put(inbox / "a.json", v1("a", "Foo"));
    // The same sender is accepted in `a.json`: the list of known senders binds version 2 but not
    // version 1.
    put(inbox / "b.json", v1("b", "Foo", 2));
    put(inbox / "C.JSON", v1("C"));
    put(inbox / "d.Json", v1("d"));
    // This name, `notes.txt` and `.json` do not count as suggestion files, so neither list
    // mentions them.
    put(inbox / "x.json.bak", v1("x"));
    put(inbox / "notes.txt", "");
    put(inbox / ".json", v1(""));
    // A folder is skipped even when its name ends in `.json`, and `done` is not searched, so the
    // answered `z.json` does not come back.
    fs::create_directories(inbox / "y.json");
    fs::create_directories(inbox / "done");
    put(inbox / "done" / "z.json", v1("z"));
    put(documents / "elsewhere" / "l.json", v1("l"));
    // The target is a valid suggestion, so the link alone is the reason for refusing it. The
    // dangling link gets the same message, which shows that the target does not have to exist.
    fs::create_symlink(documents / "elsewhere" / "l.json", inbox / "l.json");
    fs::create_symlink(documents / "nowhere.json", inbox / "dangling.json");
    put(inbox / "e.json", "");
    // The name without its extension must equal the id, including case: m is not M.
    put(inbox / "m.json", v1("M"));
    put(inbox / (std::string(101, 'n') + ".json"), v1(std::string(101, 'n')));
    // The text is 58 characters long, so the column in the expected message is that of the closing
    // brace, where the object ends without a `propellant`.
    put(inbox / "p.json", R"({"format":"velmora.inbox-suggestion","version":1,"id":"p"})");
    put(inbox / "q.json", R"({"format":"velmora.inbox-suggestion","version":2,"id":"q","from":{"app":"Brakel"},
        "propellant":{},"items":[{"item_id":"i","kind":"burn_rate_law"},{"item_id":"i","kind":"validation"}]})");
    // A repeated key is an error and the last one does not win. A malformed value makes the whole
    // file unreadable, unlike an unknown kind, which is listed as a refused item.
    put(inbox / "r.json", R"({"format":"velmora.inbox-suggestion","version":2,"id":"r","from":{"app":"Brakel"},
        "propellant":{},"items":[{"item_id":"i","kind":"value","key":"rho_p","key":"T_flame","value":1}]})");
    put(inbox / "t.json", R"({"format":"velmora.inbox-suggestion","version":3,"id":"t","propellant":{}})");
    put(inbox / "u.json", R"({"format":"velmora.other","version":1,"id":"u","propellant":{}})");
    put(inbox / "w.json", R"({"format":"velmora.inbox-suggestion","version":2,"id":"w","from":{"app":"Oskul"},
        "propellant":{},"items":[]})");
    // A version 1 file is judged by its `values` alone, so having `items` does not save it. It
    // gets this far without a `from`, which version 1 may omit.
    put(inbox / "v.json", R"({"format":"velmora.inbox-suggestion","version":1,"id":"v","propellant":{},
        "items":[{"item_id":"i"}]})");
    // The byte 0xFF cannot occur in UTF-8; apart from it the text would be valid JSON.
    put(inbox / "bad.json", std::string("{\"x\":\"\xff\"}"));

    // Bad files do not fail the listing: the call still succeeds and reports them beside the good
    // ones.
    const auto state = list_inbox(documents).value();
    std::vector<std::string> listed;
    for (const auto& suggestion : state.suggestions) listed.push_back(suggestion.id);
    EXPECT_EQ(listed, (std::vector<std::string>{"A", "C", "a", "d"}));
    std::vector<std::pair<std::string, std::string>> unreadable;
    for (const auto& file : state.unreadable) unreadable.emplace_back(file.file, file.error);
    // Links lead out of the shared folder: they are named, never followed.
    const auto link = [&](const std::string& name) {
        return (inbox / name).string() + " is a symbolic link; Ombrel follows no links inside the Velmora folder.";
    };
    // Also in byte order of the file names: `b.json` comes before `bad.json` because a dot sorts
    // before the letter a.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"b.json", "It is from \"Foo\"; Ombrel takes suggestions from Brakel and Oskul."},
        {"bad.json", "The file is not UTF-8 text."},
        {"dangling.json", link("dangling.json")},
        {"e.json",
         "Not a suggestion: syntax error while parsing value - unexpected end of input; expected '[', '{', or "
         "a literal at line 1 column 0"},
        {"l.json", link("l.json")},
        {"m.json", "The file is named m but carries the id M."},
        {std::string(101, 'n') + ".json",
         "The id \"" + std::string(101, 'n') + "\" is not one Ombrel can use as a file name."},
        {"p.json", "Not a suggestion: missing field `propellant` at line 1 column 58"},
        {"q.json", "An item id \"i\" is missing, repeated or not plain."},
        {"r.json", "Item i is not a value: duplicate field `key`"},
        {"t.json", "Version 3 of the suggestion format; this Ombrel reads versions 1 and 2."},
        {"u.json", "Format is \"velmora.other\", not \"velmora.inbox-suggestion\"."},
        {"v.json", "It suggests no values."},
        {"w.json", "It suggests nothing: its items list is empty."},
    };
    EXPECT_EQ(unreadable, expected);
}

// A missing folder means an empty listing, not an error. `SetUp` has created it, so it has to be
// removed first.
TEST_F(Inbox, NoVelmoraFolderListsNothing) {
    fs::remove_all(documents / "Velmora");
    EXPECT_EQ(json::dump(listing()), R"({"suggestions":[],"unreadable":[]})");
}

class Reply : public Inbox {
protected:
    // Not created by `SetUp`, so its mere existence shows that answering got as far as writing.
    fs::path brakel() const { return documents / "Velmora" / "Inbox" / "Brakel"; }
    // Returns nothing on success and the error message otherwise. The prefix "unread: " marks
    // answers that failed while being parsed, before `answer` was called. Unlike `list_inbox`,
    // `answer` takes the Velmora folder and not its parent.
    std::optional<std::string> send(const std::string& answer_text) const {
        auto read = json::read_document(answer_text, ombrel_lib::exchange::read_answer);
        if (!read) return "unread: " + read.error().message;
        const auto sent = ombrel_lib::exchange::answer(documents / "Velmora", *read, "0.9.1");
        if (!sent) return sent.error().message;
        return std::nullopt;
    }
    // The reply with its time stamp checked and put aside.
    std::string reply(const std::string& id) const {
        auto text = read(brakel() / (id + ".json"));
        const auto stamp = text.find("\"replied_utc\": \"");
        EXPECT_NE(stamp, std::string::npos) << text;
        // The searched text is 16 characters long, and a stamp such as 2026-12-01T10:00:00Z has
        // 20. A stamp of another length leaves extra characters behind or eats into the following
        // text, and the comparison fails. The condition is needed because a failed `EXPECT_NE`
        // does not end the function.
        if (stamp != std::string::npos) text.replace(stamp + 16, 20, "T");
        return text;
    }
};

TEST_F(Reply, WritesTheVersionOneReplyThenMovesTheSuggestion) {
    put(inbox / "s1.json", v1("s1"));
    // Version 3 in the answer still yields a version 1 reply, and its `items` are dropped. An
    // empty decline reason is kept as an empty string.
    ASSERT_EQ(send(R"({"id":"s1","propellant_id":"vmp_1","revision_seen":4,"accepted":[{"key":"rho_p"}],
        "declined":[{"key":"T_flame","code":"wrong_unit","reason":""}],"items":[{"item_id":"a","outcome":"maybe"}],"version":3})"),
              std::nullopt);
    EXPECT_EQ(reply("s1"), R"({
  "accepted": [
    {
      "key": "rho_p"
    }
  ],
  "declined": [
    {
      "code": "wrong_unit",
      "key": "T_flame",
      "reason": ""
    }
  ],
  "format": "velmora.inbox-reply",
  "from": {
    "app": "Ombrel",
    "version": "0.9.1"
  },
  "id": "s1",
  "propellant": {
    "id": "vmp_1",
    "revision_seen": 4
  },
  "replied_utc": "T",
  "version": 1
})");
    EXPECT_FALSE(fs::exists(inbox / "s1.json"));
    // The suggestion is moved byte for byte, not written anew from parsed data.
    EXPECT_EQ(read(inbox / "done" / "s1.json"), v1("s1"));
}

TEST_F(Reply, WritesTheVersionTwoReplyAndReplacesTheAnsweredCopy) {
    // Neither text is JSON, so answering goes by the file's name and does not need to parse the
    // suggestion. The differing texts show which copy ends up in `done`.
    put(inbox / "s2.json", "new");
    put(inbox / "done" / "s2.json", "old");
    // For version 2 the top-level `accepted` is left out of the reply. The first item has no
    // message and its reply has no `message` key, while the second checks that non-ASCII text is
    // written as plain UTF-8 and not escaped.
    ASSERT_EQ(send(R"({"id":"s2","propellant_id":"vmp_1","revision_seen":0,"version":2,"accepted":[{"key":"x"}],
        "items":[{"item_id":"a","outcome":"accepted","code":"default"},
                 {"item_id":"b","outcome":"declined","code":"user_declined","message":"Ünderstood"}]})"),
              std::nullopt);
    EXPECT_EQ(reply("s2"), R"({
  "format": "velmora.inbox-reply",
  "from": {
    "app": "Ombrel",
    "version": "0.9.1"
  },
  "id": "s2",
  "items": [
    {
      "code": "default",
      "item_id": "a",
      "outcome": "accepted"
    },
    {
      "code": "user_declined",
      "item_id": "b",
      "message": "Ünderstood",
      "outcome": "declined"
    }
  ],
  "propellant": {
    "id": "vmp_1",
    "revision_seen": 0
  },
  "replied_utc": "T",
  "version": 2
})");
    EXPECT_EQ(read(inbox / "done" / "s2.json"), "new");
}

TEST_F(Reply, RefusalsWriteNothing) {
    put(inbox / "s.json", v1("s"));
    // Each pair holds an answer and the start of its expected message. Outcomes are
    // case-sensitive. Items are checked in order: the first one's missing code is read as empty
    // and reported before the second one's unknown outcome. A missing code and a null code differ,
    // since null already fails in parsing, as does a negative revision.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":"../x","propellant_id":"","revision_seen":0})", "\"../x\" is not a suggestion id."},
        {R"({"id":")" + std::string(101, 's') + R"(","propellant_id":"","revision_seen":0})",
         "\"" + std::string(101, 's') + "\" is not a suggestion id."},
        {R"({"id":"s","propellant_id":"","revision_seen":0,"declined":[{"key":"k","code":"nope","reason":""}]})",
         "\"nope\" is not an agreed decline code."},
        {R"({"id":"s","propellant_id":"","revision_seen":0,"version":2,"items":[{"item_id":"a","outcome":"Accepted"}]})",
         "\"Accepted\" is not an outcome."},
        {R"({"id":"s","propellant_id":"","revision_seen":0,"version":2,
             "items":[{"item_id":"a","outcome":"declined"},{"item_id":"b","outcome":"x"}]})",
         "\"\" is not an agreed decline code."},
        {R"({"id":"s","propellant_id":"","revision_seen":-1})", "unread: invalid value: integer `-1`, expected u32"},
        {R"({"id":"s","propellant_id":"","revision_seen":0,"version":2,"items":[{"item_id":"a","outcome":"declined","code":null}]})",
         "unread: invalid type: unit value, expected a string"},
    };
    for (const auto& [answer, error] : cases) {
        const auto got = send(answer);
        ASSERT_TRUE(got) << answer;
        // `rfind` with position 0 matches only at the start, so anything that follows the expected
        // text, such as a position added by the parser, is not compared.
        EXPECT_EQ(got->rfind(error, 0), 0u) << *got;
    }
    // The answers are checked before anything is written: after all the cases there is no reply
    // folder, no `done`, and the suggestion is still in the inbox.
    EXPECT_FALSE(fs::exists(brakel()));
    EXPECT_TRUE(fs::exists(inbox / "s.json"));
    EXPECT_FALSE(fs::exists(inbox / "done"));
}

TEST_F(Reply, MovesTheFileTheListingReadOrSaysItCouldNot) {
    // The answer names only the id C, so the move has to find the file despite its capital
    // extension and keep that spelling.
    put(inbox / "C.JSON", v1("C"));
    ASSERT_EQ(send(R"({"id":"C","propellant_id":"vmp_1","revision_seen":4})"), std::nullopt);
    EXPECT_TRUE(fs::exists(inbox / "done" / "C.JSON"));
    EXPECT_TRUE(list_inbox(documents).value().suggestions.empty());

    // The reply is written before the move. With no suggestion to move, the call reports an error,
    // yet the reply exists, and the message says so. The last words are the system's own text for
    // a missing file.
    EXPECT_EQ(send(R"({"id":"gone","propellant_id":"vmp_1","revision_seen":4})"),
              "Replied, but could not move the suggestion to done: No such file or directory");
    EXPECT_TRUE(fs::exists(brakel() / "gone.json"));
}

// Anything that can write the shared folder could plant a link to send the program's writes elsewhere:
// every folder and file below Velmora is reached without following one, and the refusal names the link.
TEST_F(Reply, LinksPlantedInTheSharedFolderAreRefusedAndNamed) {
    // Inside the test root but outside Velmora, so a write that followed a link would show up
    // here.
    const fs::path elsewhere = documents / "elsewhere";
    put(elsewhere / "s.json", "theirs");
    const auto refusal = [](const fs::path& link) {
        return link.string() + " is a symbolic link; Ombrel follows no links inside the Velmora folder.";
    };
    const std::string answer = R"({"id":"s","propellant_id":"vmp_1","revision_seen":0})";
    const fs::path velmora = documents / "Velmora";

    put(inbox / "s.json", v1("s"));
    fs::create_symlink(elsewhere, inbox / "done");
    // `done` is used only after the reply is written, but it has to be checked before: otherwise a
    // reply would exist for an answer that was refused.
    EXPECT_EQ(send(answer), refusal(inbox / "done"));
    EXPECT_FALSE(fs::exists(brakel())) << "a refused answer writes no reply";
    // Removes the link, not the folder behind it. The refused answer left `s.json` in the inbox,
    // so the next step can use it again.
    fs::remove(inbox / "done");

    fs::create_symlink(elsewhere, velmora / "Inbox" / "Brakel");
    EXPECT_EQ(send(answer), refusal(velmora / "Inbox" / "Brakel"));
    fs::remove(velmora / "Inbox" / "Brakel");

    // The reply's own name: the link itself is replaced, its target left alone.
    fs::create_directories(brakel());
    // Here a link is no reason to refuse. The reply must end up as a regular file in the link's
    // place, with the target still holding "theirs".
    fs::create_symlink(elsewhere / "s.json", brakel() / "s.json");
    EXPECT_EQ(send(answer), std::nullopt);
    EXPECT_FALSE(fs::is_symlink(brakel() / "s.json"));
    EXPECT_EQ(read(elsewhere / "s.json"), "theirs");
    EXPECT_TRUE(fs::exists(inbox / "done" / "s.json"));

    // The inbox itself a link: listing and answering both refuse it.
    fs::remove_all(velmora / "Inbox");
    // Only the parent is made again, because `create_symlink` fails if its name already exists.
    fs::create_directories(velmora / "Inbox");
    fs::create_directories(elsewhere / "Ombrel");
    put(elsewhere / "Ombrel" / "t.json", v1("t"));
    fs::create_symlink(elsewhere / "Ombrel", inbox);
    // A link in place of the inbox fails the entire listing, whereas a linked file within it
    // becomes one unreadable entry.
    EXPECT_EQ(list_inbox(documents).error().message, refusal(inbox));
    EXPECT_EQ(send(R"({"id":"t","propellant_id":"vmp_1","revision_seen":0})"), refusal(inbox));
    EXPECT_TRUE(fs::exists(elsewhere / "Ombrel" / "t.json"));
    // The suggestion behind the link was neither moved nor given a `done` folder, so the refusal
    // came before any change.
    EXPECT_FALSE(fs::exists(elsewhere / "Ombrel" / "done"));
}

// Velmora itself may be a link its user made, to a synced folder say: it is followed.
TEST_F(Reply, TheVelmoraFolderItselfMayBeALink) {
    const fs::path synced = documents / "Synced";
    // Takes the tree from `SetUp` along and frees the name for the link.
    fs::rename(documents / "Velmora", synced);
    fs::create_symlink(synced, documents / "Velmora");
    put(synced / "Inbox" / "Ombrel" / "s.json", v1("s"));
    EXPECT_EQ(listing()["suggestions"].size(), 1u);
    EXPECT_EQ(send(R"({"id":"s","propellant_id":"vmp_1","revision_seen":0})"), std::nullopt);
    // Checked through the real path, which shows that both the reply and the move went through the
    // link into the synced folder.
    EXPECT_TRUE(fs::exists(synced / "Inbox" / "Brakel" / "s.json"));
    EXPECT_TRUE(fs::exists(synced / "Inbox" / "Ombrel" / "done" / "s.json"));
}

}  // namespace

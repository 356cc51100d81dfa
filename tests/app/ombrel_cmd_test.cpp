/*
 * Feeds request lines to a StdioSession and checks the JSON lines it writes into a string stream.
 * session_table supplies a synchronous command, one that blocks until the test releases it, and
 * one that uses dialogs and events. Asynchronous answers can arrive in a different order from
 * their requests, so the tests match them by id or force the order with the release promise. The
 * promise must be fulfilled before finish, and the stream is read only after finish.
 */
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "app/formulation/app_state.hpp"
#include "app/platform/dispatcher.hpp"
#include "session.hpp"

namespace {

using namespace ombrel_lib;
using ombrel_cmd::StdioSession;

// Each line has to be a complete JSON text by itself, so an answer broken over two lines would not
// parse.
std::vector<json::Value> lines_of(const std::string& text) {
    std::vector<json::Value> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(json::Value::parse(line));
    return lines;
}

// A missing path becomes the word "null", which is why the expected results show it in quotes and
// not as a JSON null.
std::string path_or_null(const std::optional<std::filesystem::path>& path) {
    return path ? path->string() : "null";
}

// Commands that use the host as the real ones will: dialogs from a task, events from any thread.
CommandTable session_table(std::shared_future<void> release) {
    CommandTable table;
    table.add(command(
        "echo", Mode::Sync, [](const CommandContext&, json::Value value) -> Outcome { return value; },
        arg::any("value")));
    table.add(command("wait_for_echo", Mode::Async, [release](const CommandContext&) -> Outcome {
        // The time limit keeps a test that never releases the command from hanging; the answer is
        // "waited" in either case.
        release.wait_for(std::chrono::seconds(10));
        return json::Value("waited");
    }));
    table.add(command("pick_files", Mode::Async, [](const CommandContext& context) -> Outcome {
        // Each dialog takes the next entry of the request's "dialogs" list. With ["/tmp/in.omrec",
        // null] the first gets the path, the second gets nothing, and the third finds the list
        // used up and also gets nothing.
        const auto opened = context.host.open_file({"Open", {{"Recipe", {"omrec"}}}});
        const auto saved = context.host.save_file({"Save", {{"Recipe", {"omrec"}}}, "a.omrec"});
        const auto third = context.host.open_file({});
        context.host.emit("picked", {{"count", 3}});
        return json::Value{path_or_null(opened), path_or_null(saved), path_or_null(third)};
    }));
    return table;
}

class OmbrelCmd : public testing::Test {
protected:
    // Must be declared before table, whose initializer takes the future from it. A promise gives
    // out its future only once, so each test relies on its own fresh fixture.
    std::promise<void> release;
    const CommandTable table = session_table(release.get_future().share());
    AppState state;
    std::ostringstream out;
};

TEST_F(OmbrelCmd, AnswersEachRequestByIdAndWritesEventsAsLines) {
    {
        StdioSession session(table, state, out);
        session.handle(R"({"id": 1, "cmd": "wait_for_echo"})");
        session.handle(R"({"id": "two", "cmd": "echo", "args": {"value": [1.5, null]}})");
        release.set_value();
        session.handle(R"({"id": 3, "cmd": "pick_files", "dialogs": ["/tmp/in.omrec", null]})");
        session.handle(R"({"id": 4, "cmd": "App_version"})");
        session.handle(R"({"id": 5, "cmd": "echo"})");
        session.handle("");
        session.handle("not json");
        session.handle(R"({"id": 6, "args": {}})");
        session.handle(R"({"id": 7, "cmd": "pick_files", "dialogs": "/tmp/x"})");
        session.finish();
    }
    // Keys are the dumped ids, so the number 1 is found under 1 and the string "two" under its
    // quoted form.
    std::map<std::string, json::Value> answers;
    std::vector<json::Value> events;
    for (auto& line : lines_of(out.str())) {
        if (line.contains("event")) {
            events.push_back(line);
        } else {
            answers[json::dump(line["id"])] = line;
        }
    }
    // Seven requests carry an id, and the text that is not JSON is answered under null, which
    // makes eight. A refused request does not stop the ones after it.
    EXPECT_EQ(answers.size(), 8u);
    EXPECT_EQ(json::dump(answers["1"]), R"({"id":1,"ok":true,"result":"waited"})");
    EXPECT_EQ(json::dump(answers["\"two\""]), R"({"id":"two","ok":true,"result":[1.5,null]})");
    // A command that showed save dialogs says which names they proposed; one that showed none says nothing.
    EXPECT_EQ(json::dump(answers["3"]),
              R"({"id":3,"ok":true,"result":["/tmp/in.omrec","null","null"],"save_dialogs":["a.omrec"]})");
    EXPECT_EQ(answers["4"]["error"], "command `App_version` not found");
    EXPECT_EQ(answers["5"]["error"], "invalid args `value` for command `echo`: missing field `value`");
    EXPECT_EQ(json::dump(answers["null"]), R"({"id":null,"ok":false,"error":"The request is not valid JSON."})");
    EXPECT_FALSE(answers["6"]["ok"]);
    EXPECT_FALSE(answers["7"]["ok"]);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::dump(events[0]), R"({"event":"picked","payload":{"count":3}})");
}

TEST_F(OmbrelCmd, SynchronousAnswerIsWrittenBeforeAnEarlierAsynchronousOne) {
    StdioSession session(table, state, out);
    session.handle(R"({"id": 1, "cmd": "wait_for_echo"})");
    session.handle(R"({"id": 2, "cmd": "echo", "args": {"value": 0}})");
    // The first command cannot finish until this point, and the echo was already answered inside
    // handle, so the order of the two lines does not depend on thread timing.
    release.set_value();
    session.finish();
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["id"], 2);
    EXPECT_EQ(lines[1]["id"], 1);
}

}  // namespace

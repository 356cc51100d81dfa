/*
 * Drives the command dispatcher from registration to reply: commands are added to a table, called
 * by name with JSON arguments, and their answers or exact error texts are compared. Most tests go
 * through a bench that owns the table, the shared state, a small task pool and a queue standing in
 * for the main thread. Synchronous commands answer during the call itself. Asynchronous ones
 * finish on the pool, and their replies wait in the queue until the test drains it, so replies can
 * touch a test's local variables without a lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/commands.hpp"
#include "app/formulation/app_state.hpp"
#include "app/platform/dispatcher.hpp"
#include "app/platform/task_pool.hpp"
#include "tavix_core/fault.hpp"

namespace {

using namespace ombrel_lib;

// Satisfies the host that a request has to carry without any visible effect: both file dialogs
// return no path, as if cancelled, and printing reports success.
class NoHost : public Host {
public:
    void emit(std::string_view, const json::Value&) override {}
    std::optional<std::filesystem::path> open_file(const OpenDialog&) override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(const SaveDialog&) override { return std::nullopt; }
    tavix_core::Result<void> print_page() override { return {}; }
    void quit(int) override {}
    void restart(const std::filesystem::path&) override {}
    void bring_to_front() override {}
};

struct Firing {
    double pressure_psi;
    double rate_in_s;
};

// Fields are looked up in the order of the list, so a record lacking both reports `pressure_psi`.
// The presence check comes before the reads below, which take both keys as given.
Result<Firing> read_firing(const json::Value& value) {
    if (!value.is_object()) return Error{invalid_type(value, "struct Firing")};
    for (const char* key : {"pressure_psi", "rate_in_s"}) {
        if (!value.contains(key)) return Error{missing_field(key)};
    }
    return Firing{value["pressure_psi"].get<double>(), value["rate_in_s"].get<double>()};
}

// Runs commands the way the shell does, with the main thread's queue drained by hand.
class Bench {
public:
    // The lambda keeps a pointer to this bench and is called later from pool threads, so the bench
    // has to stay at one address for its whole life; the mutex member already rules out copies and
    // moves.
    Bench() : dispatcher_(table, pool_, state_, [this](std::function<void()> work) { post(std::move(work)); }) {}

    CommandTable table;

    // For synchronous commands only. The reply writes through a reference into a local, so an
    // answer arriving after the return would write to a variable that is gone. A missing answer is
    // recorded as a test failure and then replaced by a failed outcome, so the caller still has
    // something to compare.
    Outcome call(const std::string& name, const json::Value& args) {
        std::optional<Outcome> answer;
        dispatcher_.call({name, args, host_, [&](const Outcome& outcome) { answer = outcome; }});
        EXPECT_TRUE(answer.has_value()) << name << " did not answer at once";
        return answer.value_or(Outcome::failure("no answer"));
    }
    // A call whose arguments come as text, with the keys the text gives twice.
    Outcome call_text(const std::string& name, std::string_view args) {
        const auto document = json::parse_document(args).value();
        std::optional<Outcome> answer;
        // The parsed value holds one entry per key, with the later one winning, so repeated keys
        // could not be noticed from it. They travel beside it as the last part of the request.
        dispatcher_.call({name, document.value, host_, [&](const Outcome& outcome) { answer = outcome; },
                          repeated_keys_under(document, "")});
        EXPECT_TRUE(answer.has_value()) << name << " did not answer at once";
        return answer.value_or(Outcome::failure("no answer"));
    }
    // Returns false, without any reply, for a name the table does not hold. For an asynchronous
    // command the reply runs inside `run_main_until`, so whatever it captures must live until
    // then.
    bool dispatch(const std::string& name, const json::Value& args, std::function<void(const Outcome&)> reply) {
        return dispatcher_.dispatch({name, args, host_, std::move(reply)});
    }
    // Runs what the pool handed back to the main thread until `done` holds.
    void run_main_until(const std::function<bool()>& done) {
        // The deadline turns a lost answer into a failed comparison after ten seconds instead of a
        // test that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::unique_lock lock(mutex_);
            // The predicate catches work posted before the wait began, whose notification nobody
            // heard. The short timeout returns to the outer loop so that `done` and the deadline
            // are looked at again even when nothing arrives.
            posted_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !main_queue_.empty(); });
            while (!main_queue_.empty()) {
                auto work = std::move(main_queue_.front());
                main_queue_.pop_front();
                // The lock is released while the work runs, because that work may post again and
                // `post` takes the same non-recursive mutex. The item has already left the queue,
                // so it cannot run twice.
                lock.unlock();
                work();
                lock.lock();
            }
        }
    }

private:
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            main_queue_.push_back(std::move(work));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        posted_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> main_queue_;
    AppState state_;
    // Declared after the mutex, the condition variable, the queue and the state, and so destroyed
    // before them: what a worker posts to outlives the pool.
    TaskPool pool_{2};
    std::shared_ptr<Host> host_ = std::make_shared<NoHost>();
    // Declared last because its constructor takes references to the table, the pool and the state,
    // which have to be constructed first.
    Dispatcher dispatcher_;
};

// Single letters count as words of their own: `chamber_t_k` has three parts and gives `chamberTK`,
// with two capitals side by side.
TEST(Dispatcher, PageKeysAreTheParametersInLowerCamelCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"id", "id"}, {"chamber_t_k", "chamberTK"}, {"p_ref_pa", "pRefPa"}, {"replace_other", "replaceOther"}};
    for (const auto& [parameter, key] : cases) EXPECT_EQ(lower_camel(parameter), key);
}

TEST(Dispatcher, WholeNumberArgumentRefusesFractionsNegativesAndTextBeforeTheHandlerRuns) {
    Bench bench;
    std::vector<std::uint64_t> deleted;
    bench.table.add(command(
        "delete_custom_ingredient", Mode::Sync,
        [&](const CommandContext&, std::uint64_t id) -> Outcome {
            deleted.push_back(id);
            return json::Value();
        },
        arg::integer("id")));

    // The text "7" is not converted to a number. 1e20 has no fraction but lies above the largest
    // 64-bit unsigned value, about 1.8e19, so it gets the same refusal as 1.5.
    const std::pair<json::Value, std::string> refused[] = {
        {1.5, "invalid value: floating point `1.5`, expected a whole number, zero or above"},
        {-1, "invalid value: integer `-1`, expected a whole number, zero or above"},
        {"7", "invalid type: string \"7\", expected a whole number, zero or above"},
        {1e20, "invalid value: floating point `1e+20`, expected a whole number, zero or above"},
        {nullptr, "invalid type: unit value, expected a whole number, zero or above"},
    };
    for (const auto& [id, reason] : refused) {
        const auto outcome = bench.call("delete_custom_ingredient", {{"id", id}});
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "invalid args `id` for command `delete_custom_ingredient`: " + reason);
    }
    // The handler records each id it receives, so an empty list shows that conversion failed
    // before the handler was reached.
    EXPECT_TRUE(deleted.empty());

    // 7.0 has no fraction and arrives as the integer 7, and zero is the lowest value taken. The
    // additional key is ignored because no parameter asks for it.
    for (const auto& id : {json::Value(7), json::Value(7.0), json::Value(0)}) {
        EXPECT_TRUE(bench.call("delete_custom_ingredient", {{"id", id}, {"unrelated", true}}).ok());
    }
    EXPECT_EQ(deleted, (std::vector<std::uint64_t>{7, 7, 0}));
}

TEST(Dispatcher, MissingFieldsAreNamedForTheArgumentAndInsideItsRecord) {
    Bench bench;
    bench.table.add(command(
        "fit", Mode::Sync, [](const CommandContext&, Firing, double) -> Outcome { return json::Value(); },
        arg::record("test", read_firing), arg::number("p_ref_pa")));

    // Both arguments are missing here, and only the first one declared is reported.
    EXPECT_EQ(bench.call("fit", json::Value::object()).error(),
              "invalid args `test` for command `fit`: missing field `test`");
    // The argument is found but its record is incomplete, so the message names the argument first
    // and then the field. Fields inside a record keep their own spelling, `rate_in_s`, while
    // argument names are turned into camel case.
    EXPECT_EQ(bench.call("fit", {{"test", {{"pressure_psi", 500}}}, {"pRefPa", 1}}).error(),
              "invalid args `test` for command `fit`: missing field `rate_in_s`");
    // The page's key, not the parameter's own name.
    EXPECT_EQ(bench.call("fit", {{"test", {{"pressure_psi", 500}, {"rate_in_s", 0.3}}}, {"p_ref_pa", 1}}).error(),
              "invalid args `pRefPa` for command `fit`: missing field `pRefPa`");
    // Both arguments have the wrong type; checking stops at the first, so nothing is said about
    // `pRefPa`.
    EXPECT_EQ(bench.call("fit", {{"test", "x"}, {"pRefPa", "1"}}).error(),
              "invalid args `test` for command `fit`: invalid type: string \"x\", expected struct Firing");
}

TEST(Dispatcher, AKeyGivenTwiceRefusesItsArgumentUnlessItIsInsideAGenericValue) {
    Bench bench;
    // Starts as null and is set only by the handler, which lets the test tell whether any refused
    // call got through.
    json::Value kept;
    bench.table.add(command(
        "log", Mode::Sync,
        [&](const CommandContext&, std::vector<Firing>, json::Value recipe, std::optional<std::string>) -> Outcome {
            kept = recipe;
            return json::Value();
        },
        arg::record("tests", read_list<Firing, read_firing>), arg::any("recipe"),
        arg::optional(arg::text("extension"))));

    // A correct element placed ahead of the faulty one, so the repeated key has to be found in the
    // second entry of the list and not just in the first.
    const std::string firing = R"({"pressure_psi": 500, "rate_in_s": 0.3})";
    // Repeats are refused at the top level as well as inside a typed record. The `extension` case
    // shows that null counts as a first occurrence, although null alone would mean the argument is
    // absent.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"tests": [{"pressure_psi": 500, "pressure_psi": 600, "rate_in_s": 0.3}], "recipe": {}})",
         "invalid args `tests` for command `log`: duplicate field `pressure_psi`"},
        {R"({"tests": [)" + firing + R"(, {"rate_in_s": 1, "pressure_psi": 1, "rate_in_s": 2}], "recipe": {}})",
         "invalid args `tests` for command `log`: duplicate field `rate_in_s`"},
        {R"({"tests": [], "tests": [], "recipe": {}})",
         "invalid args `tests` for command `log`: duplicate field `tests`"},
        {R"({"tests": [], "recipe": 1, "recipe": 2})",
         "invalid args `recipe` for command `log`: duplicate field `recipe`"},
        {R"({"tests": [], "recipe": {}, "extension": null, "extension": "csv"})",
         "invalid args `extension` for command `log`: duplicate field `extension`"},
    };
    for (const auto& [args, error] : refused) EXPECT_EQ(bench.call_text("log", args).error(), error) << args;
    EXPECT_TRUE(kept.is_null()) << "the handler ran";

    // Inside a value taken whole the later key wins, and a key no argument asks for is passed over.
    EXPECT_TRUE(bench.call_text("log", R"({"tests": [], "recipe": {"a": 1, "a": 2}, "other": 1, "other": 2})").ok());
    EXPECT_EQ(kept, json::Value::parse(R"({"a": 2})"));
}

TEST(Dispatcher, OptionalArgumentsAreAbsentWhenMissingOrNullButStillTyped) {
    Bench bench;
    // The handler writes "(none)" for an absent extension, which makes the missing key and the
    // null value give the same visible result. The number 3 is neither absent nor text and is
    // refused.
    bench.table.add(command(
        "save_text", Mode::Sync,
        [](const CommandContext&, std::string text, std::optional<std::string> extension) -> Outcome {
            return json::Value(text + "." + extension.value_or("(none)"));
        },
        arg::text("text"), arg::optional(arg::text("extension"))));

    EXPECT_EQ(bench.call("save_text", {{"text", "a"}}).result(), "a.(none)");
    EXPECT_EQ(bench.call("save_text", {{"text", "a"}, {"extension", nullptr}}).result(), "a.(none)");
    EXPECT_EQ(bench.call("save_text", {{"text", "a"}, {"extension", "csv"}}).result(), "a.csv");
    EXPECT_EQ(bench.call("save_text", {{"text", "a"}, {"extension", 3}}).error(),
              "invalid args `extension` for command `save_text`: invalid type: integer `3`, expected a string");
}

TEST(Dispatcher, NamesMatchExactlyAndAppVersionAnswersTheConfiguredVersion) {
    auto table = command_table();
    AppState state;
    TaskPool pool(1);
    // No queue here: work handed to the main thread runs on the spot, in whichever thread hands it
    // over.
    Dispatcher dispatcher(table, pool, state, [](std::function<void()> work) { work(); });
    const auto call = [&](const std::string& name, const json::Value& args) {
        std::optional<Outcome> answer;
        dispatcher.call({name, args, std::make_shared<NoHost>(), [&](const Outcome& outcome) { answer = outcome; }});
        // Throws when nothing was answered, so this helper suits only commands that reply before
        // `call` returns.
        return answer.value();
    };
    EXPECT_EQ(call("app_version", json::Value::object()).result(), "0.67.2");
    // The command declares no parameters, so a `version` key sent by the caller cannot influence
    // the answer.
    EXPECT_EQ(call("app_version", {{"a", 1}, {"version", "9"}}).result(), "0.67.2");
    EXPECT_EQ(call("App_version", json::Value::object()).error(), "command `App_version` not found");
    EXPECT_EQ(call("app_version ", json::Value::object()).error(), "command `app_version ` not found");
    // The two entry points treat an unknown name differently: `call` answers with a "not found"
    // error, while `dispatch` returns false and leaves the reply uncalled.
    EXPECT_FALSE(dispatcher.dispatch({"appversion", json::Value::object(), std::make_shared<NoHost>(),
                                      [](const Outcome&) { ADD_FAILURE() << "an unknown name was answered"; }}));
}

TEST(Dispatcher, AsynchronousAnswerComesAfterALaterSynchronousCallWithoutBlockingIt) {
    Bench bench;
    std::promise<void> released;
    // A shared future can be copied, which lets the handler hold it by value and remain copyable
    // itself; a plain future would make the lambda move-only.
    auto release_seen = released.get_future().share();
    bench.table.add(command("slow", Mode::Async, [release_seen](const CommandContext&) -> Outcome {
        // Waits for the synchronous call: were the two on one thread, neither would ever answer.
        const bool seen = release_seen.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return json::Value(seen ? "slow" : "timed out");
    }));
    bench.table.add(command("quick", Mode::Sync, [&](const CommandContext&) -> Outcome {
        // A promise can be fulfilled once only, so this command must not be called a second time
        // in the test.
        released.set_value();
        return json::Value("quick");
    }));

    std::vector<std::string> order;
    EXPECT_TRUE(bench.dispatch("slow", json::Value::object(),
                               [&](const Outcome& outcome) { order.push_back(outcome.result()); }));
    // Nothing has drained the queue yet, and the slow handler is still waiting for the quick one,
    // so no reply can have run.
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(bench.dispatch("quick", json::Value::object(),
                               [&](const Outcome& outcome) { order.push_back(outcome.result()); }));
    bench.run_main_until([&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"quick", "slow"}));
}

TEST(Dispatcher, AsynchronousArgumentErrorsAndFaultsAnswerFromTheTask) {
    Bench bench;
    bench.table.add(command(
        "solve", Mode::Async, [](const CommandContext&, json::Value) -> Outcome { return json::Value(1); },
        arg::object("req")));
    // An exception thrown on a pool thread has to be caught there and become an error answer
    // carrying its message; if it left the thread function, the process would end.
    bench.table.add(command("broken", Mode::Async, [](const CommandContext&) -> Outcome {
        throw tavix_core::ProgramFault("the species table did not read");
    }));

    std::vector<std::string> errors;
    EXPECT_TRUE(bench.dispatch("solve", json::Value::object(),
                               [&](const Outcome& outcome) { errors.push_back(outcome.error()); }));
    // Even a missing argument is reported through the queue for an asynchronous command, so
    // `dispatch` returns true and the error is not there yet.
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(bench.dispatch("broken", json::Value::object(),
                               [&](const Outcome& outcome) { errors.push_back(outcome.error()); }));
    bench.run_main_until([&] { return errors.size() == 2; });
    // Two workers may finish in either order, so the errors are sorted before the comparison.
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{"invalid args `req` for command `solve`: missing field `req`",
                                                "the species table did not read"}));
}

// A second registration throws from `add`, so a name clash shows up while the table is being built
// rather than when a command is called.
TEST(Dispatcher, ANameCanBeInTheTableOnlyOnce) {
    CommandTable table;
    table.add(command("app_version", Mode::Sync, [](const CommandContext&) -> Outcome { return json::Value(); }));
    EXPECT_THROW(
        table.add(command("app_version", Mode::Sync, [](const CommandContext&) -> Outcome { return json::Value(); })),
        tavix_core::ProgramFault);
}

}  // namespace

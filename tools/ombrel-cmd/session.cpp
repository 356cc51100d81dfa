/*
 * Runs commands without a window, either as a stream of JSON lines or as a single call. In a
 * stream, each line is parsed and checked, then passed to the dispatcher with a host of its own
 * that answers file dialogs from a queue sent in the request. The completion callback turns the
 * outcome into one JSON line. Answers and events share one locked writer, because pool threads may
 * finish while others are writing. The caller must call finish after the last line to wait for
 * outstanding work.
 */
#include "session.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace ombrel_cmd {
namespace {

using ombrel_lib::Outcome;

// No event loop here: an answer is written by the thread that finishes its command.
void run_here(std::function<void()> work) {
    work();
}

// {"id":...,"ok":true,"result":...} or {"id":...,"ok":false,"error":"..."}, then "save_dialogs" when any were
// offered; the result's text goes in as it is.
std::string answer_line(const Value& id, const Outcome& outcome, const std::vector<std::string>& save_dialogs = {}) {
    std::string line = R"({"id":)" + ombrel_lib::json::dump(id);
    if (outcome.ok()) {
        line += R"(,"ok":true,"result":)";
        outcome.append_result(line);
    } else {
        line += R"(,"ok":false,"error":)" + ombrel_lib::json::quote(outcome.error());
    }
    if (!save_dialogs.empty()) {
        Value names = Value::array();
        for (const auto& name : save_dialogs) names.push_back(name);
        line += R"(,"save_dialogs":)" + ombrel_lib::json::dump(names);
    }
    line += '}';
    return line;
}

Value event_line(std::string_view event, const Value& payload) {
    Value line = Value::object();
    line["event"] = event;
    line["payload"] = payload;
    return line;
}

// One checked request. read_request leaves repeated_keys unset; handle fills it from the parsed
// document, which still knows the duplicates.
struct Request {
    Value id;
    std::string name;
    Value args;
    ombrel_lib::RepeatedKeys repeated_keys;
    std::deque<std::optional<std::filesystem::path>> dialogs;
};

// The request, or the error text that answers it.
tavix_core::Result<Request> read_request(const Value& line) {
    if (!line.is_object()) return tavix_core::fail("A request must be one JSON object.");
    Request request;
    // A missing id is no error: the field keeps its default value and the answer carries that.
    if (const auto id = line.find("id"); id != line.end()) request.id = *id;
    const auto name = line.find("cmd");
    if (name == line.end() || !name->is_string())
        return tavix_core::fail("A request must name its command in \"cmd\".");
    request.name = name->get<std::string>();
    const auto args = line.find("args");
    request.args = args == line.end() ? Value::object() : *args;
    if (const auto dialogs = line.find("dialogs"); dialogs != line.end() && !dialogs->is_null()) {
        if (!dialogs->is_array()) return tavix_core::fail("\"dialogs\" must be an array of paths or nulls.");
        for (const auto& answer : *dialogs) {
            if (answer.is_null()) {
                // A null is queued as an empty optional, so [null, "/tmp/a"] gives the first
                // dialog no path and the second /tmp/a.
                request.dialogs.emplace_back();
            } else if (answer.is_string()) {
                request.dialogs.emplace_back(answer.get<std::string>());
            } else {
                return tavix_core::fail("\"dialogs\" must be an array of paths or nulls.");
            }
        }
    }
    return request;
}

std::size_t pool_threads() {
    // hardware_concurrency may return 0 when the count is unknown, which gives 2 threads here; 4
    // gives 4 and 16 gives 8.
    return std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
}

}  // namespace

QueuedHost::QueuedHost(std::deque<std::optional<std::filesystem::path>> answers, EventSink events)
    : answers_(std::move(answers)), events_(std::move(events)) {}

void QueuedHost::emit(std::string_view event, const Value& payload) {
    events_(event, payload);
}

std::optional<std::filesystem::path> QueuedHost::open_file(const ombrel_lib::OpenDialog&) {
    return next_answer();
}

std::optional<std::filesystem::path> QueuedHost::save_file(const ombrel_lib::SaveDialog& dialog) {
    {
        // This scope must end before next_answer, which locks the same mutex. The name is recorded
        // even if the dialog then gets no path.
        std::lock_guard lock(mutex_);
        suggested_.push_back(dialog.suggested_name);
    }
    return next_answer();
}

std::vector<std::string> QueuedHost::suggested_names() const {
    std::lock_guard lock(mutex_);
    return suggested_;
}

tavix_core::Result<void> QueuedHost::print_page() {
    return tavix_core::ok();
}

void QueuedHost::quit(int) {}

// Without a window there is nothing to restart: the session ends once the update is in place.
void QueuedHost::restart(const std::filesystem::path& program) {
    std::fprintf(stderr, "ombrel-cmd: the update is installed in %s\n", program.c_str());
    // _Exit flushes no streams and runs no destructors, so C output is flushed here first; pool
    // threads are not waited for.
    std::fflush(nullptr);
    std::_Exit(0);
}

void QueuedHost::bring_to_front() {}

std::optional<std::filesystem::path> QueuedHost::next_answer() {
    std::lock_guard lock(mutex_);
    // A dialog beyond the queued answers gets the same result as one answered with null.
    if (answers_.empty()) return std::nullopt;
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

StdioSession::StdioSession(const ombrel_lib::CommandTable& table, ombrel_lib::AppState& state, std::ostream& out)
    : out_(out), pool_(pool_threads()), dispatcher_(table, pool_, state, run_here) {}

void StdioSession::handle(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
    // The size is checked before parsing, so the id is still unknown and the answer carries null.
    if (text.size() > ombrel_lib::CALL_TEXT_LIMIT) {
        write(answer_line(nullptr, Outcome::failure(std::string(ombrel_lib::CALL_TOO_LARGE))));
        return;
    }
    const auto document = ombrel_lib::json::parse_document(text);
    if (!document) {
        write(answer_line(nullptr, Outcome::failure("The request is not valid JSON.")));
        return;
    }
    const Value& line = document->value;
    auto read = read_request(line);
    if (!read) {
        // A faulty request still gets its own id back if it is an object that has one, so the
        // sender can match the error.
        write(answer_line(line.is_object() && line.contains("id") ? line["id"] : Value(),
                          Outcome::failure(read.error())));
        return;
    }
    auto& request = *read;
    request.repeated_keys = ombrel_lib::repeated_keys_under(*document, "/args");
    // The completion callback shares ownership of the host, because it reads the suggested names
    // after the command has finished, when this function may have returned.
    auto host = std::make_shared<QueuedHost>(
        std::move(request.dialogs),
        [this](std::string_view event, const Value& payload) { write(event_line(event, payload)); });
    dispatcher_.call({std::move(request.name), std::move(request.args), host,
                      [this, id = request.id, host](const Outcome& outcome) {
                          write(answer_line(id, outcome, host->suggested_names()));
                      },
                      std::move(request.repeated_keys)});
}

void StdioSession::finish() {
    pool_.wait_idle();
}

void StdioSession::write(const Value& line) {
    write(ombrel_lib::json::dump(line));
}

void StdioSession::write(const std::string& text) {
    // The lock covers text, line break and flush together, so lines from different threads cannot
    // mix.
    std::lock_guard lock(output_mutex_);
    out_ << text << '\n';
    out_.flush();
}

// Runs one command to its end and returns its outcome. The host's queue is empty, so every file
// dialog gets no path.
Outcome run_once(const ombrel_lib::CommandTable& table, ombrel_lib::AppState& state, std::string_view name,
                 const Value& args, const QueuedHost::EventSink& events, ombrel_lib::RepeatedKeys repeated) {
    ombrel_lib::TaskPool pool(1);
    ombrel_lib::Dispatcher dispatcher(table, pool, state, run_here);
    std::optional<Outcome> answer;
    std::mutex mutex;
    dispatcher.call({std::string(name), args,
                     std::make_shared<QueuedHost>(std::deque<std::optional<std::filesystem::path>>{}, events),
                     [&](const Outcome& outcome) {
                         std::lock_guard lock(mutex);
                         answer = outcome;
                     },
                     std::move(repeated)});
    // The callback refers to the locals above and fills the answer, so the pool must be idle
    // before the answer is read and they go out of scope.
    pool.wait_idle();
    std::lock_guard lock(mutex);
    return *answer;
}

}  // namespace ombrel_cmd

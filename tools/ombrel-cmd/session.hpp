#pragma once
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/dispatcher.hpp"
#include "app/platform/host.hpp"
#include "app/platform/task_pool.hpp"

// Commands without a window: the same dispatcher and handlers as the desktop program, with file dialogs
// that answer from a queue given with each request.
namespace ombrel_cmd {

using ombrel_lib::json::Value;

class QueuedHost : public ombrel_lib::Host {
public:
    using EventSink = std::function<void(std::string_view event, const Value& payload)>;
    // Each dialog takes the next answer; a null answer, or none left, is a cancelled dialog.
    QueuedHost(std::deque<std::optional<std::filesystem::path>> answers, EventSink events);

    void emit(std::string_view event, const Value& payload) override;
    std::optional<std::filesystem::path> open_file(const ombrel_lib::OpenDialog& dialog) override;
    std::optional<std::filesystem::path> save_file(const ombrel_lib::SaveDialog& dialog) override;
    tavix_core::Result<void> print_page() override;
    void quit(int status) override;
    void restart(const std::filesystem::path& program) override;
    void bring_to_front() override;

    // The file names the save dialogs proposed so far, in the order they were shown.
    std::vector<std::string> suggested_names() const;

private:
    std::optional<std::filesystem::path> next_answer();

    mutable std::mutex mutex_;
    std::deque<std::optional<std::filesystem::path>> answers_;
    std::vector<std::string> suggested_;
    EventSink events_;
};

// The --stdio protocol: one JSON request per line in, one JSON line per answer or event out.
//   in:  {"id": any, "cmd": name, "args": {...}, "dialogs": [path or null, ...]}
//   out: {"id": same, "ok": true, "result": R} | {"id": same, "ok": false, "error": text}
//        with "save_dialogs": [suggested file name, ...] when the command showed save dialogs
//        {"event": name, "payload": P}
// Synchronous commands answer before the next line is read; asynchronous answers come when they are ready,
// in any order. Every line is written whole.
class StdioSession {
public:
    // `state` outlives the session.
    StdioSession(const ombrel_lib::CommandTable& table, ombrel_lib::AppState& state, std::ostream& out);
    void handle(std::string_view line);
    // Waits until every asynchronous command has answered.
    void finish();

private:
    void write(const Value& line);
    // A line already written as JSON text.
    void write(const std::string& text);

    std::mutex output_mutex_;
    std::ostream& out_;
    ombrel_lib::TaskPool pool_;
    ombrel_lib::Dispatcher dispatcher_;
};

// Runs one command and waits for its answer (file dialogs are cancelled; events go to `events`). Arguments
// read from text bring the keys the text gave twice, which are refused as the page's would be.
ombrel_lib::Outcome run_once(const ombrel_lib::CommandTable& table, ombrel_lib::AppState& state, std::string_view name,
                             const Value& args, const QueuedHost::EventSink& events,
                             ombrel_lib::RepeatedKeys repeated = {});

}  // namespace ombrel_cmd

/*
 * Times writing and reading a whole batch log of realistic size through a real file in the
 * temporary directory. Both benchmarks use the same generated log and the same path, and each
 * removes the directory when it ends, so neither relies on what the other left behind.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>

#include "app/batches/batch_log.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel_lib;

// A long-kept log: 1,000 batches of eight weighed rows, every tenth shared with a measured density.
BatchLog large_log() {
    BatchLog log;
    // Ids count down, so the highest comes first in `items`.
    for (std::uint64_t id = 1000; id >= 1; --id) {
        BatchEntry entry;
        entry.id = id;
        entry.recipe = "KNSB 65/35 with red iron oxide";
        entry.date = "2024-05-17";
        entry.batch = "B-" + std::to_string(id);
        entry.summary = "1,000.0 g of propellant, 3% waste allowance, 1,030.0 g to mix";
        for (int row = 0; row < 8; ++row) {
            entry.rows.push_back({"INGREDIENT " + std::to_string(row), 128.75 + row, 128.8 + row * 0.1});
        }
        entry.notes = "Cast in two lifts; degassed 10 minutes at 120 C.";
        // Ids 10, 20 and so on up to 1000 match, which makes 100 entries that also carry the
        // optional shared and measured parts.
        if (id % 10 == 0) {
            entry.shared = SharedBatch{
                "vmb_0123456789abcdef01234567", {"vmp_00112233445566778899aabb", 2, "Red"}, 1, "0f1e2d3c4b5a6978"};
            entry.measured["rho_p"] = {1794.5, "kg/m3", "measured", {}};
        }
        log.items.push_back(std::move(entry));
    }
    log.next_id = 1000;
    return log;
}

fs::path bench_file() {
    // The process id keeps two runs at the same time from writing to, or deleting, each other's
    // file.
    return fs::temp_directory_path() / ("ombrel-batch-log-bench-" + std::to_string(::getpid())) / "batch_log.json";
}

// Every batch command writes the whole log on the main thread.
void WriteBatchLog(benchmark::State& state) {
    // Built before the loop so that only the writing is timed.
    const BatchLog log = large_log();
    const fs::path file = bench_file();
    for (auto _ : state) {
        if (auto written = write_batch_log(file, log); !written) state.SkipWithError(written.error().message.c_str());
    }
    // The size has to be read before the directory is removed.
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    fs::remove_all(file.parent_path());
}
BENCHMARK(WriteBatchLog)->Unit(benchmark::kMillisecond);

// ... and reads it whole first.
void ReadBatchLog(benchmark::State& state) {
    const fs::path file = bench_file();
    // This write prepares the input and is not timed. If it fails, marking the state as skipped
    // here makes the loop below run no iterations.
    if (auto written = write_batch_log(file, large_log()); !written) {
        state.SkipWithError(written.error().message.c_str());
    }
    for (auto _ : state) {
        auto log = read_batch_log(file);
        // Keeps the compiler from discarding a result that is otherwise only tested for success.
        // Each log is also destroyed inside the loop, so freeing it is part of the measured time.
        benchmark::DoNotOptimize(log);
        if (!log) state.SkipWithError(log.error().message.c_str());
    }
    fs::remove_all(file.parent_path());
}
BENCHMARK(ReadBatchLog)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

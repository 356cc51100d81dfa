#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include <fmt/format.h>

#include "app/formulation/qorcoded.hpp"

namespace {

using namespace ombrel_lib;

// 40,000 records of distinct names in the file's 80 columns, as a large collection exported elsewhere.
std::string large_file() {
    std::string text;
    for (int record = 1; record <= 40'000; ++record) {
        // Flags, number, name, six groups of a 3-column count and a 2-column symbol, heat, density.
        text += fmt::format("B   {:>5}{:<30}{:>3}{:<2}{:>3}{:<2}{:>3}{:<2}{}{:>5}{:>6}]\n", record % 100'000,
                            fmt::format("SUGAR ALCOHOL {}", record), 6, "C", 14, "H", 6, "O", "  0    0    0  ",
                            -1300, ".0538");
    }
    return text;
}

// The import of the whole file into an empty store that keeps no file: reading the columns, looking up
// each name among the built-in and stored ingredients, and adding the records.
void ImportFortyThousandRecords(benchmark::State& state) {
    const std::string file = large_file();
    for (auto _ : state) {
        AppState store;
        const auto report = import_qorcoded_bytes(store, file);
        if (!report || report->added != 40'000) {
            state.SkipWithError("the import did not add every record");
            return;
        }
    }
}
BENCHMARK(ImportFortyThousandRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

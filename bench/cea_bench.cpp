#include <benchmark/benchmark.h>

#include <variant>

#include "tavix_data/cea.hpp"
#include "tavix_data/files.hpp"

namespace {

// Reading NASA's thermo.inp (1.2 MB, 2,023 kept species) once: the cost of the first solve on the
// CEA set.
void ParseThermoInp(benchmark::State& state) {
    const auto text = tavix_data::data_file("thermo.inp");
    for (auto _ : state) {
        auto result = tavix_data::cea::parse(text);
        benchmark::DoNotOptimize(result);
        if (!result) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(ParseThermoInp)->Unit(benchmark::kMillisecond);

// The whole first-use build: both files, joined and sorted.
void BuildCeaSpecies(benchmark::State& state) {
    for (auto _ : state) {
        auto set = tavix_data::build_cea_species();
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BuildCeaSpecies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

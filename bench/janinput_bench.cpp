#include <benchmark/benchmark.h>

#include <cstdint>
#include <variant>

#include "tavix_data/files.hpp"
#include "tavix_data/janinput.hpp"

namespace {

// Reading the compiled-in JANINPUT.DAT once: the cost of the first solve on the legacy set.
void ParseJaninput(benchmark::State& state) {
    const auto text = tavix_data::data_file("JANINPUT.DAT");
    for (auto _ : state) {
        auto result = tavix_data::janinput::parse(text);
        benchmark::DoNotOptimize(result);
        if (!result) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(ParseJaninput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// An 11 x 11 map of ammonium perchlorate, R45 HTPB and aluminium (the shares of AP and aluminium varied,
// 121 whole solves) on one worker and on every processor, through the same road as the sweep_map command.
// The speed-up is the ratio of the two wall-clock times; compare it with the processor count printed as
// the "processors" counter.
#include <benchmark/benchmark.h>

#include <variant>

#include "app/formulation/app_state.hpp"
#include "app/studies/map.hpp"
#include "app/studies/workers.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/trans.hpp"

namespace {

using namespace ombrel_lib;

MapRequest composite_map() {
    // Built-in ids: ammonium perchlorate 108, R45 HTPB 788, aluminium 34.
    return MapRequest{{{{108, 68}, {788, 20}, {34, 12}}, 1000, 14.7, "cea"}, 108, 60, 76, 34, 4, 20, 11};
}

void Map11x11(benchmark::State& state) {
    const std::size_t processors = state.range(0) == 0 ? online_processors() : static_cast<std::size_t>(state.range(0));
    // The species and transport tables are built once, before the clock runs.
    tavix_data::cea_species();
    tavix_data::transport_data();
    AppState app;
    const MapRequest request = composite_map();
    for (auto _ : state) {
        auto cells = sweep_map(app, request, processors);
        if (!cells) state.SkipWithError("the map failed");
        benchmark::DoNotOptimize(cells);
    }
    state.counters["processors"] = static_cast<double>(processors);
}

// 1: one worker; 0: one per processor.
BENCHMARK(Map11x11)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

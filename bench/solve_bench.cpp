// A whole solve of each acceptance recipe (chamber, frozen and shifting expansion, both throats, the
// frozen-at-throat row and the 100-row nozzle table) on one core, with the species set built before.
#include <benchmark/benchmark.h>

#include "core/species_fixture.hpp"
#include "tavix_core/performance.hpp"

namespace {

using tavix_core::ingredient::Formulation;

void solve(benchmark::State& state, const Formulation& recipe) {
    const auto& species = fixture::cea();
    const auto conditions = fixture::psi(1000.0, 14.7);
    for (auto _ : state) {
        auto result = tavix_core::performance::solve_with(species, recipe, conditions);
        if (!result) state.SkipWithError("the solve failed");
        benchmark::DoNotOptimize(result);
    }
}

void Knsb(benchmark::State& state) {
    solve(state, fixture::knsb());
}
void ApHtpbAluminium(benchmark::State& state) {
    solve(state, fixture::ap_htpb_al());
}
void LoxLh2(benchmark::State& state) {
    solve(state, fixture::lox_lh2());
}

BENCHMARK(Knsb)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApHtpbAluminium)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoxLh2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

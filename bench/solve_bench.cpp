// A whole solve of each acceptance recipe (chamber, frozen and shifting expansion, both throats, the
// frozen-at-throat row and the 100-row nozzle table) on one core, with the species set built before.
#include <benchmark/benchmark.h>

#include "core/species_fixture.hpp"
#include "tavix_core/performance.hpp"

namespace {

using tavix_core::ingredient::Formulation;

tavix_core::performance::Conditions at_1000_psi() {
    tavix_core::performance::Conditions conditions;
    conditions.chamber_atm = 1000.0 / tavix_core::performance::PSI_PER_ATM;
    conditions.exit_atm = 14.7 / tavix_core::performance::PSI_PER_ATM;
    return conditions;
}

void solve(benchmark::State& state, const Formulation& recipe) {
    const auto& species = fixture::cea();
    const auto conditions = at_1000_psi();
    for (auto _ : state) {
        auto result = tavix_core::performance::solve_with(species, recipe, conditions);
        if (!result) state.SkipWithError("the solve failed");
        benchmark::DoNotOptimize(result);
    }
}

void Knsb(benchmark::State& state) {
    solve(state, fixture::recipe({{fixture::potassium_nitrate(), 65.0}, {fixture::sorbitol(), 35.0}}));
}
void ApHtpbAluminium(benchmark::State& state) {
    solve(state, fixture::recipe(
                     {{fixture::ammonium_perchlorate(), 68.0}, {fixture::htpb(), 20.0}, {fixture::aluminium(), 12.0}}));
}
void LoxLh2(benchmark::State& state) {
    solve(state, fixture::recipe({{fixture::ingredient("LIQUID OXYGEN", {{"O", 2}}, -97.0, 1.141), 85.71},
                                  {fixture::ingredient("LIQUID HYDROGEN", {{"H", 2}}, -1068.0, 0.071), 14.29}}));
}

BENCHMARK(Knsb)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApHtpbAluminium)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoxLh2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

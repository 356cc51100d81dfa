// A whole solve of each acceptance recipe (chamber, frozen and shifting expansion, both throats, the
// frozen-at-throat row and the 100-row nozzle table) on one core, with the species set built before;
// then the recipes whose products melt, boil or cool below room temperature on the way.
#include <benchmark/benchmark.h>

#include "core/species_fixture.hpp"
#include "tavix_core/performance.hpp"

namespace {

using tavix_core::ingredient::Formulation;

// The shared body of the benchmarks below, which differ only in recipe and pressures. A caller
// that gives no conditions gets 1000 psi in the chamber and 14.7 psi at the exit.
void solve(benchmark::State& state, const Formulation& recipe,
           const tavix_core::performance::Conditions& conditions = fixture::psi(1000.0, 14.7)) {
    // Both tables are fetched ahead of the loop, which keeps any cost of their first use out of
    // the timing.
    const auto& species = fixture::cea();
    const auto& transport = fixture::transport();
    // Declared outside the loop because each result is gone at the end of its pass, while the
    // counters are set after the last one.
    std::size_t equilibria = 0;
    std::size_t newton_finishes = 0;
    for (auto _ : state) {
        auto result = tavix_core::performance::solve_with(species, transport, recipe, conditions);
        // The check has to come before the result is dereferenced, and the loop must be left once
        // the benchmark is marked as skipped.
        if (!result) {
            state.SkipWithError("the solve failed");
            break;
        }
        // Overwritten on each pass, not summed, so the counters show the work of one solve however
        // many iterations run.
        equilibria = result->statistics.equilibria;
        newton_finishes = result->statistics.newton_finishes;
        benchmark::DoNotOptimize(result);
    }
    state.counters["equilibria"] = static_cast<double>(equilibria);
    state.counters["newton"] = static_cast<double>(newton_finishes);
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

// The three amounts add up to 100, as they do in the next recipe (66 + 28.9 + 5.1). The pressure
// ratio is 1000.32 / 14.70, about 68.
void Magnesium70Ptfe(benchmark::State& state) {
    solve(state, fixture::mg_ptfe_viton(70.0, 25.5, 4.5), fixture::psi(1000.32, 14.70));
}
void Magnesium66Ptfe(benchmark::State& state) {
    solve(state, fixture::mg_ptfe_viton(66.0, 28.9, 5.1), fixture::psi(1000.32, 14.70));
}
void PotassiumPerchlorateHtpb(benchmark::State& state) {
    solve(state, fixture::kp_htpb(), fixture::psi(1000.32, 14.70));
}
// Expands much further than the others, from 1725.29 to 1.0003 psi, a ratio of about 1725.
void SorbitolRp1(benchmark::State& state) {
    solve(state, fixture::sorbitol_rp1(), fixture::psi(1725.29, 1.0003));
}
void CarbonSucroseSulfur(benchmark::State& state) {
    solve(state, fixture::carbon_sucrose_sulfur(), fixture::psi(204.07, 1.0003));
}

BENCHMARK(Knsb)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApHtpbAluminium)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoxLh2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Magnesium70Ptfe)->Unit(benchmark::kMicrosecond);
BENCHMARK(Magnesium66Ptfe)->Unit(benchmark::kMicrosecond);
BENCHMARK(PotassiumPerchlorateHtpb)->Unit(benchmark::kMicrosecond);
BENCHMARK(SorbitolRp1)->Unit(benchmark::kMicrosecond);
BENCHMARK(CarbonSucroseSulfur)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

#include <benchmark/benchmark.h>

#include <variant>
#include <vector>

#include "tavix_core/performance.hpp"
#include "tavix_core/transport.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/trans.hpp"

namespace {

using tavix_core::performance::SpeciesAmount;

// Reading NASA's trans.inp (38 KB, 107 records) once: part of the first solve's cost.
void ParseTransInp(benchmark::State& state) {
    for (auto _ : state) {
        auto result = tavix_data::trans::parse();
        benchmark::DoNotOptimize(result);
        if (!result) state.SkipWithError("parse failed");
    }
}
BENCHMARK(ParseTransInp)->Unit(benchmark::kMicrosecond);

// The transport of an aluminised AP/HTPB chamber gas: the pair look-ups grow with the square of
// the number of gases, and a solve makes three such calls.
void ChamberGasTransport(benchmark::State& state) {
    std::vector<const tavix_core::species::Species*> species;
    for (const auto& s : tavix_data::cea_species()) species.push_back(&s);
    tavix_core::performance::StateResult gas;
    gas.t_k = 3300.0;
    gas.cp_gas_molar = 9.0;
    gas.composition = std::vector<SpeciesAmount>{
        {"H2", 11.0, false},     {"CO", 9.5, false},   {"HCL", 6.0, false},   {"H2O", 5.0, false},
        {"N2", 3.0, false},      {"H", 1.2, false},    {"CO2", 0.6, false},   {"CL", 0.5, false},
        {"OH", 0.2, false},      {"ALCL", 0.1, false}, {"ALCL2", 0.1, false}, {"ALOH", 0.05, false},
        {"AL2O3(L)", 3.0, true}, {"NO", 0.01, false},  {"O", 0.01, false},    {"ALCL3", 0.01, false},
    };
    const auto& db = tavix_data::transport_data();
    for (auto _ : state) {
        auto result = tavix_core::transport::of_state(species, gas, db, false);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(ChamberGasTransport)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

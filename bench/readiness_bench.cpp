// One erosive_readiness call as the page makes it after every change: the call's text read, the built-in
// field registry and a fixture method read from it, the method's requirements and constants
// (`spec_from_method`) and the evaluation, the answer written. The page sends one such call per model it
// shows; the aim is well under 2 ms each on one core.
#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "app/commands/commands.hpp"
#include "app/erosive/readiness.hpp"
#include "app/formulation/app_state.hpp"
#include "app/platform/task_pool.hpp"
#include "session.hpp"
#include "tavix_eb/fields.hpp"
#include "tavix_eb/registry.hpp"

namespace {

namespace json = tavix_core::json;

json::Value fixture_method(std::string_view code) {
    std::ifstream in(std::string(OMBREL_SOURCE_DIR) + "/tests/fixtures/eb-methods.json", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto registry = tavix_eb::registry::read_registry_text(bytes.str()).value();
    for (const auto& method : registry.methods) {
        if (method.code == code) return tavix_eb::registry::to_json(method);
    }
    return json::Value::object();
}

// The mode-switch method with every input it asks for given, as the Erosive Burning view sends it.
std::string call_text() {
    const json::Value document = json::parse_document(R"({
      "values": {
        "burn_rate_law": {"value": null, "provenance": "fitted", "reasons": [], "detail": "a 5.1 mm/s at 6.89 MPa"},
        "rho_p": {"value": 1720.0, "provenance": "measured", "detail": "Batch B-2026-004"},
        "mu_gas": {"value": 8.1e-5, "provenance": "computed"}, "cp_gas": {"value": 1980.0, "provenance": "computed"},
        "Pr": {"value": 0.74, "provenance": "computed"}, "T_flame": {"value": 3010.0, "provenance": "computed"},
        "T_surface": {"value": 1000.0, "provenance": "literature"},
        "T_initial": {"value": 293.0, "provenance": "measured"},
        "c_solid": {"value": 1250.0, "provenance": "estimated"}, "k_solid": {"value": 0.4, "provenance": "literature"},
        "surface_roughness_m": {"value": 0.0, "provenance": "estimated"}
      },
      "class": "ap_composite",
      "constants": {"k_mode": {"choice": "computed"}, "g_th": {"value": 35.0, "provenance": "literature"}},
      "calibrated": false, "calibration_exhausted": false, "validated": false, "run_conditions": null
    })")
                                     .value()
                                     .value;
    json::Value request = json::Value::object();
    request["method"] = fixture_method("M-MA");
    request["fields"] = tavix_eb::fields::to_json(tavix_eb::fields::builtin_registry());
    request["document"] = document;
    return json::dump(json::Value{{"req", std::move(request)}});
}

void ReadinessCall(benchmark::State& state) {
    const ombrel_lib::CommandTable table = ombrel_lib::command_table();
    ombrel_lib::AppState app;
    ombrel_lib::TaskPool pool(1);
    // A synchronous command is answered in place, on the thread that dispatches it.
    ombrel_lib::Dispatcher dispatcher(table, pool, app, [](std::function<void()> work) { work(); });
    const auto host = std::make_shared<ombrel_cmd::QueuedHost>(std::deque<std::optional<std::filesystem::path>>{},
                                                               [](std::string_view, const json::Value&) {});
    const std::string text = call_text();
    for (auto _ : state) {
        json::Document call = json::parse_document(text).value();
        std::string answer;
        dispatcher.call({"erosive_readiness", std::move(call.value), host, [&](const ombrel_lib::Outcome& outcome) {
                             if (!outcome.ok()) state.SkipWithError(outcome.error().c_str());
                             answer = json::dump(outcome.result());
                         }});
        benchmark::DoNotOptimize(answer);
    }
    state.counters["call_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(ReadinessCall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

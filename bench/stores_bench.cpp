// The stores of the application data folder at 10^5 entries, each command through the dispatcher as the
// page calls it (the call's text read, the answer written): a price list of 10^5 ingredient names,
// My propellants with 10^5 saved recipes, and 10^5 custom ingredients. The aim is well under a second for
// each listing and each save.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/commands.hpp"
#include "app/formulation/custom_store.hpp"
#include "app/platform/task_pool.hpp"
#include "app/storage/my_propellants.hpp"
#include "app/storage/settings.hpp"
#include "session.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = tavix_core::json;

constexpr int ENTRIES = 100'000;

// The data folder of this run, set before GLib first looks at the environment.
const fs::path& data_folder() {
    static const fs::path folder = [] {
        const fs::path home = fs::temp_directory_path() / ("ombrel-stores-bench-" + std::to_string(::getpid()));
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        return home / "com.velmora.ombrel";
    }();
    return folder;
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

json::Value price_file() {
    ombrel_lib::PriceFile prices;
    for (int i = 0; i < ENTRIES; ++i) prices.per_kg["INGREDIENT " + std::to_string(i)] = 2.5 + i;
    return ombrel_lib::price_file_json(prices);
}

// A recipe document of the page's shape, about 330 bytes as the file writes it.
json::Value recipe(int i) {
    return json::parse_document(R"({"format": "ombrel-recipe", "version": 1, "name": "Mix )" + std::to_string(i) +
                                R"(", "notes": "", "chamber_psi": 1000, "exit_psi": 14.7, "database": "cea",
      "items": [{"id": 812, "grams": 65}, {"id": 874, "grams": 35}], "burn": {"mode": "pressure"}})")
        .value()
        .value;
}

ombrel_lib::RecipeShelf large_shelf() {
    ombrel_lib::RecipeShelf shelf;
    for (int i = 1; i <= ENTRIES; ++i) {
        shelf.items.push_back({static_cast<std::uint64_t>(i), "Mix " + std::to_string(i), "2024-05-17", recipe(i)});
    }
    shelf.next_id = ENTRIES;
    return shelf;
}

ombrel_lib::CustomFile large_store() {
    ombrel_lib::CustomFile store;
    for (int i = 0; i < ENTRIES; ++i) {
        store.items.push_back({ombrel_lib::FIRST_CUSTOM_ID + static_cast<std::uint64_t>(i), "Blend " + std::to_string(i), "C6 H14 O6", -1300.5,
                               1.49, "Fuel"});
    }
    store.next_id = ENTRIES;
    return store;
}

// One command through the dispatcher, synchronous commands answered in place.
class Session {
public:
    Session()
        : table_(ombrel_lib::command_table()),
          pool_(1),
          dispatcher_(table_, pool_, state_, [](std::function<void()> work) { work(); }),
          host_(std::make_shared<ombrel_cmd::QueuedHost>(std::deque<std::optional<fs::path>>{},
                                                         [](std::string_view, const json::Value&) {})) {
        ombrel_lib::load_custom_ingredients(state_, data_folder());
    }

    // The answer's text; the benchmark stops with the command's error.
    std::string call(benchmark::State& state, std::string_view name, const std::string& arguments) {
        json::Document call = json::parse_document(arguments).value();
        std::string answer;
        dispatcher_.call({std::string(name), std::move(call.value), host_, [&](const ombrel_lib::Outcome& outcome) {
                              if (!outcome.ok()) state.SkipWithError(outcome.error().c_str());
                              outcome.append_result(answer);
                          }});
        return answer;
    }

private:
    ombrel_lib::CommandTable table_;
    ombrel_lib::AppState state_;
    ombrel_lib::TaskPool pool_;
    ombrel_lib::Dispatcher dispatcher_;
    std::shared_ptr<ombrel_cmd::QueuedHost> host_;
};

void GetPrices(benchmark::State& state) {
    write_file(data_folder() / ombrel_lib::PRICES_FILE_NAME, json::dump_pretty(price_file()));
    Session session;
    for (auto _ : state) benchmark::DoNotOptimize(session.call(state, "get_prices", "{}"));
}
BENCHMARK(GetPrices)->Unit(benchmark::kMillisecond);

void SetPrices(benchmark::State& state) {
    const std::string arguments = json::dump(json::Value{{"prices", price_file()}});
    Session session;
    for (auto _ : state) benchmark::DoNotOptimize(session.call(state, "set_prices", arguments));
}
BENCHMARK(SetPrices)->Unit(benchmark::kMillisecond);

void ListMyPropellants(benchmark::State& state) {
    (void)ombrel_lib::write_shelf(data_folder() / ombrel_lib::SHELF_FILE_NAME, large_shelf());
    Session session;
    for (auto _ : state) benchmark::DoNotOptimize(session.call(state, "list_my_propellants", "{}"));
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(data_folder() / ombrel_lib::SHELF_FILE_NAME));
}
BENCHMARK(ListMyPropellants)->Unit(benchmark::kMillisecond);

// Replaces one entry of the shelf: the whole file read, the entry found by name, the whole file written.
void SaveMyPropellant(benchmark::State& state) {
    (void)ombrel_lib::write_shelf(data_folder() / ombrel_lib::SHELF_FILE_NAME, large_shelf());
    const std::string arguments = json::dump(json::Value{{"saved", "2024-05-18"}, {"recipe", recipe(ENTRIES / 2)}});
    Session session;
    for (auto _ : state) benchmark::DoNotOptimize(session.call(state, "save_my_propellant", arguments));
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(data_folder() / ombrel_lib::SHELF_FILE_NAME));
}
BENCHMARK(SaveMyPropellant)->Unit(benchmark::kMillisecond);

void ListIngredients(benchmark::State& state) {
    write_file(data_folder() / ombrel_lib::CUSTOM_FILE_NAME, ombrel_lib::custom_file_text(large_store()));
    Session session;
    for (auto _ : state) benchmark::DoNotOptimize(session.call(state, "list_ingredients", "{}"));
}
BENCHMARK(ListIngredients)->Unit(benchmark::kMillisecond);

// Adds one custom ingredient to 10^5 and deletes it again: two whole-file writes.
void SaveCustomIngredient(benchmark::State& state) {
    write_file(data_folder() / ombrel_lib::CUSTOM_FILE_NAME, ombrel_lib::custom_file_text(large_store()));
    Session session;
    const std::string input =
        R"({"input": {"name": "Extra", "formula": "C", "dhf_cal_g": 0, "density_g_cc": 0, "category": "Fuel"}})";
    for (auto _ : state) {
        const std::string id = session.call(state, "save_custom_ingredient", input);
        benchmark::DoNotOptimize(session.call(state, "delete_custom_ingredient", R"({"id": )" + id + "}"));
    }
}
BENCHMARK(SaveCustomIngredient)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    data_folder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(data_folder().parent_path());
    return 0;
}

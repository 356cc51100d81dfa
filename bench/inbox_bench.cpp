/*
 * Fills a temporary folder with suggestion files, then times one whole listing of it: `list_inbox`
 * over the folder, its result turned into JSON and the JSON written as text. The folder is made
 * before the timed loop and removed after it, so neither step counts towards the figure.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/exchange/inbox.hpp"

namespace {

namespace fs = std::filesystem;

// A full inbox: 200 version-2 suggestions of ten items each, values and fitted laws mixed.
fs::path full_inbox() {
    // The process id gives each run its own folder, so that two runs at once do not list or remove
    // each other's files.
    const auto documents = fs::temp_directory_path() / ("ombrel-inbox-bench-" + std::to_string(::getpid()));
    const auto inbox = documents / "Velmora" / "Inbox" / "Ombrel";
    fs::create_directories(inbox);
    for (int file = 0; file < 200; ++file) {
        // Ids differ between files, s0 to s199, while the item ids i0 to i9 repeat in each file.
        const std::string id = "s" + std::to_string(file);
        std::string items;
        for (int item = 0; item < 10; ++item) {
            if (!items.empty()) items += ",";
            const std::string item_id = "\"item_id\":\"i" + std::to_string(item) + "\"";
            // Even items are values and odd ones laws: five of each per file, 1000 of each in all.
            if (item % 2 == 0) {
                items += "{" + item_id + R"(,"kind":"value","key":"rho_p","value":1750.5,"unit":"kg/m3",
                    "provenance":"measured","citation":"Lab report 7","note":"Water displacement, 3 samples"})";
            } else {
                items += "{" + item_id + R"(,"kind":"burn_rate_law","provenance":"fitted",
                    "law":{"label":"Stand 3","a_mm_s":5.1,"n":0.41,"p_ref_Pa":1000000,"valid_Pa":[1e6,7e6],
                           "r2":0.995,"tests":["t1","t2","t3","t4"]},
                    "batches":[{"id":"vmb_0123456789abcdef01234567","revision":1}]})";
            }
        }
        // The unnamed stream closes at the end of this statement, so each file is complete before
        // the listing starts.
        std::ofstream(inbox / (id + ".json")) << R"({"format":"velmora.inbox-suggestion","version":2,"id":")" << id
                                              << R"(","from":{"app":"Oskul","version":"2.1"},)"
                                              << R"("propellant":{"id":"vmp_00112233445566778899aabb","revision":3,)"
                                              << R"("name":"Blue"},"items":[)" << items << "]}";
    }
    return documents;
}

void InboxList(benchmark::State& state) {
    const auto documents = full_inbox();
    for (auto _ : state) {
        auto listing =
            tavix_core::json::dump(ombrel_lib::exchange::to_json(ombrel_lib::exchange::list_inbox(documents).value()));
        benchmark::DoNotOptimize(listing);
    }
    fs::remove_all(documents);
}
BENCHMARK(InboxList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

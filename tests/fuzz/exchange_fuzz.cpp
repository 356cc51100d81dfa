// What the sibling programs leave for this one, as the inbox and the Burn Rate page read it: a suggestion
// file judged against the built-in field registry, an answer to one as `inbox_answer` takes it (and the
// reply written from it), and a test-stand fit file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/exchange/fit_file.hpp"
#include "app/exchange/inbox.hpp"
#include "app/exchange/reply.hpp"
#include "tavix_eb/fields.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace exchange = ombrel_lib::exchange;
    namespace json = tavix_core::json;
    if (size == 0) return 0;
    // The first byte picks the reader, so one corpus serves them all.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            static const auto registry = tavix_eb::fields::builtin_registry();
            auto suggestion = exchange::parse_suggestion(text, "s1", registry);
            if (suggestion) (void)json::dump(exchange::to_json(*suggestion));
            break;
        }
        case 1: {
            auto answer = json::read_document(text, exchange::read_answer);
            if (answer) {
                (void)json::dump_pretty(exchange::reply_document(*answer, "0.67.2", "2026-01-01T00:00:00Z"));
            }
            break;
        }
        default:
            (void)exchange::read_fit_file(text);
            break;
    }
    return 0;
}

/*
 * Checks how a registry of methods is read from JSON text and written back, and which message a
 * bad text gives. Short method literals are wrapped into a one-method registry, read, turned back
 * into JSON and compared as dumped text, so member order and number format count as much as
 * values. A table of faulty texts pins each message down to its line and column. The fixture file
 * then goes through the same path as a whole, and thousands of damaged copies of it go through the
 * reader and on into `spec_from_method`. The tests share helpers but no mutable state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "tavix_eb/readiness.hpp"
#include "tavix_eb/registry.hpp"

namespace {

namespace json = tavix_core::json;
using namespace tavix_eb::registry;

// Read in binary mode so the bytes arrive without newline translation. A file that can't be opened
// raises nothing here: the result is an empty string, which the reader then refuses.
std::string fixture_text() {
    std::ifstream in(std::string(OMBREL_SOURCE_DIR) + "/tests/fixtures/eb-methods.json", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Pastes the argument between the brackets of `methods` unchecked, so it must be a complete JSON
// object for the read to succeed. No `version` is given, which the reader accepts.
Result<Registry> read_one_method(std::string_view method) {
    return read_registry_text(R"({"methods":[)" + std::string(method) + "]}");
}

// The method as the registry writer gives it back, or the reader's text.
std::string round_trip(std::string_view method) {
    // A failed read comes back as text, so the comparison in the caller fails and shows the
    // reader's message.
    const auto read = read_one_method(method);
    if (!read) return "error: " + read.error().message;
    return json::dump(to_json(read->methods.at(0)));
}

// The thirteen members of a method that gives nothing but its code, with `middle` in place of its lists.
constexpr std::string_view BARE_TAIL =
    R"("has_threshold":null,"provisional":false,"characterized_requires":null,"verification":null,)"
    R"("validity":null,"help_id":null,"flux_convention":null)";

TEST(MethodRegistry, MethodsComeBackWithEveryMemberUnderItsOwnNameAndTheirExtrasInByteOrder) {
    // Six members are spelled out here and `BARE_TAIL` adds the other seven. The closing brace
    // comes last on purpose: cases with extras cut off that one character and append
    // `,"unknown":...}`.
    const std::string bare = R"({"code":"X","name":"","summary":"","citation":"","required_inputs":[],"params":[],)" +
                             std::string(BARE_TAIL) + "}";
    struct Case {
        std::string_view method;
        // Owns its text because some expectations are concatenated from `bare`; a view would
        // dangle once the temporary is gone.
        std::string expected;
    };
    // Unknown members are kept on a method and inside `validity`, written after the fixed ones,
    // but dropped inside `verification`, where `by` vanishes and the absent `citation_checked`
    // becomes false. Range bounds are written as floating point, so `[1,2]` returns as `[1.0,2.0]`
    // and `1e7` as `1e+07`. For `has_threshold`, null and false stay distinct.
    const Case cases[] = {
        {R"({"code":"X"})", bare},
        {R"({"code":"X","has_threshold":null,"unknown":{"b":1,"a":[{"d":4,"c":3}]}})",
         bare.substr(0, bare.size() - 1) + R"(,"unknown":{"a":[{"c":3,"d":4}],"b":1}})"},
        // Aliases are read as the member they stand for and written under its own name.
        {R"({"mass_flux_convention":"port","help_page_id":"h","display_name":"Shown","code":"X",)"
         R"("validity":{"classes":["kn_sugar"]}})",
         R"({"code":"X","name":"Shown","summary":"","citation":"","required_inputs":[],"params":[],)"
         R"("has_threshold":null,"provisional":false,"characterized_requires":null,"verification":null,)"
         R"("validity":{"g":null,"p_pa":null,"d_h_m":null,"propellant_classes":["kn_sugar"],"note":""},)"
         R"("help_id":"h","flux_convention":"port"})"},
        // Of two unknown members the one first in byte order comes first; a repeated one keeps its later value.
        {R"({"code":"X","zeta":1,"alpha":{"z":2.50,"a":3},"zeta":2,"constant_policies":[{"policy":"universal"}]})",
         bare.substr(0, bare.size() - 1) +
             R"(,"alpha":{"a":3,"z":2.5},"constant_policies":[{"policy":"universal"}],"zeta":2})"},
        {R"({"code":"X","verification":{"goldens":true,"by":"dropped"},"provisional":true,"has_threshold":false})",
         R"({"code":"X","name":"","summary":"","citation":"","required_inputs":[],"params":[],)"
         R"("has_threshold":false,"provisional":true,"characterized_requires":null,)"
         R"("verification":{"goldens":true,"citation_checked":false},"validity":null,"help_id":null,)"
         R"("flux_convention":null})"},
        {R"({"code":"X","validity":{"g":[1,2],"p_pa":null,"d_h_m":[0.5,1e7],"z":{"b":1,"a":2},"note":"n"}})",
         R"({"code":"X","name":"","summary":"","citation":"","required_inputs":[],"params":[],)"
         R"("has_threshold":null,"provisional":false,"characterized_requires":null,"verification":null,)"
         R"("validity":{"g":[1.0,2.0],"p_pa":null,"d_h_m":[0.5,1e+07],"propellant_classes":[],"note":"n",)"
         R"("z":{"a":2,"b":1}},"help_id":null,"flux_convention":null})"},
    };
    for (const auto& [method, expected] : cases) EXPECT_EQ(round_trip(method), expected) << method;
}

TEST(MethodRegistry, InputsAndParamsKeepTheirExtrasAndReadEstimatesByKind) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // An absent estimate and an unrecognised kind such as `maybe` both become `unknown`, and so
    // does the kind `formula`, whose text is lost. Only `acceptable` writes a `formula`, empty if
    // none was given; `not_acceptable` drops it. Extras survive on the input itself but not inside
    // its estimate.
    const Case inputs[] = {
        {R"({"key":"rho_p"})", R"({"key":"rho_p","unit":"","estimate":{"kind":"unknown"}})"},
        {R"({"key":"k","estimate":{"kind":"maybe"}})", R"({"key":"k","unit":"","estimate":{"kind":"unknown"}})"},
        {R"({"key":"k","estimate":{"kind":"formula","formula":"x"}})",
         R"({"key":"k","unit":"","estimate":{"kind":"unknown"}})"},
        {R"({"key":"k","estimate":{"why":1,"kind":"acceptable"}})",
         R"({"key":"k","unit":"","estimate":{"kind":"acceptable","formula":""}})"},
        {R"({"key":"k","estimate":{"formula":"f","kind":"not_acceptable"},"z":1,"b":{"y":1,"x":2}})",
         R"({"key":"k","unit":"","estimate":{"kind":"not_acceptable"},"b":{"x":2,"y":1},"z":1})"},
    };
    for (const auto& [input, expected] : inputs) {
        const auto read = read_one_method(R"({"code":"X","required_inputs":[)" + std::string(input) + "]}");
        // A failed assertion leaves the whole test, so the later inputs and all the params go
        // unchecked. The streamed `error()` is evaluated only on failure, when there is an error
        // to read.
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(json::dump(to_json(read->methods[0].required_inputs.at(0))), expected) << input;
    }

    // A `default` of null is written just like an absent one. In `required_when`, `equals` may be
    // null but must be present, as the error table below shows, and extra members there are
    // dropped. Free values keep their number form: `1.0` stays `1.0` and `2` stays `2`.
    const Case params[] = {
        {R"({"name":"k"})",
         R"({"name":"k","unit":"","kind":null,"allowed":[],"note":"","required_when":null,"default":null,)"
         R"("default_provenance":null,"fitted_only":false})"},
        {R"({"name":"k","default":null,"required_when":{"equals":null,"param":"mode","why":"dropped"}})",
         R"({"name":"k","unit":"","kind":null,"allowed":[],"note":"","required_when":{"param":"mode","equals":null},)"
         R"("default":null,"default_provenance":null,"fitted_only":false})"},
        {R"({"name":"k","default":{"b":2,"a":1.0},"required_when":{"param":"m","equals":2},"x":[3]})",
         R"({"name":"k","unit":"","kind":null,"allowed":[],"note":"","required_when":{"param":"m","equals":2},)"
         R"("default":{"a":1.0,"b":2},"default_provenance":null,"fitted_only":false,"x":[3]})"},
    };
    for (const auto& [param, expected] : params) {
        const auto read = read_one_method(R"({"code":"X","params":[)" + std::string(param) + "]}");
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(json::dump(to_json(read->methods[0].params.at(0))), expected) << param;
    }
}

TEST(MethodRegistry, OneBadMemberAnywhereFailsTheWholeFileWithItsPosition) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Columns count from 1 and name the last byte the reader had taken. In the first `validity`
    // case the array `[5]` fills columns 41 to 43, so the short pair is reported at its closing
    // bracket, 43. A missing field is reported at the closing brace of its object, and a duplicate
    // at the end of the second key, even when that key is an alias. The value 4294967296 is one
    // above the largest u32.
    const Case cases[] = {
        {"{}", "missing field `methods` at line 1 column 2"},
        {"", "unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
        {R"({"methods":[{"code":"X","validity":{"g":[5]}}]})",
         "invalid length 1, expected a pair of numbers [low, high] at line 1 column 43"},
        {R"({"methods":[{"code":"X","validity":{"g":[1,2,3]}}]})",
         "invalid length 3, expected fewer elements in array at line 1 column 47"},
        {R"({"methods":[{"code":"X","validity":{"g":[1,"2"]}}]})",
         R"(invalid type: string "2", expected f64 at line 1 column 46)"},
        {R"({"methods":[{"code":"X","required_inputs":[{"key":"k","estimate":{"formula":"f"}}]}]})",
         "missing field `kind` at line 1 column 80"},
        {R"({"methods":[{"code":"X","required_inputs":[{"key":"k","estimate":{"kind":3}}]}]})",
         "invalid type: integer `3`, expected a string at line 1 column 74"},
        {R"({"methods":[{"code":"X","required_inputs":[{"key":"k","estimate":{"kind":"a","kind":"b"}}]}]})",
         "duplicate field `kind` at line 1 column 83"},
        {R"({"methods":[{"code":"X","required_inputs":[{"key":"k","estimate":"acceptable"}]}]})",
         R"(invalid type: string "acceptable", expected internally tagged enum Estimate at line 1 column 77)"},
        {R"({"methods":[{"code":"X","name":"a","display_name":"b"}]})", "duplicate field `name` at line 1 column 49"},
        {R"({"methods":[{"code":"X","help_id":"a","help_page_id":"b"}]})",
         "duplicate field `help_id` at line 1 column 52"},
        {R"({"methods":[{"name":"a"}]})", "missing field `code` at line 1 column 24"},
        {R"({"methods":[{"code":"X","params":[{"name":"k","required_when":{"param":"m"}}]}]})",
         "missing field `equals` at line 1 column 75"},
        {R"({"methods":[{"code":"X","summary":null}]})",
         "invalid type: unit value, expected a string at line 1 column 38"},
        {R"({"methods":[{"code":"X","provisional":null}]})",
         "invalid type: unit value, expected a boolean at line 1 column 42"},
        {R"({"methods":[["X"]]})", "invalid type: sequence, expected struct Method at line 1 column 17"},
        {R"({"version":-1,"methods":[]})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {R"({"version":1.5,"methods":[]})", "invalid type: floating point `1.5`, expected u32 at line 1 column 14"},
        {R"({"version":4294967296,"methods":[]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
    };
    for (const auto& [text, error] : cases) {
        const auto read = read_registry_text(text);
        ASSERT_TRUE(!read) << text;
        const std::string& reason = read.error().message;
        // Compares only the end of the message, so the reader may put a prefix in front of it.
        EXPECT_TRUE(reason.ends_with(error)) << text << "\n  got: " << reason;
    }
}

TEST(MethodRegistry, TheFixtureRoundTripsWithItsExtras) {
    const auto read = read_registry_text(fixture_text());
    ASSERT_TRUE(read.has_value()) << read.error().message;
    const Registry& registry = *read;
    EXPECT_EQ(registry.version, 2u);
    ASSERT_EQ(registry.methods.size(), 5u);
    std::vector<std::string> codes;
    for (const auto& method : registry.methods) codes.push_back(method.code);
    // Compares the order too: methods must stay as the file lists them.
    EXPECT_EQ(codes, (std::vector<std::string>{"M-LR", "M-MA", "M-KG", "M-MP", "M-SRV"}));

    // Extras are treated differently by level: `schema` must be absent from the written registry,
    // while a method's own extras are written.
    const json::Value written = to_json(registry);
    EXPECT_FALSE(written.contains("schema"));
    const json::Value& lateral = written["methods"][0];
    EXPECT_EQ(lateral["name"], "Lateral-rate model (fixture)");
    EXPECT_EQ(lateral["help_id"], "method-m-lr");
    // This is the method's own `version`, an extra member, and has nothing to do with the
    // registry's version of 2 checked above.
    EXPECT_EQ(json::dump(lateral["version"]), "3");
    std::vector<std::string> keys;
    for (const auto& [key, value] : lateral.items()) keys.push_back(key);
    // The thirteen fixed members come first in the writer's order, then the four extras sorted by
    // bytes. Comparing vectors makes a moved key fail as well as a lost one.
    const std::vector<std::string> expected_keys = {"code",
                                                    "name",
                                                    "summary",
                                                    "citation",
                                                    "required_inputs",
                                                    "params",
                                                    "has_threshold",
                                                    "provisional",
                                                    "characterized_requires",
                                                    "verification",
                                                    "validity",
                                                    "help_id",
                                                    "flux_convention",
                                                    "constant_policies",
                                                    "requires",
                                                    "version",
                                                    "x_brakel_order"};
    EXPECT_EQ(keys, expected_keys);
    // Sorting reaches into nested objects, while array elements keep their places, as the next
    // check shows with `2` still ahead of the object.
    EXPECT_EQ(json::dump(lateral["validity"]["source_table"]), R"({"a":{"b":3,"y":2},"z":1})");
    EXPECT_EQ(json::dump(lateral["required_inputs"][3]["source_note"]), R"({"alpha":[2,{"a":0,"b":1}],"zeta":1})");

    // What the writer gives reads back and writes the same text again.
    const std::string text = json::dump(written);
    // The comparison is with the first written text, not the fixture, since writing sorts extras
    // and fills in defaults.
    const auto again = read_registry_text(text);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(json::dump(to_json(again.value())), text);
}

// Damaged copies of the fixture: flipped bytes, cuts, repeated slices and deep nesting. The reader answers
// a registry or a fault with its place, and `spec_from_method` of whatever did read never throws.
TEST(MethodRegistry, DamagedTextNeverBreaksTheReader) {
    const std::string original = fixture_text();
    // A fixed seed repeats the same damage on each run of a build. Another standard library may
    // draw different numbers, because the distribution's algorithm is not standardised.
    std::mt19937 random(20261216);
    // Gives 0 to `bound - 1`. The bound must be at least 1, since at zero the unsigned subtraction
    // wraps to the largest value.
    const auto below = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    // Built once and passed by address to each `spec_from_method` call, so it must outlive the
    // loop.
    const auto fields = tavix_eb::fields::builtin_registry();
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        // Each round damages a fresh copy, so damage doesn't pile up; the four kinds get 750
        // rounds each.
        std::string text = original;
        switch (round % 4) {
            case 0:
                for (int flips = 1 + static_cast<int>(below(4)); flips > 0; --flips) {
                    // The new byte may equal the old one, and two flips may hit the same place, so
                    // a round can leave the text unchanged.
                    text[below(text.size())] = static_cast<char>(below(256));
                }
                break;
            case 1:
                // The new length is below the old one, so at least one byte goes, and the text may
                // end up empty.
                text.resize(below(text.size()));
                break;
            case 2: {
                const std::size_t from = below(text.size());
                // `substr` makes its own copy before the insert and stops at the end of the text,
                // so a slice taken near the end is merely shorter than the 0 to 199 bytes drawn.
                text.insert(below(text.size()), text.substr(from, below(200)));
                break;
            }
            default:
                // Inserts 200 to 399 opening brackets: round 3 uses `[`, round 7 uses `{`, and so
                // on in turn.
                text.insert(below(text.size()), std::string(200 + below(200), round % 8 == 3 ? '[' : '{'));
                break;
        }
        const auto got = read_registry_text(text);
        if (!got) {
            // Whatever the damage, a refusal must carry a position.
            EXPECT_NE(got.error().message.find(" at line "), std::string::npos) << got.error().message;
            continue;
        }
        ++read;
        for (const auto& method : got->methods) {
            EXPECT_NO_THROW(tavix_eb::readiness::spec_from_method(to_json(method), &fields));
        }
    }
    // Without at least one successful read, the `spec_from_method` check would pass without ever
    // having run.
    EXPECT_GT(read, 0);
}

}  // namespace

/*
 * Pins down, word for word, which measured values a batch accepts and how measured values and
 * batch propellants pass through JSON. The acceptance test hands built values straight to
 * check_measured. The JSON tests mostly send text through read_document with one of the readers,
 * then take either the error message or a dump of what was read, so one table of strings can hold
 * successes and failures together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "app/batches/batch_propellant.hpp"
#include "app/batches/measured.hpp"

namespace {

using namespace ombrel_lib::exchange;
namespace json = tavix_core::json;
using tavix_eb::provenance::SourceKind;

// The defaults give a value that passes at 1700, so a case spoils only the parts it names.
Measured density(double value, std::string unit = "kg/m3", std::string provenance = "measured") {
    return Measured{value, std::move(unit), std::move(provenance), {}};
}

// The key is examined first, and the unit before the provenance. The second row is wrong in key,
// number, unit and provenance and still hears only about mu_gas; the third has both g/cm3 and
// "estimated" and hears about the unit. Zero is also far from any propellant density, yet it gets
// the text about numbers above zero, so that step comes before the range.
TEST(CheckMeasured, TheFirstFailingStepDecidesTheText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string below_zero = "The measured rho_p must be a number above zero.";
    // Infinity is refused like NaN, so the number must be finite as well as positive. The range
    // messages write numbers without an exponent: 1e21 appears with all its zeros and 1e-7 as
    // 0.0000001. 499.99999999999994 is the nearest double below 500, which tests the lower limit
    // as tightly as a double can.
    const struct {
        std::string key;
        Measured value;
        std::string text;
    } cases[] = {
        {"mu_gas", density(1700), "A batch cannot carry a measured mu_gas."},
        {"mu_gas", density(nan, "g/cm3", "estimated"), "A batch cannot carry a measured mu_gas."},
        {"rho_p", density(1.7, "g/cm3", "estimated"), "A batch's rho_p is in kg/m3, not g/cm3."},
        {"rho_p", density(1700, "kg/m3", "estimated"), "A batch carries only values measured on it."},
        {"rho_p", density(0), below_zero},
        {"rho_p", density(-0.0), below_zero},
        {"rho_p", density(-1), below_zero},
        {"rho_p", density(nan), below_zero},
        {"rho_p", density(std::numeric_limits<double>::infinity()), below_zero},
        {"rho_p", density(1.7),
         "1.7 kg/m3 is not a propellant density. On the Batch log it is entered in g/cm3, for example 1.70."},
        {"rho_p", density(4500),
         "4500 kg/m3 is not a propellant density. On the Batch log it is entered in g/cm3, for example 1.70."},
        {"rho_p", density(499.99999999999994),
         "499.99999999999994 kg/m3 is not a propellant density. On the Batch "
         "log it is entered in g/cm3, for example 1.70."},
        {"rho_p", density(1e21),
         "1000000000000000000000 kg/m3 is not a propellant density. On the Batch log it is "
         "entered in g/cm3, for example 1.70."},
        {"rho_p", density(1e-7),
         "0.0000001 kg/m3 is not a propellant density. On the Batch log it is entered in "
         "g/cm3, for example 1.70."},
    };
    for (const auto& [key, value, text] : cases) {
        const auto checked = check_measured(key, value);
        // An accepted value has to end the test here, because error() below is only there for a
        // refusal.
        ASSERT_FALSE(checked) << key << " " << value.value;
        EXPECT_EQ(checked.error().message, text) << key << " " << value.value;
    }
    // 500 passes while its lower neighbour was refused above, so the lower limit is inclusive.
    for (const double passes : {500.0, 1700.0, 4000.0}) EXPECT_TRUE(check_measured("rho_p", density(passes)));
    Measured cited = density(1700);
    cited.source = {SourceKind::Fixture, "anything", "at all"};
    EXPECT_TRUE(check_measured("rho_p", cited)) << "the source is not examined";
}

// Returns the error message or the value written out again, so a caller compares one string
// whichever way the reading went.
std::string read_measured_text(const std::string& text) {
    auto read = json::read_document(text, read_measured);
    if (!read) return read.error().message;
    return json::dump(to_json(*read));
}

// The source may be left out, in both the object and the array form, and is then written as kind
// "user" with an empty ref. A note appears in the output only if one was read.
TEST(MeasuredJson, ReadsObjectsAndArraysAndWritesTheUsersSourceWithoutANote) {
    const std::string user =
        R"({"value":1700.0,"unit":"kg/m3","provenance":"measured","source":{"kind":"user","ref":""}})";
    // Columns count from 1 and point at the last character consumed. In the repeated-field row the
    // second "value" fills columns 17 to 23, so the error is at 23, before its number is read.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"value": 1700, "unit": "kg/m3", "provenance": "measured"})", user},
        {R"([1700, "kg/m3", "measured"])", user},
        {R"({"provenance": "measured", "unit": "kg/m3", "value": 1700, "other": [1]})", user},
        {R"([1.75e3, "kg/m3", "measured", {"kind": "test", "ref": "T-1", "note": "pycnometer"}])",
         R"({"value":1750.0,"unit":"kg/m3","provenance":"measured","source":{"kind":"test","ref":"T-1","note":"pycnometer"}})"},
        {R"([1700, "kg/m3"])", "invalid length 2, expected struct Measured with 4 elements at line 1 column 15"},
        {R"([1700, "kg/m3", "measured", {"kind": "user"}, 5])",
         "invalid length 5, expected fewer elements in array at line 1 column 48"},
        {R"({"value": 1700, "unit": "kg/m3"})", "missing field `provenance` at line 1 column 32"},
        {R"({"value": 1700, "value": 1, "unit": "kg/m3", "provenance": "measured"})",
         "duplicate field `value` at line 1 column 23"},
        {R"({"value": "1700", "unit": "kg/m3", "provenance": "measured"})",
         "invalid type: string \"1700\", expected f64 at line 1 column 16"},
        {R"("rho_p")", "invalid type: string \"rho_p\", expected struct Measured at line 1 column 7"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_measured_text(text), expected) << text;
}

// A repeated key in the map is no error, unlike a repeated field inside one value: "z" is read as
// 1 and then as 3, and 3 stays.
TEST(MeasuredJson, AMapIsWrittenInKeyOrderAndKeepsTheLaterOfARepeatedKey) {
    auto read = json::read_document(
        R"({"z": [1, "kg/m3", "measured"], "a": [2, "kg/m3", "measured"], "z": [3, "kg/m3", "measured"]})",
        read_measured_values);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    const auto written = json::dump(to_json(*read));
    // Position 0 means the text begins with "a", although "z" came first in the input.
    EXPECT_EQ(written.find(R"({"a":{"value":2.0,)"), 0u) << written;
    EXPECT_NE(written.find(R"("z":{"value":3.0,)"), std::string::npos) << written;
    EXPECT_EQ(json::dump(to_json(MeasuredValues{})), "{}");
    // Called on a value instead of a document, the reader has no line and column to add to its
    // message.
    EXPECT_EQ(read_measured_values(json::Value::array()).error().message, "invalid type: sequence, expected a map");
}

TEST(BatchPropellantJson, ReadsAllThreeMembersByKeyOrPosition) {
    const auto read = [](const std::string& text) -> std::string {
        auto got = json::read_document(text, read_batch_propellant);
        if (!got) return got.error().message;
        return json::dump(to_json(*got));
    };
    // All three members are required, so two elements are too few here. A revision of 2.5 is the
    // wrong type, while -1 is an integer outside u32 and gets a different text.
    const std::pair<std::string, std::string> cases[] = {
        {R"(["vmp_x", 3, "Blue"])", R"({"id":"vmp_x","revision":3,"name":"Blue"})"},
        {R"({"name": "Blue", "revision": 3, "id": "vmp_x", "more": 1})",
         R"({"id":"vmp_x","revision":3,"name":"Blue"})"},
        {R"({"id": "vmp_x", "revision": 3})", "missing field `name` at line 1 column 30"},
        {R"(["vmp_x", 2.5, "Blue"])", "invalid type: floating point `2.5`, expected u32 at line 1 column 13"},
        {R"(["vmp_x", -1, "Blue"])", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {R"(["vmp_x", 3])", "invalid length 2, expected struct BatchPropellant with 3 elements at line 1 column 12"},
        {R"(["vmp_x", 3, "Blue", 4])", "invalid length 4, expected fewer elements in array at line 1 column 23"},
        {R"({"id": "a", "id": "b", "revision": 1, "name": ""})", "duplicate field `id` at line 1 column 16"},
        {"7", "invalid type: integer `7`, expected struct BatchPropellant at line 1 column 1"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

}  // namespace

/*
 * Checks both directions of the exchange with openMotor. In the first half, firing turns the YAML
 * text of a motor file into sizes in inches for the burn rate page, or refuses it with a message.
 * In the second half a Propellant is validated, rendered as YAML lines and merged into the text of
 * openMotor's propellant library, and names reads the library back. The merge works on lines of
 * text, so these tests compare whole files to show what changed and what stayed. Small builders
 * produce the YAML, letting a case alter one detail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "app/siblings/openmotor.hpp"

namespace {

using ombrel_lib::openmotor::firing;
using ombrel_lib::openmotor::import_label;
using ombrel_lib::openmotor::OpenMotorImport;

// A grain as openMotor writes it: its properties as one flow mapping.
std::string bates(const std::string& core, const std::string& diameter, const std::string& length,
                  const std::string& ends = "Neither") {
    // Sizes are in metres and are passed as text, so a case controls the exact digits or can put
    // words where a number belongs.
    return "  - properties: {coreDiameter: " + core + ", diameter: " + diameter + ", inhibitedEnds: " + ends +
           ", length: " + length + "}\n    type: BATES\n";
}

// An end burner has no core diameter and no inhibitedEnds entry.
std::string end_burner(const std::string& diameter, const std::string& length) {
    return "  - properties: {diameter: " + diameter + ", length: " + length + "}\n    type: End Burner\n";
}

// A motor file in openMotor's shape around the given grain lines.
std::string motor(const std::string& grains, const std::string& throat = "0.0127") {
    // The grain text goes in verbatim and must bring its own indentation. With empty text
    // "grains:" is left without a value, which is refused differently from an empty list. The
    // Python tags at the end belong to openMotor's own format, and firing has to pass over them.
    return "data:\n"
           "  config: {ambPressure: 101324.99999999999, burnoutThrustThres: 0.1, maxMassFlux: 1406.4697609001405}\n"
           "  grains:\n" +
           grains + "  nozzle: {convAngle: 35.0, divAngle: 12.0, efficiency: 0.85, exit: 0.03, throat: " + throat +
           ", throatLength: 0}\n"
           "  propellant:\n"
           "    density: 1841.0\n"
           "    name: KNSB\n"
           "    tabs:\n"
           "    - {a: 8.87544e-05, k: 1.1361, m: 39.9, maxPressure: 10300000.0, minPressure: 0.0, n: 0.319, t: "
           "1520.0}\n"
           "type: !!python/object/apply:uilib.fileIO.fileTypes\n"
           "- 3\n"
           "version: !!python/tuple\n"
           "- 0\n"
           "- 5\n"
           "- 0\n";
}

const std::string FOUR_BATES = bates("0.0254", "0.0762", "0.1524") + bates("0.0254", "0.0762", "0.1524") +
                               bates("0.0254", "0.0762", "0.1524") + bates("0.0254", "0.0762", "0.1524");

// ASSERT macros work only in functions returning void, so a refusal is recorded with ADD_FAILURE
// and an empty import is returned, which avoids dereferencing an error.
OpenMotorImport taken(const std::string& text) {
    auto answer = firing(text);
    if (!answer) {
        ADD_FAILURE() << answer.error().message;
        return {};
    }
    return *answer;
}

TEST(OpenMotorFiring, FourBatesGrainsGiveOneGrainsSizesInInchesAndTheirCount) {
    const auto motor_file = taken(motor(FOUR_BATES));
    EXPECT_DOUBLE_EQ(motor_file.od_in, 3);
    EXPECT_DOUBLE_EQ(motor_file.core_in, 1);
    EXPECT_DOUBLE_EQ(motor_file.length_in, 6);
    EXPECT_EQ(motor_file.count, 4.0);
    EXPECT_DOUBLE_EQ(motor_file.throat_in, 0.5);
    EXPECT_FALSE(motor_file.end_burner);
    EXPECT_EQ(motor_file.propellant, "KNSB");
    // firing sees only the file's text, so it leaves the label empty; import_label makes one from
    // the path.
    EXPECT_EQ(motor_file.label, "");
}

// The lengths 0.0254, 0.0508 and 0.0762 add up to 0.1524 m, or 6 inches, and the stack counts as
// one grain. Unlike BATES grains, end burners may therefore differ in length, though not in
// diameter.
TEST(OpenMotorFiring, EndBurnersGiveOneStackOfTheirSummedLengthWithoutACore) {
    const auto motor_file =
        taken(motor(end_burner("0.0508", "0.0254") + end_burner("0.0508", "0.0508") + end_burner("0.0508", "0.0762")));
    EXPECT_TRUE(motor_file.end_burner);
    EXPECT_DOUBLE_EQ(motor_file.od_in, 2);
    EXPECT_EQ(motor_file.core_in, 0);
    EXPECT_DOUBLE_EQ(motor_file.length_in, 6);
    EXPECT_EQ(motor_file.count, 1.0);
}

TEST(OpenMotorFiring, ReadsPlainNumbersAndTaggedNodesAndPassesOverOtherKeys) {
    // Block-style properties, an integer size, a tagged throat and no propellant at all.
    const std::string text =
        "data:\n  grains:\n  - properties:\n      coreDiameter: 0.0254\n      diameter: !!float 0.0762\n"
        "      inhibitedEnds: 3\n      length: 1\n    type: BATES\n  nozzle:\n    throat: !!float 0.0127\n"
        "    throatLength: 0\nversion: !!python/tuple [0, 5, 0]\n";
    // The integer length 1 is taken as one metre, and the !!float tags do not hide the numbers
    // behind them. An inhibitedEnds of 3 does not lead to a refusal, and a motor without a
    // propellant gives an empty name.
    const auto motor_file = taken(text);
    EXPECT_DOUBLE_EQ(motor_file.length_in, 1 / 0.0254);
    EXPECT_DOUBLE_EQ(motor_file.throat_in, 0.5);
    EXPECT_EQ(motor_file.propellant, "");
}

TEST(OpenMotorFiring, RefusesMotorsThatAreNoBurnRateFiring) {
    const std::string not_a_motor = "This is not an openMotor motor file.";
    const std::string mixed = "The motor mixes BATES grains and end burners. The burn rate page needs one kind.";
    const std::string sizes =
        "The motor's grains are not all the same size. The burn rate page needs identical grains.";
    const std::string finocyl =
        "  - properties: {coreDiameter: 0.0254, diameter: 0.0762, finLength: 0.01, finWidth: 0.003, length: 0.1524,"
        " numFins: 4}\n    type: Finocyl\n";
    // Without a type the grain is reported as "unknown", even though its sizes would fit a BATES
    // grain.
    const std::string untyped = "  - properties: {coreDiameter: 0.0254, diameter: 0.0762, length: 0.1524}\n";
    const std::string quoted_type = "  - properties: {diameter: 0.05, length: 0.1}\n    type: '12'\n";
    // The kind of grain is settled before sizes are compared: BATES with an end burner gives the
    // mixed text, not the one about sizes. A quoted throat is text to YAML and is not converted to
    // a number. "grains: []" has a message of its own, while a missing value is treated as no
    // motor file.
    const struct {
        std::string name;
        std::string text;
        std::string refusal;
    } cases[] = {
        {"a Finocyl", motor(finocyl),
         "The motor has a Finocyl grain. Only BATES grains and end burners can be used for burn rate firings."},
        {"no type", motor(untyped),
         "The motor has a unknown grain. Only BATES grains and end burners can be used for burn rate firings."},
        {"a type written as quoted digits", motor(quoted_type),
         "The motor has a 12 grain. Only BATES grains and end burners can be used for burn rate firings."},
        {"BATES then End Burner", motor(bates("0.0254", "0.0762", "0.1524") + end_burner("0.0762", "0.1")), mixed},
        {"a core 1e-5 apart", motor(bates("0.0254", "0.0762", "0.1524") + bates("0.02540025", "0.0762", "0.1524")),
         sizes},
        {"a length 1e-5 apart", motor(bates("0.0254", "0.0762", "0.1524") + bates("0.0254", "0.0762", "0.1524015")),
         sizes},
        {"end burners of two diameters", motor(end_burner("0.05", "0.1") + end_burner("0.0500005", "0.1")),
         "The motor's end burner grains are not all the same diameter."},
        {"inhibited ends", motor(bates("0.0254", "0.0762", "0.1524", "Both")),
         "The motor has grains with inhibited ends. The burn rate page assumes both ends burn."},
        {"no grains", motor("") + "", not_a_motor},
        {"an empty grain list", "data:\n  grains: []\n  nozzle: {throat: 0.0127}\n", "The motor has no grains."},
        {"a quoted throat", motor(FOUR_BATES, "'0.0127'"), not_a_motor},
        {"no throat", "data:\n  grains:\n" + FOUR_BATES + "  nozzle: {exit: 0.03}\n", not_a_motor},
        {"a grain without properties", motor("  - type: BATES\n"), not_a_motor},
        {"a length given as text", motor(bates("0.0254", "0.0762", "six inches")), not_a_motor},
        {"garbage", "\x01\x02 ]]] : : {", not_a_motor},
        {"an empty file", "", not_a_motor},
        {"a bare list", "- 1\n- 2\n", not_a_motor},
    };
    for (const auto& one : cases) {
        const auto answer = firing(one.text);
        // Stops at the first motor that is accepted, since there would be no error to read from
        // it.
        ASSERT_FALSE(answer) << one.name;
        EXPECT_EQ(answer.error().message, one.refusal) << one.name;
    }
}

// The second grain differs by about one part in ten million and is accepted; the refusals above
// differ by about one in a hundred thousand. The tolerance lies between the two, which leaves room
// for sizes that went through a unit conversion.
TEST(OpenMotorFiring, SizesOneInTenMillionApartCountAsOneSize) {
    const auto motor_file =
        taken(motor(bates("0.0254", "0.0762", "0.1524") + bates("0.0254000025", "0.07620000762", "0.1524000152")));
    EXPECT_EQ(motor_file.count, 2.0);
    // The size reported is the first grain's. An average of the two cores would be about
    // 1.00000005 and would fail this comparison.
    EXPECT_DOUBLE_EQ(motor_file.core_in, 1);
    EXPECT_EQ(taken(motor(end_burner("0.05", "0.1") + end_burner("0.050000005", "0.1"))).count, 1.0);
}

TEST(OpenMotorFiring, HostileFilesAreNotMotorsAndNeverCrash) {
    // Each of the 25 levels from b to z refers eight times to the level below it, starting from
    // ten items. The text is only about a kilobyte, but writing out z in full would take 10 * 8^25
    // items, so a reader that copies aliases would run out of memory.
    std::string alias_bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char level = 'b'; level <= 'z'; ++level) {
        const std::string below(1, static_cast<char>(level - 1));
        alias_bomb += std::string(1, level) + ": &" + level + " [*" + below + ", *" + below + ", *" + below + ", *" +
                      below + ", *" + below + ", *" + below + ", *" + below + ", *" + below + "]\n";
    }
    // The long runs of open brackets would exhaust the stack of a reader that recurses without a
    // limit. The Python tags ask a Python loader to call or look up a function; here they must
    // lead to the ordinary refusal.
    const std::vector<std::string> files = {
        std::string(100000, '['),
        std::string(100000, '{'),
        alias_bomb,
        alias_bomb + "data: {grains: *z, nozzle: {throat: *z}}\n",
        "!!python/object/apply:os.system [\"touch /tmp/ombrel-owned\"]\n",
        "data: !!python/object/apply:subprocess.check_output [[ls]]\n",
        "data: {grains: !!python/name:os.system , nozzle: {throat: 0.01}}\n",
        "data: {grains: [*undefined], nozzle: {throat: 0.01}}\n",
    };
    for (const auto& text : files) {
        const auto answer = firing(text);
        ASSERT_FALSE(answer) << text.substr(0, 80);
        // Only the first 80 characters are shown on failure, because some of these texts are
        // 100,000 characters long.
        EXPECT_EQ(answer.error().message, "This is not an openMotor motor file.") << text.substr(0, 80);
    }
}

// Only the last extension goes, and a name that is nothing but ".ric" stays whole. A path ending
// in a slash has no file name. The byte 0xff is not valid UTF-8 and becomes U+FFFD, the three
// bytes ef bf bd.
TEST(OpenMotorFiring, LabelIsTheFileNameWithoutItsLastExtension) {
    EXPECT_EQ(import_label("/home/u/test motor.final.ric"), "test motor.final");
    EXPECT_EQ(import_label("/home/u/.ric"), ".ric");
    EXPECT_EQ(import_label("/home/u/motor"), "motor");
    EXPECT_EQ(import_label("/home/u/"), "");
    EXPECT_EQ(import_label("/home/u/m\xff.ric"), "m\xef\xbf\xbd");
}

}  // namespace

namespace {

using ombrel_lib::openmotor::float_text;
using ombrel_lib::openmotor::merge;
using ombrel_lib::openmotor::Merged;
using ombrel_lib::openmotor::names;
using ombrel_lib::openmotor::Propellant;

// Reading names and merging share this refusal, so the tests for both compare against it.
const std::string LIBRARY_FORMAT =
    "openMotor's propellant library is not in the expected format, so it was left untouched.";

// PyYAML takes a number as a float only if it has a decimal point, and an exponent must carry a
// sign. 1e16 is therefore written 1.0e+16, since "1e16" would come back as text, and 1750 gets
// ".0" so that it does not come back as an integer. Exponents start at 1e16 and below 1e-4:
// 9999999999999998 and 0.0001 are still written plainly.
TEST(OpenMotorFloat, AlwaysReadsBackAsAYamlFloat) {
    const struct {
        double value;
        std::string text;
    } cases[] = {{1750.0, "1750.0"},
                 {0, "0.0"},
                 {1e-5, "1.0e-5"},
                 {2.5e-7, "2.5e-7"},
                 {1e16, "1.0e+16"},
                 {-0.1, "-0.1"},
                 {1e-4, "0.0001"},
                 {0.35, "0.35"},
                 {3.5e-5, "3.5e-5"},
                 {1.2345e20, "1.2345e+20"},
                 {9999999999999998, "9999999999999998.0"},
                 {1520.25, "1520.25"},
                 {8.87544e-05, "8.87544e-5"}};
    for (const auto& one : cases) EXPECT_EQ(float_text(one.value), one.text) << one.value;
}

// A recipe openMotor would accept. Tests change single values of a fresh copy, so a refusal can be
// traced to that change.
Propellant knsb() {
    Propellant propellant;
    propellant.name = "KNSB";
    propellant.density_g_cc = 1.75;
    propellant.a = 0.0665;
    propellant.n = 0.319;
    propellant.gamma = 1.1369;
    propellant.chamber_t_k = 1600;
    propellant.molar_mass = 39.9;
    propellant.min_pressure_psi = 0;
    propellant.max_pressure_psi = 1500;
    return propellant;
}

// The a in in/s at psi whose a_SI, with n = 0, is exactly `a_si`.
double a_giving(double a_si) {
    // The division is rounded, so its result may miss by a step or so. The first loop moves up
    // until the product is no longer too small, the second moves down until it is no longer too
    // large. The check after them confirms that the product is exact, because a product just below
    // 1e-8 would land on the wrong side of the limit.
    double a = a_si / 0.0254;
    while (a * 0.0254 < a_si) a = std::nextafter(a, 1e300);
    while (a * 0.0254 > a_si) a = std::nextafter(a, 0.0);
    EXPECT_EQ(a * 0.0254, a_si);
    return a;
}

TEST(OpenMotorPropellant, RefusesWhatOpenMotorCannotTakeAtItsBoundaries) {
    const double pa = 6894.757293168;
    const struct {
        std::string name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(Propellant&);
        std::string refusal;
    } cases[] = {
        {"blank name", [](Propellant& p) { p.name = " \t"; },
         "Give the recipe a name on the Formulation page first; openMotor lists propellants by name."},
        {"line feed", [](Propellant& p) { p.name = "KNSB\n"; }, "The recipe name must be a single line."},
        {"carriage return", [](Propellant& p) { p.name = "KN\rSB"; }, "The recipe name must be a single line."},
        {"U+0001", [](Propellant& p) { p.name = "KN\x01SB"; },
         "The recipe name contains a character openMotor cannot read."},
        {"NEL", [](Propellant& p) { p.name = "KN\u0085SB"; },
         "The recipe name contains a character openMotor cannot read."},
        {"U+2028", [](Propellant& p) { p.name = "KN\u2028SB"; },
         "The recipe name contains a character openMotor cannot read."},
        {"U+FFFF", [](Propellant& p) { p.name = "KN\uffffSB"; },
         "The recipe name contains a character openMotor cannot read."},
        {"DEL", [](Propellant& p) { p.name = "KN\x7fSB"; },
         "The recipe name contains a character openMotor cannot read."},
        {"no density", [](Propellant& p) { p.density_g_cc = 0; }, "The recipe has no density, which openMotor needs."},
        {"no a", [](Propellant& p) { p.a = 0; }, "openMotor needs a burn rate. Fit one on the Burn Rate page first."},
        {"n 0.99", [](Propellant& p) { p.n = 0.99; }, "openMotor accepts a burn rate exponent between -0.99 and 0.99."},
        {"n -0.99", [](Propellant& p) { p.n = -0.99; },
         "openMotor accepts a burn rate exponent between -0.99 and 0.99."},
        {"gamma 1", [](Propellant& p) { p.gamma = 1; }, "The ratio of specific heats must be above 1."},
        {"T 1", [](Propellant& p) { p.chamber_t_k = 1; },
         "The recipe has no usable chamber temperature or molar mass. Solve it on the Formulation page first."},
        {"M 100", [](Propellant& p) { p.molar_mass = 100; },
         "openMotor accepts an exhaust molar mass below 100 g/mol."},
        {"equal pressures", [](Propellant& p) { p.min_pressure_psi = p.max_pressure_psi; },
         "The burn rate needs a pressure range, lowest below highest."},
        {"negative pressure", [](Propellant& p) { p.min_pressure_psi = -1; },
         "The burn rate needs a pressure range, lowest below highest."},
        {"a_SI below 1e-8", [](Propellant& p) { p.a = 1e-9; },
         "The burn rate coefficient is outside the range openMotor accepts."},
        {"0 to 1e9 Pa", [](Propellant& p) { p.max_pressure_psi = 1e9 / 6894.757293168; },
         "The highest pressure is above the 70 MPa openMotor accepts."},
        {"k above 10", [](Propellant& p) { p.gamma = 10.5; },
         "openMotor would ignore the ratio of specific heats sent: it is outside the range openMotor accepts."},
        {"t above 10,000 K", [](Propellant& p) { p.chamber_t_k = 10001; },
         "openMotor would ignore the combustion temperature sent: it is outside the range openMotor accepts."},
        {"density below 1 kg/m³", [](Propellant& p) { p.density_g_cc = 0.0009; },
         "openMotor would ignore the density sent: it is outside the range openMotor accepts."},
        {"density above 10,000 kg/m³", [](Propellant& p) { p.density_g_cc = 10.5; },
         "openMotor would ignore the density sent: it is outside the range openMotor accepts."},
        {"M below 1e-6", [](Propellant& p) { p.molar_mass = 1e-7; },
         "openMotor would ignore the molar mass sent: it is outside the range openMotor accepts."},
    };
    for (const auto& one : cases) {
        // A new copy for each row keeps one row's change out of the next.
        Propellant propellant = knsb();
        one.change(propellant);
        const auto checked = propellant.validate();
        // A recipe that wrongly passes shows up as "passed" in place of the expected refusal.
        EXPECT_EQ(checked ? "passed" : checked.error().message, one.refusal) << one.name;
    }
    // Values on or just inside a limit. The limits on a_SI and the highest pressure include the
    // limit itself, unlike those on n.
    const struct {
        std::string name;
        void (*change)(Propellant&);
    } passes[] = {
        {"n 0.98", [](Propellant& p) { p.n = 0.98; }},
        {"a_SI exactly 1e-8",
         [](Propellant& p) {
             // With n at 0 the pressure has no influence on the conversion, so a_SI is just a *
             // 0.0254 and can be set exactly.
             p.n = 0;
             p.a = a_giving(1e-8);
         }},
        {"a_SI exactly 2",
         [](Propellant& p) {
             p.n = 0;
             p.a = a_giving(2);
         }},
        {"7e7 Pa", [](Propellant& p) { p.max_pressure_psi = 7e7 / 6894.757293168; }},
        {"a tab in the name", [](Propellant& p) { p.name = "KN\tSB"; }},
    };
    for (const auto& one : passes) {
        Propellant propellant = knsb();
        one.change(propellant);
        EXPECT_TRUE(propellant.validate()) << one.name;
    }
    // Converting 7e7 Pa to psi and back loses nothing, so the pressure row above tests the limit
    // itself and not a neighbouring double.
    EXPECT_EQ(7e7 / pa * pa, 7e7);
}

// PyYAML's block style as openMotor saves its library, keys sorted.
const std::string BLOCK_LIBRARY =
    "data:\n"
    "- density: 1841.0\n"
    "  name: KNSB\n"
    "  tabs:\n"
    "  - a: 8.87544e-05\n"
    "    k: 1.1361\n"
    "    m: 39.9\n"
    "    maxPressure: 10300000.0\n"
    "    minPressure: 0.0\n"
    "    n: 0.319\n"
    "    t: 1520.0\n"
    "- density: 1889.0\n"
    "  name: Blue Streak\n"
    "  tabs:\n"
    "  - a: 3.5e-05\n"
    "    k: 1.21\n"
    "    m: 23.67\n"
    "    maxPressure: 6895000.0\n"
    "    minPressure: 0.0\n"
    "    n: 0.45\n"
    "    t: 2800.0\n"
    "type: !!python/object/apply:uilib.fileIO.fileTypes\n"
    "- 2\n"
    "version: !!python/tuple\n"
    "- 0\n"
    "- 5\n"
    "- 0\n";

// Does for merge what taken does for firing: a refusal fails the test and gives an empty result.
Merged merged(std::string_view library, const Propellant& propellant) {
    auto answer = merge(library, propellant);
    if (!answer) {
        ADD_FAILURE() << answer.error().message;
        return {};
    }
    return *answer;
}

// Builds the expected entry from entry_lines itself, so the merge tests check where it lands and
// what surrounds it. Its wording is checked separately, by line index.
std::string entry_text(const Propellant& propellant, const std::string& ending) {
    std::string text;
    for (const auto& line : propellant.entry_lines()) text += line + ending;
    return text;
}

TEST(OpenMotorLibrary, NamesComeFromTheDataList) {
    EXPECT_EQ(names(BLOCK_LIBRARY).value(), (std::vector<std::string>{"KNSB", "Blue Streak"}));
    // An empty list is a valid library without names, whereas "data:" with no value is refused
    // below.
    EXPECT_EQ(names("data: []\nversion: !!python/tuple [0, 4, 0]\n").value().size(), 0u);
    // Names are text whatever they spell: PyYAML writes "1e5" unquoted and reads it back as text.
    EXPECT_EQ(names("data:\n- {name: 1e5}\n- {name: 12}\n- {name: '2024.1'}\n- {name: true}\n"
                    "- {name: \"P\\xE2te \\u20AC\\U0001F680\"}\n")
                  .value(),
              (std::vector<std::string>{"1e5", "12", "2024.1", "true", "P\u00e2te \u20ac\U0001F680"}));
    // A name must be present and be a single value: ~ and an empty value are null and a list is no
    // name, while true counted as text above. The last library differs from the accepted empty one
    // only in its version, 0.3.9 against 0.4.0.
    for (const std::string library :
         {"", "data:\n", "data: {name: x}\n", "data:\n- {density: 1}\n", "data:\n- {name: ~}\n", "data:\n- {name: }\n",
          "data:\n- {name: [a]}\n", "- a\n", "data: [\n", "data: []\nversion: !!python/tuple [0, 3, 9]\n"}) {
        EXPECT_EQ(names(library).error().message, LIBRARY_FORMAT) << library;
    }
}

// The escapes are PyYAML 6's own, from yaml.dump({'name': name}) with its default ASCII output.
TEST(OpenMotorLibrary, NamesOutsidePrintableAsciiAreWrittenWithPyYamlsEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"P\u00e2te \u00e0 sucre", "\"P\\xE2te \\xE0 sucre\""},
        {"\u20ac mix", "\"\\u20AC mix\""},
        {"\U0001F680 Rocket", "\"\\U0001F680 Rocket\""},
        {"Tab\there", "\"Tab\\there\""},
        // PyYAML writes "\\_" for the no-break space; "\\xA0" is the same character to every reader.
        {"nb\u00a0sp \"q\" \\", "\"nb\\xA0sp \\\"q\\\" \\\\\""},
    };
    for (const auto& [name, written] : cases) {
        Propellant propellant = knsb();
        // The added spaces must be gone both from the written line and from the name read back.
        propellant.name = " " + name + " ";
        EXPECT_EQ(propellant.entry_lines()[1], "  name: " + written) << name;
        const auto added = merged(BLOCK_LIBRARY, propellant);
        // Where char is signed, bytes of 0x80 and above are negative and fail c > 0; where it is
        // unsigned, they fail the upper bound.
        EXPECT_TRUE(std::all_of(added.text.begin(), added.text.end(), [](char c) { return c > 0 && c < 0x7F; }));
        // The name is not in the library yet, so its entry goes to the end of the list.
        EXPECT_EQ(names(added.text).value().back(), name);
    }
}

// openMotor writes the list it emptied in flow style; the first entry turns it into a block list.
TEST(OpenMotorLibrary, AnEmptiedLibraryTakesTheFirstEntry) {
    // The type is spelled differently here than in BLOCK_LIBRARY, and it has to come through the
    // merge unchanged.
    const std::string tail =
        "type: !!python/object/apply:builtins.getattr\n- !!python/name:uilib.fileIO.fileTypes ''\n"
        "- PROPELLANTS\nversion: !!python/tuple\n- 0\n- 6\n- 0\n";
    // Extra spaces around and inside the brackets still count as an empty list. The whole line
    // gives way to a bare "data:", since block items cannot follow "[]".
    for (const std::string head : {"data: []\n", "data:  [ ]  \n"}) {
        const auto added = merged(head + tail, knsb());
        EXPECT_FALSE(added.replaced);
        EXPECT_EQ(added.text, "data:\n" + entry_text(knsb(), "\n") + tail);
    }
}

TEST(OpenMotorLibrary, AddingAppendsTenLinesAndLeavesEveryOtherByte) {
    Propellant toms = knsb();
    toms.name = "  Tom's Mix ";
    const auto added = merged(BLOCK_LIBRARY, toms);
    EXPECT_FALSE(added.replaced);
    // The list ends where the top-level "type:" begins, and the new entry goes in just before it.
    const std::size_t end = BLOCK_LIBRARY.find("type:");
    EXPECT_EQ(added.text, BLOCK_LIBRARY.substr(0, end) + entry_text(toms, "\n") + BLOCK_LIBRARY.substr(end));
    // Inside single quotes YAML writes an apostrophe twice, and the spaces around the name are
    // dropped.
    EXPECT_EQ(toms.entry_lines()[1], "  name: 'Tom''s Mix'");
    EXPECT_EQ(toms.entry_lines()[0], "- density: 1750.0");
    EXPECT_EQ(toms.entry_lines()[7], "    minPressure: 0.0");
}

// Names match without regard to case, so "knsb" replaces "KNSB" and brings its own spelling. Only
// the first match is replaced: the second KNSB entry and the blank line after it stay as they
// were.
TEST(OpenMotorLibrary, ReplacingKeepsThePlaceOfTheFirstEntryOfThatName) {
    Propellant knsb_again = knsb();
    knsb_again.name = "knsb";
    const std::string twice = BLOCK_LIBRARY.substr(0, BLOCK_LIBRARY.find("type:")) +
                              "- {density: 1.0, name: KNSB, tabs: []}\n\n" +
                              BLOCK_LIBRARY.substr(BLOCK_LIBRARY.find("type:"));
    const auto replaced = merged(twice, knsb_again);
    EXPECT_TRUE(replaced.replaced);
    // Both texts are identical up to this entry, so an offset found in BLOCK_LIBRARY also holds in
    // twice.
    const std::size_t second = BLOCK_LIBRARY.find("- density: 1889.0");
    EXPECT_EQ(replaced.text, "data:\n" + entry_text(knsb_again, "\n") + twice.substr(second));
}

TEST(OpenMotorLibrary, LineEndingsFollowTheFilesFirstCrLf) {
    std::string crlf = BLOCK_LIBRARY;
    // Inserting the carriage return moves the line feed to at + 1, so the search resumes at at +
    // 2; an earlier start would find the same line feed again and never end.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
    Propellant fresh = knsb();
    fresh.name = "New";
    const auto added = merged(crlf, fresh);
    // The first line feed directly follows a carriage return, and the equal counts below extend
    // that to the rest of the text.
    EXPECT_EQ(added.text.find("\n"), added.text.find("\r\n") + 1);
    EXPECT_EQ(std::count(added.text.begin(), added.text.end(), '\n'),
              std::count(added.text.begin(), added.text.end(), '\r'));

    // Mixed endings come out as CRLF throughout; a missing final line ending is added.
    std::string mixed = BLOCK_LIBRARY;
    // Only the first line gets CRLF here, and that alone decides the ending for the whole output.
    mixed.insert(mixed.find('\n'), "\r");
    mixed.pop_back();
    Propellant blue = knsb();
    blue.name = "Blue Streak";
    const auto replaced = merged(mixed, blue);
    EXPECT_TRUE(replaced.text.ends_with("- 0\r\n"));
    EXPECT_EQ(std::count(replaced.text.begin(), replaced.text.end(), '\n'),
              std::count(replaced.text.begin(), replaced.text.end(), '\r'));
}

TEST(OpenMotorLibrary, LibrariesWhoseLinesAndYamlDisagreeAreRefused) {
    // The merge replaces and inserts whole lines, but the names come from the YAML reader. If the
    // two see different items, a new entry could land in the middle of another, so such a library
    // is refused instead of edited.
    const std::string refused[] = {
        // Indented items: the YAML reader finds a name, the line scan no item.
        "data:\n  - density: 1841.0\n    name: KNSB\n    tabs: []\n",
        // A comment in the first column ends the block while the list goes on.
        "data:\n- density: 1841.0\n  name: KNSB\n# mine\n- density: 1889.0\n  name: Blue\n",
        // An empty flow list with entries after it is no list openMotor wrote.
        "data: []\n- density: 1841.0\n  name: KNSB\n",
        "data:\n",
        "data:\n- density: 1841.0\n  name: KNSB\n" + std::string("version: !!python/tuple [0, 3, 0]\n"),
    };
    for (const auto& library : refused) {
        EXPECT_EQ(merge(library, knsb()).error().message, LIBRARY_FORMAT) << library;
    }
    // An older flow style with its items in the first column reads.
    const auto flow = merged(
        "data:\n- {density: 1841.0, name: KNSB, tabs: [{a: 8.87544e-05, k: 1.1361, m: 39.9,"
        " maxPressure: 10300000.0, minPressure: 0.0, n: 0.319, t: 1520.0}]}\n"
        "type: !!python/object/apply:uilib.fileIO.fileTypes [2]\nversion: !!python/tuple [0, 5, 0]\n",
        knsb());
    // The flow item sits on one line and is replaced as a whole by the block form. The name is
    // quoted even where YAML would not need it, so a name such as 1e5 stays text.
    EXPECT_TRUE(flow.replaced);
    EXPECT_TRUE(flow.text.starts_with("data:\n- density: 1750.0\n  name: 'KNSB'\n"));
}

}  // namespace

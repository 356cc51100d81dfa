/*
 * Pins the exact text that comes out when one propellant is put into a BurnSim XML list, along
 * with the steps beneath it: number rounding, escaping, validation, attribute lookup and the scan
 * for entries. Tests mostly start from the same sample propellant, change a field or two and
 * compare whole strings, so one changed byte in the output fails. Lists expected to be accepted go
 * through a helper that unwraps the result, while refusals are compared by their message.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/siblings/burnsim.hpp"

namespace {

using namespace ombrel_lib::burnsim;

// Both propellants() and merge() must give this message word for word when they refuse a list.
const std::string FORMAT = "BurnSim's propellant list is not in the expected format, so it was left untouched.";

// The density is turned from g/cc into lb/in3: 1.84768 / 27.6799 is about 0.066752, which the
// entry shows as 0.06675.
Propellant knsb() {
    Propellant propellant;
    propellant.name = "KNSB 65/35";
    propellant.cstar_ft_s = 2990.51;
    propellant.a = 0.0665;
    propellant.n = 0.319;
    propellant.density_lb_in3 = 1.84768 / 27.6799;
    // The solve's figure behind the 1.13685 it shows.
    propellant.gamma = 1.136852;
    propellant.molar_mass = 35.4139;
    propellant.notes = "From Ombrel.";
    return propellant;
}

// A refusal is recorded as a test failure and an empty Merged comes back, so the caller's
// comparisons still run instead of reading a result that is not there.
Merged merged(std::string_view list, const Propellant& propellant) {
    auto answer = merge(list, propellant);
    if (!answer) {
        ADD_FAILURE() << answer.error().message;
        return {};
    }
    return *answer;
}

// The second argument is the largest number of decimals, not a fixed one: 250.0 at 1 gives "250",
// while 2990.51 at 1 gives "2990.5". A tiny negative such as -0.00001 at 4 rounds to zero and must
// lose its sign too.
TEST(BurnSimNumber, RoundsThenDropsTrailingZeros) {
    const struct {
        double value;
        int decimals;
        std::string text;
    } cases[] = {{250.0, 1, "250"},      {0.0312, 6, "0.0312"},    {1.2, 4, "1.2"},    {0, 4, "0"},
                 {2990.51, 1, "2990.5"}, {0.066752, 5, "0.06675"}, {-0.00001, 4, "0"}, {12.34567, 3, "12.346"}};
    for (const auto& one : cases) EXPECT_EQ(number(one.value, one.decimals), one.text) << one.value;
}

// A line feed survives as &#10;, while the carriage return and the control character after it
// vanish.
TEST(BurnSimEscape, EscapesMarkupAndDropsWhatXmlCannotHold) {
    EXPECT_EQ(escape("A&B <x> \"q\" 'y'\n\r\x01"), "A&amp;B &lt;x&gt; &quot;q&quot; &apos;y&apos;&#10;");
    // The explicit length keeps the NUL after "a" from ending the string. At 11 it also takes in
    // the literal's closing NUL, so two NULs are dropped here; the tab is kept as it is.
    EXPECT_EQ(escape(std::string("a\0b\x08\x0b\x0c\x0e\x1f\tc", 11)), "ab\tc");
    // The first two sequences are U+FFFE and U+FFFF, which XML 1.0 does not allow. Their neighbour
    // U+FFFD and the accented letter are allowed and must pass through.
    EXPECT_EQ(escape("\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd caf\xc3\xa9"), "\xef\xbf\xbd caf\xc3\xa9");
}

// validate() reports the first check that fails. With c* and density both 0 the message is the one
// about c*, and a name made of blanks, the ideographic space included, counts as no name.
TEST(BurnSimPropellant, ChecksInOrder) {
    const struct {
        void (*change)(Propellant&);
        std::string refusal;
    } cases[] = {
        {[](Propellant& p) { p.name = " \t\u3000"; },
         "Give the recipe a name on the Formulation page first; BurnSim lists propellants by name."},
        {[](Propellant& p) {
             p.cstar_ft_s = 0;
             p.density_lb_in3 = 0;
         },
         "The recipe has no usable c*, which BurnSim needs."},
        {[](Propellant& p) { p.density_lb_in3 = 0; }, "The recipe has no usable density, which BurnSim needs."},
        {[](Propellant& p) { p.molar_mass = std::nan(""); },
         "The recipe has no usable molar mass, which BurnSim needs."},
        {[](Propellant& p) { p.gamma = 1; }, "The ratio of specific heats must be above 1."},
        {[](Propellant& p) { p.a = -0.01; }, "The burn rate coefficient and exponent are not valid numbers."},
        {[](Propellant& p) { p.n = INFINITY; }, "The burn rate coefficient and exponent are not valid numbers."},
    };
    // Each case starts from a fresh propellant, so an earlier change cannot cause a later refusal.
    for (const auto& one : cases) {
        Propellant propellant = knsb();
        one.change(propellant);
        const auto checked = propellant.validate();
        EXPECT_EQ(checked ? "passed" : checked.error().message, one.refusal);
    }
    // A coefficient and exponent of 0 are accepted: the pair stands for a recipe without a burn
    // rate fit, and merge() then leaves an existing A and N as they are.
    Propellant unfitted = knsb();
    unfitted.a = 0;
    unfitted.n = 0;
    EXPECT_TRUE(unfitted.validate());
}

// The name is trimmed but the notes are not. Their line feed becomes &#10; and the carriage return
// goes, which keeps the entry on one line.
TEST(BurnSimPropellant, EntryIsOneLineWithBurnSimsAttributes) {
    Propellant propellant = knsb();
    propellant.name = "  KNSB 65/35\n";
    propellant.notes = " two\nlines\r ";
    EXPECT_EQ(propellant.element(),
              "<Propellant Name=\"KNSB 65/35\" CStar=\"2990.5\" A=\"0.0665\" N=\"0.319\" Density=\"0.06675\" "
              "SpecificHeatRatio=\"1.1369\" MolarMass=\"35.414\"><Notes> two&#10;lines </Notes></Propellant>");
}

TEST(BurnSimAttribute, MatchesAttributeNamesOnlyNeverQuotedText) {
    const std::string tag = "<Propellant Name=\"Mix N=3 A='x'\" xN=\"1\" N = '0.4' A=\"0.05\">";
    // The span holds offsets into the tag, without the quotes and with the end exclusive.
    const auto value = [&](std::string_view name) {
        const auto span = attribute(tag, name);
        return span ? tag.substr(span->start, span->end - span->start) : std::string("(absent)");
    };
    EXPECT_EQ(value("N"), "0.4");
    EXPECT_EQ(value("A"), "0.05");
    EXPECT_EQ(value("Name"), "Mix N=3 A='x'");
    EXPECT_EQ(value("xN"), "1");
    EXPECT_EQ(value("MolarMass"), "(absent)");
    EXPECT_EQ(value("Propellant"), "(absent)");
    // A quote that never closes gives no value, rather than one running to the end of the text.
    EXPECT_EQ(attribute("<Propellant Name=\"open>", "Name").has_value(), false);
    // The unquoted value is stepped over. N stands at offset 23, followed by "=" and the quote, so
    // its value starts at 26.
    EXPECT_EQ(attribute("<Propellant Name=plain N=\"2\">", "N")->start, 26u);
}

TEST(BurnSimScan, FindsEntriesAndDecodesTheirNames) {
    // The ">" inside the quoted Note must not end the tag, and the blanks around "=" and the
    // single quotes must be accepted.
    const std::string list =
        "<?xml version=\"1.0\"?>\r\n<!-- <Propellant Name=\"in a comment\"/> is still seen -->\r\n<Propellants>\r\n"
        "  <Propellant  Name = 'A&amp;B &lt;x&gt;'  CStar=\"1\" Note=\"a > "
        "b\"><Notes>x</Notes><Other/></Propellant>\r\n"
        "  <Propellant Name=\"Self\" />\r\n  <PropellantX Name=\"not one\"/>\r\n</Propellants>\r\n";
    const auto found = propellants(list).value();
    // PropellantX is left out because the element name has to end after "Propellant".
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "in a comment");
    EXPECT_EQ(found[1].name, "A&B <x>");
    EXPECT_EQ(list.substr(found[1].start, 12), "<Propellant ");
    // tag_end is the offset of the closing ">", so the character before it is the last quote of
    // Note.
    EXPECT_EQ(list[found[1].tag_end - 1], '"');
    EXPECT_EQ(list.substr(found[1].tag_end, 8), "><Notes>");
    EXPECT_EQ(found[2].name, "Self");
}

TEST(BurnSimScan, ListsItCannotReadAreRefused) {
    // In turn: a tag that meets "<" before its end, a quote that never closes, and an entry
    // without its closing tag.
    const std::string refused[] = {
        "<Propellants><Propellant Name=\"x\" </Propellants>",
        "<Propellants><Propellant Name=\"x><Notes/></Propellant></Propellants>",
        "<Propellants><Propellant Name=\"x\"><Notes/></Propellants>",
    };
    for (const auto& list : refused) {
        EXPECT_EQ(propellants(list).error().message, FORMAT) << list;
        EXPECT_EQ(merge(list, knsb()).error().message, FORMAT) << list;
    }
    // The scan finds nothing in an empty text and calls that a success; merge() refuses the same
    // text below, since it needs a root to write into.
    EXPECT_TRUE(propellants("").value().empty());
    EXPECT_TRUE(propellants("<Propellant").value().empty());
    // A root whose name only begins like BurnSim's, and one that would take the entry inside a stray tag.
    for (const std::string list : {"", "<Propellants>", "<Propellants  ", "<Other/>", "<PropellantsX/>",
                                   "<Propellants a=\"1\" <Propellant Name=\"y\" />",
                                   "<<Propellantsl&amp; gold\" CStar 0.03\" <Propellant Nam anantzs />"}) {
        EXPECT_EQ(merge(list, knsb()).error().message, FORMAT) << list;
    }
}

// The entry goes directly before the closing root tag with no line break of its own. A
// self-closing root is opened up, and the "/>" inside its quoted attribute must not be taken for
// its end.
TEST(BurnSimMerge, AddsBeforeTheListsEndOrIntoAnEmptyRoot) {
    const std::string entry = knsb().element();
    const auto added = merged("<Propellants>\n  <Propellant Name=\"Other\"/>\n</Propellants>\n", knsb());
    EXPECT_FALSE(added.updated);
    EXPECT_EQ(added.text, "<Propellants>\n  <Propellant Name=\"Other\"/>\n" + entry + "</Propellants>\n");
    EXPECT_EQ(merged("<?xml version=\"1.0\"?>\n<Propellants a=\"/>\" \t/>\n", knsb()).text,
              "<?xml version=\"1.0\"?>\n<Propellants a=\"/>\">" + entry + "</Propellants>\n");
}

// Names match after trimming and without regard to case. The name, notes, unknown attributes and
// quote style stay, the missing MolarMass is added at the tag's end, and the second entry of that
// name is untouched.
TEST(BurnSimMerge, UpdatesOnlyTheNumbersOfTheFirstEntryOfThatName) {
    const std::string list =
        "<Propellants>\r\n  <Propellant Name=\" knsb 65/35 \" CStar='1' A=\"2\" N=\"3\" Density=\"4\" "
        "SpecificHeatRatio=\"5\" Extra=\"kept\"><Notes>mine</Notes><BurnRate Min=\"1\"/></Propellant>\r\n"
        "  <Propellant Name=\"KNSB 65/35\" CStar=\"9\"/>\r\n</Propellants>\r\n";
    const auto update = merged(list, knsb());
    EXPECT_TRUE(update.updated);
    EXPECT_EQ(
        update.text,
        "<Propellants>\r\n  <Propellant Name=\" knsb 65/35 \" CStar='2990.5' A=\"0.0665\" N=\"0.319\" "
        "Density=\"0.06675\" SpecificHeatRatio=\"1.1369\" Extra=\"kept\" MolarMass=\"35.414\"><Notes>mine</Notes>"
        "<BurnRate Min=\"1\"/></Propellant>\r\n  <Propellant Name=\"KNSB 65/35\" CStar=\"9\"/>\r\n</Propellants>\r\n");

    // A self-closing entry lacking attributes gets them before its "/>"; without a fit A and N stay.
    Propellant unfitted = knsb();
    unfitted.a = 0;
    unfitted.n = 0;
    EXPECT_EQ(
        merged("<Propellants><Propellant Name=\"KNSB 65/35\" A=\"0.02\" N=\"0.5\" /></Propellants>", unfitted).text,
        "<Propellants><Propellant Name=\"KNSB 65/35\" A=\"0.02\" N=\"0.5\" CStar=\"2990.5\" Density=\"0.06675\" "
        "SpecificHeatRatio=\"1.1369\" MolarMass=\"35.414\"/></Propellants>");
}

// The second merge has to decode the escaped name to find the entry, then change the real N from
// 0.319 to 0.5 without touching the "N=3" inside the name.
TEST(BurnSimMerge, ANameHoldingAnAttributeIsFoundAgainAndKeepsOneOfEach) {
    Propellant mix = knsb();
    mix.name = "Mix N=3 & <x>";
    const auto added = merged("<Propellants></Propellants>", mix);
    mix.n = 0.5;
    const auto updated = merged(added.text, mix);
    EXPECT_TRUE(updated.updated);
    EXPECT_EQ(updated.text,
              "<Propellants><Propellant Name=\"Mix N=3 &amp; &lt;x&gt;\" CStar=\"2990.5\" A=\"0.0665\" N=\"0.5\" "
              "Density=\"0.06675\" SpecificHeatRatio=\"1.1369\" MolarMass=\"35.414\"><Notes>From Ombrel.</Notes>"
              "</Propellant></Propellants>");
}

}  // namespace

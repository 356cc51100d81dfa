/*
 * Pins down how program links are taken apart, which ids are accepted and how times are written as
 * text. Each link case pairs an input with the exact parts expected or with nothing at all, so one
 * table covers both reading and refusal. The functions work on their arguments alone, and the
 * cases can stand in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/platform/links.hpp"

namespace {

using ombrel_lib::exchange::Link;
using ombrel_lib::exchange::parse_link;
using ombrel_lib::exchange::safe_id;
using ombrel_lib::exchange::utc_iso;

// An empty `link` means the text has to be refused; a `Link` with an empty last part is a good
// link without a usable field.
struct LinkCase {
    std::string text;
    std::optional<Link> link;
};

TEST(ParseLink, ReadsProgramLinksAndNothingElse) {
    // A hundred characters is the longest id accepted and 64 the longest field name; the cases
    // below try each limit and one character more.
    const std::string id_100(100, 'a');
    const std::string field_64(64, 'F');
    // The scheme ignores case, the rest does not, and empty path parts are skipped. A bad id
    // refuses the whole link, while a bad field is merely dropped. The first `field` decides even
    // when it is unusable: `rho-p` followed by `T_s` gives no field.
    const LinkCase cases[] = {
        {" \n ombrel://formulation/vmp_0123456789abcdef01234567\t\u2003",
         Link{"vmp_0123456789abcdef01234567", "formulation", {}}},
        {"OMBREL://formulation/abc", Link{"abc", "formulation", {}}},
        {"Ombrel://formulation/abc", Link{"abc", "formulation", {}}},
        {"ombrel://Formulation/abc", {}},
        {"ombrel:formulation/abc", {}},
        {"ombrel:/formulation/abc", {}},
        {"ombrel://formulation/abc/erosive?field=T_s", Link{"abc", "erosive", "T_s"}},
        {"ombrel://formulation/abc?field=T_s", Link{"abc", "formulation", "T_s"}},
        {"ombrel://formulation/abc/erosive/", Link{"abc", "erosive", {}}},
        {"ombrel:///formulation//abc", Link{"abc", "formulation", {}}},
        {"ombrel://formulation", {}},
        {"ombrel://formulation/abc/erosive/x", {}},
        {"ombrel://formulation/abc/other", {}},
        {"ombrel://formulation/abc/Erosive", {}},
        {"ombrel://formulation/abc#top", {}},
        {"ombrel://formulation/abc?field=T_s#top", Link{"abc", "formulation", "T_s"}},
        {"ombrel://formulation/a%20b", {}},
        {"ombrel://formulation/a b", {}},
        {"ombrel://formulation/" + id_100, Link{id_100, "formulation", {}}},
        {"ombrel://formulation/" + id_100 + "a", {}},
        {"ombrel://formulation/abc?x=1&field=rho_p&field=T_s", Link{"abc", "formulation", "rho_p"}},
        {"ombrel://formulation/abc?field=rho-p&field=T_s", Link{"abc", "formulation", {}}},
        {"ombrel://formulation/abc?Field=T_s", Link{"abc", "formulation", {}}},
        {"ombrel://formulation/abc?field", Link{"abc", "formulation", {}}},
        {"ombrel://formulation/abc?field=", Link{"abc", "formulation", {}}},
        {"ombrel://formulation/abc?field=a=b", Link{"abc", "formulation", {}}},
        {"ombrel://formulation/abc?field=" + field_64, Link{"abc", "formulation", field_64}},
        {"ombrel://formulation/abc?field=" + field_64 + "F", Link{"abc", "formulation", {}}},
        {"", {}},
        {"ombrel://", {}},
        {"ombrel:/\xc3\xa9"
         "formulation/abc",
         {}},
        {"https://formulation/abc", {}},
        {"file:///home/user/ombrel://formulation/abc", {}},
    };
    for (const auto& [text, link] : cases) EXPECT_EQ(parse_link(text), link) << text;
}

TEST(SafeId, AllowsLettersDigitsHyphenAndUnderscore) {
    EXPECT_TRUE(safe_id("A-z_9"));
    EXPECT_FALSE(safe_id(""));
    EXPECT_FALSE(safe_id("a b"));
    EXPECT_FALSE(safe_id("a.b"));
    EXPECT_FALSE(safe_id("\xc3\xa9"));
}

TEST(UtcIso, WritesWholeSecondsInUtc) {
    using namespace std::chrono;
    const auto at = [](sys_days day, seconds time) { return system_clock::time_point(day) + time; };
    // Fractions of a second are cut off, not rounded: 999 ms still gives second zero.
    EXPECT_EQ(utc_iso(at(1970y / 1 / 1, 0s) + 999ms), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_iso(at(2000y / 2 / 29, 23h + 59min + 59s)), "2000-02-29T23:59:59Z");
    EXPECT_EQ(utc_iso(at(2024y / 3 / 1, 0s)), "2024-03-01T00:00:00Z");
    EXPECT_EQ(utc_iso(at(2026y / 12 / 15, 5h + 44min + 44s)), "2026-12-15T05:44:44Z");
    // An hour before 1970 comes out as the epoch itself, so earlier times are held at zero.
    EXPECT_EQ(utc_iso(at(1969y / 12 / 31, 23h)), "1970-01-01T00:00:00Z");
    // Passed as whole seconds and not through `at`: where the system clock counts nanoseconds in
    // 64 bits it ends in the year 2262. The year is written with all five digits.
    EXPECT_EQ(utc_iso(sys_seconds(sys_days(10000y / 1 / 2))), "10000-01-02T00:00:00Z");
}

}  // namespace

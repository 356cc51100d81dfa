#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavix_core/species.hpp"
#include "tavix_core/thermo.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/columns.hpp"
#include "tavix_data/files.hpp"
#include "tavix_data/janinput.hpp"

// The compiled-in JANINPUT.DAT, made at build time from NASA's thermo.inp, checked against NASA's
// own fits.
namespace {

using tavix_core::species::Species;
using tavix_core::species::SpeciesSet;
using tavix_core::thermo::ThermoValues;

const SpeciesSet& nasa_species() {
    static const SpeciesSet set = [] {
        auto read = tavix_data::cea::parse(tavix_data::data_file("thermo.inp"));
        return std::move(read).value();
    }();
    return set;
}

// Every legacy record carries its NASA species' name as its descriptive name. NASA gives a few
// names twice (the two sides of a magnetic transition, "Cr(cr)"): of those, the one whose range
// holds the legacy species' first block.
const Species* nasa_counterpart(const Species& legacy) {
    static const std::multimap<std::string, const Species*> by_name = [] {
        std::multimap<std::string, const Species*> out;
        for (const auto& species : nasa_species()) out.emplace(species.name, &species);
        return out;
    }();
    const auto& first = legacy.mixture_state.intervals.front();
    const double middle = (first.t_low + first.t_high) / 2;
    const auto [begin, end] = by_name.equal_range(legacy.comment);
    for (auto it = begin; it != end; ++it) {
        const auto& intervals = it->second->mixture_state.intervals;
        if (std::next(begin) == end || (intervals.front().t_low <= middle && middle <= intervals.back().t_high)) {
            return it->second;
        }
    }
    return nullptr;
}

// NASA's own interval fit at t: the interval holding t on the side of a joint that faces the middle
// of [low, high] (NASA's enthalpy may step at a joint), else the continuation outside its data.
ThermoValues nasa_at(const Species& species, double t, double low, double high) {
    const double inward = t <= (low + high) / 2 ? 1e-6 : -1e-6;
    for (const auto& interval : species.mixture_state.intervals) {
        if (interval.t_low <= t + inward && t + inward <= interval.t_high) return interval.fit.eval(t);
    }
    const auto point = species.mixture_state.eval(t);
    return {point.cp, point.h, point.s};
}

TEST(LegacySpecies, TheCompiledInFileReadsAndHoldsTheNamedSpecies) {
    auto read = tavix_data::janinput::parse();
    ASSERT_TRUE(read) << read.error().debug_text();
    const SpeciesSet& set = tavix_data::legacy_species();
    EXPECT_EQ(&set, &tavix_data::legacy_species());
    EXPECT_EQ(set.size(), read->size());
    EXPECT_GT(set.size(), 2000u);

    std::map<std::string, const Species*> by_comment;
    for (const auto& species : set) by_comment.emplace(species.comment, &species);
    struct Case {
        std::string_view nasa_name;
        std::string_view legacy_name;
        int charge;
    };
    for (const Case& c : {Case{"AL2O3(a)", "Al2O3&", 0}, Case{"AL(L)", "Al*", 0}, Case{"AL+", "Al+", 1},
                          Case{"e-", "E-", -1}, Case{"K2S(L)", "K2S*", 0}, Case{"CO2", "CO2", 0}}) {
        ASSERT_TRUE(by_comment.contains(std::string(c.nasa_name))) << c.nasa_name;
        const Species& species = *by_comment.at(std::string(c.nasa_name));
        EXPECT_EQ(species.name, c.legacy_name);
        EXPECT_EQ(species.charge, c.charge) << c.nasa_name;
    }
    EXPECT_TRUE(by_comment.at("e-")->formula.empty());
}

TEST(LegacySpecies, TheFileIsLaidOutInNumberedLettered80ColumnLinesWithCrLf) {
    const std::string_view text = tavix_data::data_file("JANINPUT.DAT");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\x1a');
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "line feed at byte " << at;
    }
    const auto lines = tavix_data::split_lines(text.substr(0, text.size() - 1));
    long expected_serial = 0;
    std::string expected_letters = "ABC";
    std::size_t records = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        ASSERT_LE(line.size(), 80u) << "line " << i + 1;
        if (line.size() < 80 || tavix_data::raw_field(line, 79, 79) != "-") continue;
        const char letter = line[79];
        const long serial = tavix_data::janinput::parse_i(tavix_data::field(line, 73, 78));
        if (letter == 'A') {
            ++expected_serial;
            ++records;
        }
        ASSERT_EQ(serial, expected_serial) << "line " << i + 1;
        ASSERT_NE(std::string("ABCDEF").find(letter), std::string::npos) << "line " << i + 1;
        if (letter == 'A' || letter == 'D') {
            ASSERT_TRUE(tavix_data::raw_field(line, 35, 37) == "(G)" || tavix_data::raw_field(line, 35, 37) == "(C)" ||
                        tavix_data::raw_field(line, 35, 37) == "(L)")
                << "line " << i + 1;
        }
    }
    EXPECT_EQ(records, tavix_data::legacy_species().size());
}

// Each written species matches its NASA species: formula, charge, phase and heat of formation
// exactly, and over each block's range the heat capacity within 1 % and the enthalpy within
// 0.2 kcal/mol of NASA's fits.
TEST(LegacySpecies, EveryBlockFollowsNasasFitsWithinTolerance) {
    struct Worst {
        double error = 0.0;
        std::string where;
    };
    Worst worst_cp;
    Worst worst_h;
    for (const Species& legacy : tavix_data::legacy_species()) {
        const Species* counterpart = nasa_counterpart(legacy);
        ASSERT_NE(counterpart, nullptr) << legacy.comment;
        const Species& nasa = *counterpart;
        ASSERT_EQ(legacy.formula, nasa.formula) << nasa.name;
        ASSERT_EQ(legacy.charge, nasa.charge) << nasa.name;
        ASSERT_EQ(legacy.phase, nasa.phase) << nasa.name;
        ASSERT_NEAR(legacy.dhf_kcal_mol, nasa.dhf_kcal_mol, 1e-6 * std::abs(nasa.dhf_kcal_mol) + 1e-9) << nasa.name;

        const auto& intervals = legacy.mixture_state.intervals;
        ASSERT_FALSE(intervals.empty());
        ASSERT_LE(intervals.size(), 2u);
        // The enthalpy is absolute: the block that starts at room temperature has h(298.15) = the heat of
        // formation, and its entropy there is NASA's.
        if (intervals.front().t_low <= 300.0) {
            const auto standard = intervals.front().fit.eval(298.15);
            // To the seven digits the coefficients are written with.
            const auto& c = intervals.front().fit.coefficients;
            const double largest = std::abs(
                *std::max_element(c.begin(), c.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
            EXPECT_NEAR(standard.h, 1000.0 * legacy.dhf_kcal_mol, std::max(1.0, 1e-3 * largest)) << nasa.name;
            EXPECT_NEAR(standard.s, nasa_at(nasa, 298.15, 298.15, 6000.0).s, std::max(1e-3, 1e-6 * largest))
                << nasa.name;
        }
        for (const auto& interval : intervals) {
            const double low = interval.t_low;
            const double high = interval.t_high;
            const int steps = std::max(50, static_cast<int>(high - low));
            for (int i = 0; i <= steps; ++i) {
                const double t = low + (high - low) * i / steps;
                const ThermoValues fitted = interval.fit.eval(t);
                const ThermoValues reference = nasa_at(nasa, t, low, high);
                const double cp_error = std::abs(fitted.cp - reference.cp) / reference.cp;
                const double h_error = std::abs(fitted.h - reference.h);
                if (cp_error > worst_cp.error) worst_cp = {cp_error, nasa.name + " at " + std::to_string(t) + " K"};
                if (h_error > worst_h.error) worst_h = {h_error, nasa.name + " at " + std::to_string(t) + " K"};
            }
        }
    }
    std::cout << "worst cp error " << 100 * worst_cp.error << " % (" << worst_cp.where << "), worst h error "
              << worst_h.error << " cal/mol (" << worst_h.where << ")\n";
    EXPECT_LE(worst_cp.error, 0.01) << worst_cp.where;
    EXPECT_LE(worst_h.error, 200.0) << worst_h.where;
}

// NASA's product species the record cannot hold, or the 7-term form cannot follow, are the only
// ones missing.
TEST(LegacySpecies, HoldsEveryNasaProductSpeciesButTheKnownFew) {
    std::set<const Species*> written;
    for (const auto& legacy : tavix_data::legacy_species()) written.insert(nasa_counterpart(legacy));
    std::set<std::string> missing;
    for (const auto& species : nasa_species()) {
        if (!written.contains(&species)) missing.insert(species.name);
    }
    const std::set<std::string> expected = {
        // a count that is not a whole number
        "Fe.947O(cr)",
        "Fe.947O(L)",
        // data only below 298.16 K, where the 7-term form holds heat capacity constant
        "Br2(cr)",
        "H2O(cr)",
        "Hg(cr)",
        "KOH(a)",
        "NaCN(II)",
        // heat-capacity humps that two blocks cannot follow within 1 %
        "Ag+",
        "K2",
        "SrO",
        "S(L)",
    };
    EXPECT_EQ(missing, expected);
}

}  // namespace

#pragma once
// Product species for the engine tests: NASA's thermo.inp read directly, for recipes and for small
// hand-picked lists.
#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/elements.hpp"
#include "tavix_core/species.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/files.hpp"

namespace fixture {

using tavix_core::species::Species;
using tavix_core::species::SpeciesSet;

inline std::string_view field(std::string_view line, std::size_t first, std::size_t last) {
    if (first > line.size()) return {};
    return tavix_core::text::trim(line.substr(first - 1, last - first + 1));
}

inline double number(std::string_view text) {
    std::string value(tavix_core::text::trim(text));
    for (char& c : value) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    return value.empty() ? 0.0 : std::stod(value);
}

// Every usable product record of thermo.inp, gases first.
inline std::vector<Species> read_thermo_inp() {
    const std::string_view text = tavix_data::data_file("thermo.inp");
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    std::size_t i = 0;
    while (i < lines.size() && tavix_core::text::lower_ascii(tavix_core::text::trim(lines[i])).rfind("thermo", 0) != 0)
        ++i;
    i += 2;
    std::vector<Species> out;
    while (i < lines.size()) {
        const std::string_view trimmed = tavix_core::text::trim(lines[i]);
        if (trimmed.empty() || trimmed[0] == '!' || trimmed[0] == '#') {
            ++i;
            continue;
        }
        if (trimmed.rfind("END", 0) == 0) break;
        const std::string_view first = lines[i];
        const std::string_view second = lines[i + 1];
        Species s;
        const std::string_view name_field = field(first, 1, 24);
        s.name = std::string(name_field.substr(0, name_field.find_first_of(" \t")));
        s.comment = std::string(field(first, 25, 80));
        const std::string_view count_text = field(second, 1, 2);
        const std::size_t intervals = count_text.empty() ? 0 : std::stoul(std::string(count_text));
        bool usable = intervals > 0;
        for (std::size_t pair = 0; pair < 5; ++pair) {
            const std::size_t column = 11 + pair * 8;
            const std::string symbol = tavix_core::text::upper_ascii(field(second, column, column + 1));
            const double count = number(field(second, column + 2, column + 7));
            if (symbol.empty() || count == 0.0) continue;
            if (symbol == "E") {
                s.charge -= static_cast<std::int32_t>(std::lround(count));
                continue;
            }
            const auto row = tavix_core::elements::lookup(symbol);
            if (!row)
                usable = false;
            else
                s.formula.emplace_back(*row, count);
        }
        const std::string phase_text(field(second, 51, 52));
        const bool condensed = !phase_text.empty() && std::atoi(phase_text.c_str()) != 0;
        if (condensed) {
            s.phase = tavix_core::text::upper_ascii(s.name).find("(L)") != std::string::npos
                          ? tavix_core::species::Phase::Liquid
                          : tavix_core::species::Phase::Solid;
        }
        s.dhf_kcal_mol = number(field(second, 66, 80)) / 4184.0;
        std::size_t at = i + 2;
        for (std::size_t n = 0; n < intervals; ++n, at += 3) {
            const std::string_view t_line = lines[at];
            const std::array<double, 7> expected{-2, -1, 0, 1, 2, 3, 4};
            for (std::size_t e = 0; e < 7; ++e) {
                if (number(field(t_line, 24 + e * 5, 28 + e * 5)) != expected[e]) usable = false;
            }
            const std::string_view c1 = lines[at + 1];
            const std::string_view c2 = lines[at + 2];
            std::array<double, 9> a{};
            for (std::size_t c = 0; c < 5; ++c) a[c] = number(field(c1, 1 + c * 16, 16 + c * 16));
            a[5] = number(field(c2, 1, 16));
            a[6] = number(field(c2, 17, 32));
            a[7] = number(field(c2, 49, 64));
            a[8] = number(field(c2, 65, 80));
            s.mixture_state.intervals.push_back(
                {tavix_core::thermo::ThermoFit::cea(a), number(field(t_line, 2, 11)), number(field(t_line, 12, 21))});
        }
        i = intervals == 0 ? i + 3 : at;
        if (usable) out.push_back(std::move(s));
    }
    return out;
}

// The whole product set of thermo.inp, read once.
inline const SpeciesSet& thermo_inp_species() {
    static const SpeciesSet set(read_thermo_inp());
    return set;
}

// The named species of thermo.inp in a set of their own; an unknown name fails the test program.
inline SpeciesSet species_named(std::initializer_list<std::string_view> names) {
    std::vector<Species> chosen;
    for (const std::string_view name : names) {
        bool found = false;
        for (const Species& s : thermo_inp_species()) {
            if (s.name == name) {
                chosen.push_back(s);
                found = true;
                break;
            }
        }
        if (!found) throw std::runtime_error("thermo.inp has no species " + std::string(name));
    }
    return SpeciesSet(std::move(chosen));
}

}  // namespace fixture

#include "tavix_core/ingredient.hpp"

namespace fixture {

// An ingredient from element symbols and counts.
inline tavix_core::ingredient::Ingredient ingredient(std::string name,
                                                     std::initializer_list<std::pair<std::string_view, double>> formula,
                                                     double dhf_cal_g, double density_g_cc) {
    tavix_core::ingredient::Ingredient out;
    out.name = std::move(name);
    for (const auto& [symbol, count] : formula) {
        const auto row = tavix_core::elements::lookup(symbol);
        if (!row) throw std::runtime_error("no element " + std::string(symbol));
        out.formula.emplace_back(*row, count);
    }
    out.dhf_cal_g = dhf_cal_g;
    out.density_g_cc = density_g_cc;
    return out;
}

inline tavix_core::ingredient::Ingredient potassium_nitrate() {
    return ingredient("POTASSIUM NITRATE", {{"K", 1}, {"N", 1}, {"O", 3}}, -1167.0, 2.109);
}
inline tavix_core::ingredient::Ingredient sorbitol() {
    return ingredient("SORBITOL", {{"C", 6}, {"H", 14}, {"O", 6}}, -1776.0, 1.489);
}
inline tavix_core::ingredient::Ingredient ammonium_perchlorate() {
    return ingredient("AMMONIUM PERCHLORATE", {{"CL", 1}, {"H", 4}, {"N", 1}, {"O", 4}}, -602.0, 1.95);
}
inline tavix_core::ingredient::Ingredient htpb() {
    return ingredient("HTPB R45", {{"H", 981}, {"C", 654}, {"O", 6}}, 5.0, 0.93);
}
inline tavix_core::ingredient::Ingredient aluminium() {
    return ingredient("ALUMINUM", {{"AL", 1}}, 0.0, 2.7);
}

inline tavix_core::ingredient::Formulation recipe(
    std::initializer_list<std::pair<tavix_core::ingredient::Ingredient, double>> items) {
    tavix_core::ingredient::Formulation formulation;
    for (const auto& item : items) formulation.items.push_back(item);
    return formulation;
}

}  // namespace fixture

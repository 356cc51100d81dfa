#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/species.hpp"

namespace tavix_core::performance {
struct StateResult;
}

// What the exhaust looks like: particles, halide acids and water, flame-colour emitters.
// Percentages are grams per 100 g of propellant.
namespace tavix_core::appearance {

enum class SmokeClass : std::uint8_t { Smoky, ReducedSmoke, MinimumSmoke };

// "Smoky", "ReducedSmoke", "MinimumSmoke"
std::string_view smoke_name(SmokeClass smoke);

struct Emitter {
    std::string species;       // the product species' name as the species set spells it
    std::string element;       // "sodium"
    std::string color;         // "yellow"
    double chamber_ppm = 0.0;  // moles per million moles of gas
    double exhaust_ppm = 0.0;
};

struct Appearance {
    double condensed_wt = 0.0;
    std::vector<std::pair<std::string, double>> condensed;  // (species, percent), largest first
    double soot_wt = 0.0;
    double glow_wt = 0.0;
    double hcl_wt = 0.0;
    double hf_wt = 0.0;
    double h2o_wt = 0.0;
    SmokeClass smoke = SmokeClass::MinimumSmoke;
    std::vector<Emitter> emitters;  // strongest first
};

struct EmitterAtom {
    std::string_view symbol;
    double count;
};

// A gas molecule that colours a flame, with the words the page shows for it.
struct EmitterRow {
    static constexpr std::size_t MAX_ATOMS = 3;

    constexpr EmitterRow(std::initializer_list<EmitterAtom> atoms, std::string_view element_word,
                         std::string_view color_word)
        : element(element_word), color(color_word) {
        for (const EmitterAtom& atom : atoms) atoms_[atom_count_++] = atom;
    }

    std::span<const EmitterAtom> formula() const { return {atoms_.data(), atom_count_}; }

    std::string_view element;
    std::string_view color;

private:
    std::array<EmitterAtom, MAX_ATOMS> atoms_{};
    std::size_t atom_count_ = 0;
};

// Searched in this order; no two rows share a formula.
inline constexpr std::array<EmitterRow, 14> EMITTER_TABLE{{
    {{{"NA", 1}}, "sodium", "yellow"},
    {{{"K", 1}}, "potassium", "lilac"},
    {{{"LI", 1}}, "lithium", "crimson"},
    {{{"RB", 1}}, "rubidium", "red-violet"},
    {{{"CS", 1}}, "cesium", "blue-violet"},
    {{{"SR", 1}, {"CL", 1}}, "strontium", "red"},
    {{{"SR", 1}, {"O", 1}, {"H", 1}}, "strontium", "orange-red"},
    {{{"BA", 1}, {"CL", 1}}, "barium", "green"},
    {{{"BA", 1}, {"O", 1}, {"H", 1}}, "barium", "green"},
    {{{"CU", 1}, {"CL", 1}}, "copper", "blue"},
    {{{"CU", 1}, {"O", 1}, {"H", 1}}, "copper", "green"},
    {{{"CA", 1}, {"O", 1}, {"H", 1}}, "calcium", "orange"},
    {{{"CA", 1}, {"CL", 1}}, "calcium", "orange-red"},
    {{{"B", 1}, {"O", 2}}, "boron", "green"},
}};

// The elements of the emitters: a condensed compound of one of them is a salt or oxide whose
// particles are coloured rather than white-hot.
inline constexpr std::array<std::string_view, 10> COLOUR_ELEMENTS{"NA", "K",  "LI", "RB", "CS",
                                                                  "SR", "BA", "CU", "CA", "B"};

// The exhaust appearance of one solve: its admitted species (gases first), the chamber and the
// shifting exit states, the atomic-weight column of the solve and the recipe's mass in grams.
Appearance describe(std::span<const species::Species* const> species, const performance::StateResult& chamber,
                    const performance::StateResult& exhaust, bool use_legacy_weights, double total_mass_g);

// The JSON of each, keys in field order; the text written straight, or the value read back from it.
void write_json(json::Writer& out, const Emitter& emitter);
void write_json(json::Writer& out, const Appearance& appearance);
using json::to_json;

}  // namespace tavix_core::appearance

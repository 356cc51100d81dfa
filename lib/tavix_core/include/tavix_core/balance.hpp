#pragma once
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/json.hpp"

// Oxygen balance and equivalence ratio of a recipe, from its gram-atoms.
namespace tavix_core::balance {

struct Balance {
    double oxygen_balance_pct = 0.0;          // percent of the recipe's mass; negative when oxygen is lacking
    std::optional<double> equivalence_ratio;  // fuel valences over oxidizer valences
    std::vector<std::string> unknown;         // recipe elements without a valence
};

// The valence an element has in its usual combustion product: positive for a fuel (reducing)
// element, negative for an oxidizing one, 0 for one that ends up neither way (N2, noble gases).
struct Valence {
    std::string_view symbol;
    double valence;
};

// Sulfur burns to SO2 and phosphorus to P2O5; the halogens take up hydrogen as oxygen would.
inline constexpr std::array<Valence, 46> VALENCE_TABLE{{
    {"H", 1},  {"C", 4},  {"N", 0},  {"O", -2}, {"F", -1}, {"CL", -1}, {"BR", -1}, {"I", -1}, {"LI", 1}, {"NA", 1},
    {"K", 1},  {"RB", 1}, {"CS", 1}, {"BE", 2}, {"MG", 2}, {"CA", 2},  {"SR", 2},  {"BA", 2}, {"B", 3},  {"AL", 3},
    {"SI", 4}, {"P", 5},  {"S", 4},  {"TI", 4}, {"ZR", 4}, {"HF", 4},  {"V", 5},   {"CR", 3}, {"MN", 2}, {"FE", 3},
    {"CO", 2}, {"NI", 2}, {"CU", 2}, {"ZN", 2}, {"MO", 6}, {"W", 6},   {"SN", 4},  {"SB", 3}, {"PB", 2}, {"BI", 3},
    {"AG", 1}, {"HE", 0}, {"NE", 0}, {"AR", 0}, {"KR", 0}, {"XE", 0},
}};

// From the recipe's (element symbol, gram-atoms) pairs for the whole recipe and its mass in grams.
// Symbols match the table without regard to ASCII letter case; a pair without gram-atoms is skipped.
Balance compute(std::span<const std::pair<std::string, double>> gram_atoms, double total_mass_g);

// The JSON of a balance, keys in field order; the text written straight, or the value read back from it.
void write_json(json::Writer& out, const Balance& balance);
using json::to_json;

}  // namespace tavix_core::balance

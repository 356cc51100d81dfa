#include "tavix_core/balance.hpp"

#include "tavix_core/text.hpp"

namespace tavix_core::balance {

namespace {

const Valence* find_valence(std::string_view symbol) {
    const std::string wanted = text::upper_ascii(symbol);
    for (const Valence& row : VALENCE_TABLE) {
        if (row.symbol == wanted) return &row;
    }
    return nullptr;
}

}  // namespace

Balance compute(std::span<const std::pair<std::string, double>> gram_atoms, double total_mass_g) {
    Balance balance;
    double reducing = 0.0;
    double oxidizing = 0.0;
    for (const auto& [symbol, amount] : gram_atoms) {
        if (!(amount > 0.0)) continue;
        const Valence* row = find_valence(symbol);
        if (row == nullptr) {
            balance.unknown.push_back(symbol);
        } else if (row->valence > 0.0) {
            reducing += amount * row->valence;
        } else {
            oxidizing += amount * -row->valence;
        }
    }
    // Two oxidizing valences make one oxygen atom of 15.999 g; percent of the recipe's mass.
    if (total_mass_g > 0.0) balance.oxygen_balance_pct = (oxidizing - reducing) * 1599.9 * 0.5 / total_mass_g;
    if (oxidizing > 0.0) balance.equivalence_ratio = reducing / oxidizing;
    return balance;
}

}  // namespace tavix_core::balance

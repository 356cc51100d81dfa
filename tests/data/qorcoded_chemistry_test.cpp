#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tavix_core/elements.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/columns.hpp"
#include "tavix_data/files.hpp"
#include "tavix_data/qorcoded.hpp"

// The heats of formation of the built-in QORCODED records, checked against NASA's thermo.inp
// wherever thermo.inp holds the same compound in the same state.
namespace {

using Composition = std::map<std::size_t, double>;  // element row -> atoms per formula unit

enum class State { Gas, Liquid, Solid, Condensed };  // Condensed: a thermo.inp record that does not say which

struct ThermoRecord {
    std::string name;
    Composition composition;
    State state = State::Gas;
    double dhf_cal_g = 0.0;
    bool near_room_temperature = true;  // a gas, a reactant, or a condensed phase whose fit covers 298.15 K
};

double number(std::string_view field) {
    return tavix_data::cea::parse_d(field).value_or(std::nan(""));
}

// Every record of thermo.inp, products and reactants, with its elements known to the program.
std::vector<ThermoRecord> thermo_records() {
    const auto lines = tavix_data::split_lines(tavix_data::data_file("thermo.inp"));
    std::size_t at = 0;
    while (at < lines.size() && !tavix_core::text::upper_ascii(lines[at]).starts_with("THERMO")) ++at;
    at += 2;
    std::vector<ThermoRecord> records;
    while (at + 2 < lines.size()) {
        const auto line = lines[at];
        const auto text = tavix_data::field(line, 1, 80);
        if (text.empty() || text.starts_with('!')) {
            ++at;
            continue;
        }
        if (text.starts_with("END PRODUCTS")) {
            ++at;
            continue;
        }
        if (text.starts_with("END")) break;
        const auto second = lines[at + 1];
        const auto intervals = static_cast<std::size_t>(number(tavix_data::field(second, 1, 2)));
        ThermoRecord record;
        record.name = std::string(tavix_data::field(line, 1, 18));
        bool known_elements = true;
        for (std::size_t group = 0; group < 5; ++group) {
            const auto symbol = tavix_data::field(second, 11 + 8 * group, 12 + 8 * group);
            const double count = number(tavix_data::field(second, 13 + 8 * group, 18 + 8 * group));
            if (symbol.empty() || count == 0) continue;
            const auto row = tavix_core::elements::lookup(symbol);
            if (!row)
                known_elements = false;
            else
                record.composition[*row] += count;
        }
        const bool condensed = number(tavix_data::field(second, 51, 52)) != 0;
        const double molecular_weight = number(tavix_data::field(second, 53, 65));
        record.dhf_cal_g = number(tavix_data::field(second, 66, 80)) / 4.184 / molecular_weight;
        if (!condensed)
            record.state = State::Gas;
        else if (record.name.find("(L)") != std::string::npos)
            record.state = State::Liquid;
        else if (record.name.find('(') != std::string::npos)
            record.state = State::Solid;
        else
            record.state = State::Condensed;
        if (intervals > 0 && condensed) {
            const double low = number(tavix_data::field(lines[at + 2], 1, 11));
            const double high = number(tavix_data::field(lines[at + 2 + 3 * (intervals - 1)], 12, 22));
            record.near_room_temperature = low <= 300.001 && high >= 298.15;
        }
        if (known_elements && !record.name.starts_with("Inert")) {
            records.push_back(std::move(record));
        }
        at += intervals == 0 ? 3 : 2 + 3 * intervals;
    }
    return records;
}

// The table the QORCODED file is generated from: phase and basis of each record's heat of formation.
struct TableRow {
    State state = State::Solid;
    std::string dhf_basis;
};

std::map<std::uint32_t, TableRow> records_table() {
    std::ifstream file(OMBREL_SOURCE_DIR "/tools/qorcoded_records.tsv");
    std::map<std::uint32_t, TableRow> rows;
    std::string line;
    std::map<std::string, std::size_t> column;
    while (std::getline(file, line)) {
        std::vector<std::string> cells;
        std::stringstream stream(line);
        for (std::string cell; std::getline(stream, cell, '\t');) cells.push_back(cell);
        cells.resize(12);
        if (column.empty()) {
            for (std::size_t index = 0; index < cells.size(); ++index) column[cells[index]] = index;
            continue;
        }
        if (cells[column.at("flags")] == "+") continue;
        const auto& phase = cells[column.at("phase")];
        TableRow row;
        row.state = phase == "gas" ? State::Gas : phase == "liquid" ? State::Liquid : State::Solid;
        row.dhf_basis = cells[column.at("dhf_basis")];
        rows[static_cast<std::uint32_t>(std::stoul(cells[column.at("line")]))] = row;
    }
    return rows;
}

bool same_state(State record, State thermo) {
    if (thermo == State::Condensed) return record != State::Gas;
    return record == thermo;
}

bool same_formula(const Composition& a, const Composition& b) {
    if (a.size() != b.size()) return false;
    return std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
        return x.first == y.first && std::abs(x.second - y.second) < 1e-9;
    });
}

// Same elemental proportions: a polymer's repeat unit or a mixture's atoms per kilogram may be
// written at another scale than the thermo.inp record.
bool same_proportions(const Composition& a, const Composition& b) {
    if (a.size() != b.size() || a.empty()) return false;
    const double scale = a.begin()->second / b.begin()->second;
    return std::equal(a.begin(), a.end(), b.begin(), [&](const auto& x, const auto& y) {
        return x.first == y.first && std::abs(x.second - scale * y.second) <= 1e-3 * x.second;
    });
}

bool agrees(double dhf_cal_g, double reference_cal_g) {
    return std::abs(dhf_cal_g - reference_cal_g) <= std::max(0.02 * std::abs(reference_cal_g), 5.0);
}

Composition composition_of(const tavix_core::ingredient::Ingredient& ingredient) {
    Composition composition;
    for (const auto& [row, count] : ingredient.formula) composition[row] += count;
    return composition;
}

const ThermoRecord* find_record(const std::vector<ThermoRecord>& records, std::string_view name) {
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const ThermoRecord& record) { return record.name == name; });
    return found == records.end() ? nullptr : &*found;
}

TEST(QorcodedChemistry, ThermoInpRecordsReadAsPublished) {
    const auto records = thermo_records();
    const std::pair<const char*, double> published[] = {
        {"NH4CLO4(I)", -601.67},  // -295.767 kJ/mol, 117.489 g/mol
        {"KNO3(a)", -1167.81},    // -494.0 kJ/mol, 101.103 g/mol
        {"H2O(L)", -3792.06},     // -285.83 kJ/mol, 18.0153 g/mol
        {"N2O", 443.12},          // +81.6 kJ/mol, 44.0128 g/mol
    };
    for (const auto& [name, dhf_cal_g] : published) {
        const auto* record = find_record(records, name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_NEAR(record->dhf_cal_g, dhf_cal_g, 0.01) << name;
    }
    ASSERT_NE(find_record(records, "H2O(L)"), nullptr);
    EXPECT_EQ(find_record(records, "H2O(L)")->state, State::Liquid);
    ASSERT_NE(find_record(records, "AL(L)"), nullptr);
    EXPECT_FALSE(find_record(records, "AL(L)")->near_room_temperature) << "aluminum is not liquid at room temperature";
}

// Wherever thermo.inp holds the record's compound (same elemental formula, same state), the two
// heats of formation agree within 2 % or 5 cal/g, whichever is larger; and a record that cites a
// thermo.inp species has that species' proportions and heat.
TEST(QorcodedChemistry, HeatsOfFormationAgreeWithThermoInp) {
    // Values the file has always carried that thermo.inp's newer data do not reproduce:
    // amorphous boron (+37 cal/g, against crystalline B(b) at 0), cuprous oxide (-278 against
    // -285) and liquid methane (-1271 against -1329).
    const std::uint32_t established[] = {203, 300, 626};

    const auto records = thermo_records();
    const auto table = records_table();
    const auto file = tavix_data::qorcoded::parse(tavix_data::data_file("QORCODED.DAF"));
    ASSERT_EQ(file.ingredients.size(), 1'024U);
    ASSERT_EQ(table.size(), 1'024U);

    std::size_t compared = 0;
    for (const auto& ingredient : file.ingredients) {
        const auto line = *ingredient.qor_id;
        const auto& row = table.at(line);
        const auto composition = composition_of(ingredient);
        const auto label = std::to_string(line) + " " + ingredient.name;

        if (row.dhf_basis.starts_with("thermo.inp ") && row.dhf_basis.find("enthalpy at") == std::string::npos) {
            const auto* cited = find_record(records, std::string_view(row.dhf_basis).substr(11));
            ASSERT_NE(cited, nullptr) << label << " cites " << row.dhf_basis;
            EXPECT_TRUE(same_proportions(composition, cited->composition)) << label << " vs " << cited->name;
            EXPECT_TRUE(same_state(row.state, cited->state)) << label << " vs " << cited->name;
            EXPECT_TRUE(agrees(ingredient.dhf_cal_g, cited->dhf_cal_g))
                << label << ": " << ingredient.dhf_cal_g << " cal/g, " << cited->name << " " << cited->dhf_cal_g;
            ++compared;
        }

        if (std::ranges::find(established, line) != std::end(established)) continue;
        // A different compound of the same formula (an isomer) or another allotrope says so.
        if (row.dhf_basis.find("isomer of thermo.inp") != std::string::npos ||
            row.dhf_basis.find("allotrope") != std::string::npos) {
            continue;
        }
        std::vector<const ThermoRecord*> matches;
        for (const auto& record : records) {
            if (record.near_room_temperature && same_state(row.state, record.state) &&
                same_formula(composition, record.composition)) {
                matches.push_back(&record);
            }
        }
        if (matches.empty()) continue;
        ++compared;
        const bool any_agrees = std::ranges::any_of(
            matches, [&](const ThermoRecord* record) { return agrees(ingredient.dhf_cal_g, record->dhf_cal_g); });
        EXPECT_TRUE(any_agrees) << label << ": " << ingredient.dhf_cal_g << " cal/g, thermo.inp "
                                << matches.front()->name << " " << matches.front()->dhf_cal_g;
    }
    // Guards the comparison itself: most of the table's measured values come from thermo.inp.
    EXPECT_GT(compared, 150U);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/datasheet/sheet.hpp"

namespace {

using namespace ombrel_lib::datasheet;
using tavix_core::hazards::Hazard;
using tavix_core::hazards::Severity;
using tavix_core::ingredient::Ingredient;
using tavix_core::performance::NozzlePoint;
using tavix_core::performance::SolveResult;

// One text block of the content stream, with y from the top of the page as the layout gives it.
struct Drawn {
    bool bold = false;
    double size = 0.0;
    double x = 0.0;
    double y = 0.0;
    std::string text;
};

std::string content_stream(const std::string& file) {
    const std::size_t start = file.find("stream\n") + 7;
    return file.substr(start, file.find("endstream") - start);
}

std::vector<Drawn> texts_of(const std::string& file) {
    static const std::regex block(R"(^BT /F([12]) (\S+) Tf (\S+) (\S+) Td \((.*)\) Tj ET$)");
    std::vector<Drawn> drawn;
    std::istringstream lines(content_stream(file));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, block)) continue;
        std::string text;
        const std::string escaped = m[5];
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\') ++i;
            text += escaped[i];
        }
        drawn.push_back({m[1] == "2", std::stod(m[2]), std::stod(m[3]), 792.0 - std::stod(m[4]), text});
    }
    return drawn;
}

const Drawn* find_text(const std::vector<Drawn>& drawn, const std::string& text) {
    for (const Drawn& d : drawn) {
        if (d.text == text) return &d;
    }
    return nullptr;
}

// The texts drawn on one baseline, left to right, joined by " | ".
std::string row_at(const std::vector<Drawn>& drawn, double y) {
    std::vector<const Drawn*> row;
    for (const Drawn& d : drawn) {
        if (std::fabs(d.y - y) < 0.005) row.push_back(&d);
    }
    std::sort(row.begin(), row.end(), [](const Drawn* a, const Drawn* b) { return a->x < b->x; });
    std::string joined;
    for (const Drawn* d : row) joined += (joined.empty() ? "" : " | ") + d->text;
    return joined;
}

Ingredient ingredient(const char* name, double density, double dhf) {
    Ingredient i;
    i.name = name;
    i.density_g_cc = density;
    i.dhf_cal_g = dhf;
    return i;
}

tavix_core::transport::Transport transport(double viscosity, double prandtl) {
    tavix_core::transport::Transport t;
    t.viscosity_mp = viscosity;
    t.prandtl = prandtl;
    return t;
}

// A hand-built result of the size and shape of an AP/HTPB/aluminium solve at 1000 psi; no engine.
SolveResult sample_result() {
    SolveResult r;
    r.total_mass_g = 100.0;
    r.density_g_cc = 1.7714;
    r.density_known = true;
    const auto station = [](double t_k, double gamma, double gas, double condensed, double mol_weight,
                            std::vector<tavix_core::performance::SpeciesAmount> composition) {
        tavix_core::performance::StateResult state;
        state.t_k = t_k;
        state.gamma = gamma;
        state.gas_moles = gas;
        state.condensed_moles = condensed;
        state.mol_weight = mol_weight;
        state.composition = std::move(composition);
        return state;
    };
    r.chamber = station(3385.42, 1.1682, 3.6102, 0.2224, 26.093,
                        {{"H2", 1.0412, false},
                         {"CO", 0.9871, false},
                         {"H2O", 0.6021, false},
                         {"HCL", 0.5630, false},
                         {"N2", 0.2880, false},
                         {"AL2O3(L)", 0.2224, true},
                         {"CO2", 0.0731, false},
                         {"H", 0.0391, false},
                         {"OH", 0.0123, false}});
    r.exhaust = station(2041.7, 1.1851, 3.7001, 0.2224, 25.494,
                        {{"H2", 1.1187, false},
                         {"CO", 1.0012, false},
                         {"HCL", 0.5850, false},
                         {"H2O", 0.5712, false},
                         {"AL2O3(A)", 0.2224, true},
                         {"CL", 0.000512, false}});
    // Isp, exponent, throat K, throat atm, c*, optimum ratio, exit K, thrust coefficient.
    const auto perf_row = [](std::array<double, 8> v) {
        tavix_core::performance::PerfRow row;
        row.isp_s = v[0];
        row.isentropic_exponent = v[1];
        row.throat_t_k = v[2];
        row.throat_p_atm = v[3];
        row.cstar_ft_s = v[4];
        row.opt_expansion = v[5];
        row.exit_t_k = v[6];
        row.thrust_coefficient = v[7];
        return row;
    };
    r.frozen = perf_row({244.83, 1.2011, 3093.2, 39.17, 5125.4, 8.61, 1855.9, 1.5367});
    r.shifting = perf_row({251.74, 1.1392, 3181.5, 38.91, 5142.8, 9.04, 2041.7, 1.5747});
    r.frozen_at_throat = tavix_core::performance::ThroatFrozenRow{246.9, 1790.2, 8.9, 1.55, 0};
    for (int ratio = 1; ratio <= 100; ++ratio) {
        const double vacuum = 166.0 + 36.0 * std::log(ratio) - 0.9 * std::log(ratio) * std::log(ratio);
        r.nozzle.push_back(
            {.expansion_ratio = double(ratio), .isp_vacuum_s = vacuum, .isp_sea_level_s = vacuum - 2.6 * ratio - 6.0});
    }
    r.warnings = {"Sea-level flow separates from the nozzle wall.", "A second warning"};
    r.balance.oxygen_balance_pct = -12.46;
    r.transport.chamber = transport(1.0421, 0.4812);
    r.transport.throat = transport(0.9876, 0.4903);
    r.transport.exhaust = transport(0.6543, 0.5011);
    return r;
}

Sheet sample_sheet() {
    Sheet sheet;
    sheet.name = "  AP/HTPB (12% Al) \xE2\x80\x93 test  ";
    sheet.date = "2025-03-01";
    sheet.database_label = "NASA CEA";
    sheet.chamber_psi = 1000;
    sheet.exit_psi = 14.7;
    sheet.items = {{ingredient("AMMONIUM PERCHLORATE (AP)", 1.95, -602.0), 68},
                   {ingredient("R45 HTPB (UTC)", 0.9, -12.5), 20},
                   {ingredient("ALUMINUM (PURE CRYSTALINE)", 2.7, 0), 12}};
    sheet.result = sample_result();
    sheet.hazards = {{Severity::Danger, "Flash composition", "AMMONIUM PERCHLORATE (AP) with ALUMINUM is a danger."},
                     {Severity::Caution, "Fluorine in the exhaust", "Something with a long detail that is cut."},
                     {Severity::Note, "Unusually hot flame", "The chamber temperature of 3600 K is hot."}};
    sheet.burn = tavix_core::burnrate::BurnFit{0.0301, 0.35, 5.1234, 0.98766, {}, 4};
    sheet.burn_estimated = 90;
    sheet.cstar_eff = 0.95;
    sheet.nozzle_eff = 0.97;
    sheet.cost = Cost{"$", 12.3456, 2, 3};
    sheet.banner = "FICTITIOUS TEST DATA: not measured, not for motor design or flight.";
    return sheet;
}

TEST(DataSheet, ContentStreamOfAHandBuiltSheetIsTheCheckedInOne) {
    const std::string file = render(sample_sheet());
    const std::string stream = content_stream(file);
    const std::filesystem::path golden = std::filesystem::path(OMBREL_SOURCE_DIR) / "tests/app/datasheet_golden.txt";
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << golden;
    std::ostringstream wanted;
    wanted << in.rdbuf();
    if (stream != wanted.str()) {
        const std::filesystem::path folder = testing::TempDir();
        std::ofstream(folder / "datasheet_content.txt", std::ios::binary) << stream;
        std::ofstream(folder / "datasheet.pdf", std::ios::binary) << file;
        FAIL() << "the content stream differs from " << golden << "; this build's stream and sheet are in " << folder
               << " (datasheet_content.txt, datasheet.pdf)";
    }
}

// The sample sheet with one change, rendered and read back as text blocks.
std::vector<Drawn> drawn_with(const std::function<void(Sheet&)>& change) {
    Sheet sheet = sample_sheet();
    change(sheet);
    return texts_of(render(sheet));
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(DataSheet, TextsOfTheBlocksFollowTheirData) {
    const struct {
        const char* what;
        std::function<void(Sheet&)> change;
        double y;  // the baseline of the row to read
        std::string row;
    } cases[] = {
        {"title, trimmed, outside ascii as ?", [](Sheet&) {}, 88, "AP/HTPB (12% Al) ? test"},
        {"blank name", [](Sheet& s) { s.name = " \t "; }, 88, "Untitled propellant"},
        {"long name", [](Sheet& s) { s.name = std::string(60, 'W'); }, 88, std::string(28, 'W') + "..."},
        {"conditions", [](Sheet&) {}, 103,
         "Chamber 1,000 psi  |  Exit 14.7 psi  |  NASA CEA product database  |  2025-03-01"},
        {"whole exit pressure",
         [](Sheet& s) {
             s.exit_psi = 15;
             s.chamber_psi = 250.4;
             s.database_label = "Legacy 7-term fits";
         },
         103, "Chamber 250 psi  |  Exit 15 psi  |  Legacy 7-term fits product database  |  2025-03-01"},
        {"ingredient row", [](Sheet&) {}, 154.5, "AMMONIUM PERCHLORATE (AP) | 68.00 | 1.950 | -602"},
        {"density not given", [](Sheet& s) { s.items[1].first.density_g_cc = nan; }, 167,
         "R45 HTPB (UTC) | 20.00 | - | -12"},
        {"cost", [](Sheet&) {}, 193,
         "Ingredient cost: $12.35 per kg of propellant ($5.60 per lb). Counts 2 of 3 ingredients; the rest have no "
         "price."},
        {"cost in euro, every line priced",
         [](Sheet& s) {
             s.cost = Cost{"\xE2\x82\xAC", 12.34, 3, 3};
         },
         193, "Ingredient cost: 12.34 per kg of propellant (5.60 per lb)."},
        {"delivered heading",
         [](Sheet& s) {
             s.cstar_eff = 1;
             s.nozzle_eff = 0.95;
         },
         217, "KEY RESULTS (IDEAL; DELIVERED AT 100% C* AND 95% NOZZLE EFFICIENCY)"},
        {"tile values", [](Sheet&) {}, 254, "251.7 s | 5,143 ft/s | 3,385 K | 0.06400 lb/in3"},
        {"delivered sub-lines",
         [](Sheet& s) {
             s.cstar_eff = 1;
             s.nozzle_eff = 0.95;
         },
         264,
         "delivered 239.2 s  |  frozen 244.8 s | 1,568 m/s  |  Isp* 159.8 s | 5,634 F | 1.7714 g/cc  |  O balance "
         "-12.5%"},
        {"delivered c*", [](Sheet& s) { s.result.balance.oxygen_balance_pct = 0; }, 264,
         "delivered 232.0 s  |  frozen 244.8 s | delivered 4,886 ft/s  |  1,568 m/s | 5,634 F | 1.7714 g/cc  |  O "
         "balance +0.0%"},
        {"ideal sub-line",
         [](Sheet& s) {
             s.cstar_eff = 1;
             s.nozzle_eff = 1;
         },
         264, "frozen 244.8 s | 1,568 m/s  |  Isp* 159.8 s | 5,634 F | 1.7714 g/cc  |  O balance -12.5%"},
        {"density unknown", [](Sheet& s) { s.result.density_known = false; }, 264,
         "delivered 232.0 s  |  frozen 244.8 s | delivered 4,886 ft/s  |  1,568 m/s | 5,634 F | unknown  |  O "
         "balance -12.5%"},
        {"second tile row", [](Sheet& s) { s.result.density_known = false; }, 296,
         "1.1682 | 26.093 g/mol | 9.04 | unknown"},
        {"frozen from the throat", [](Sheet&) {}, 449, "Isp, frozen from the throat (s) | 246.9 | "},
        {"no frozen from the throat", [](Sheet& s) { s.result.frozen_at_throat.reset(); }, 449, ""},
        {"products, condensed", [](Sheet&) {}, 549, "N2 | 0.2880 | 7.51 | AL2O3(A) (condensed) | 0.2224 | 5.67"},
        {"a very small amount", [](Sheet&) {}, 560.5, "AL2O3(L) (condensed) | 0.2224 | 5.80 | CL | 5.12e-4 | 0.01"},
        {"an amount of 0.001", [](Sheet& s) { s.result.exhaust.composition.back().moles = 0.001; }, 560.5,
         "AL2O3(L) (condensed) | 0.2224 | 5.80 | CL | 0.0010 | 0.03"},
        // Below the products everything sits one product row higher than with all eight: the sample's
        // products give up their last row so that its three flags are all listed.
        {"transport without a throat",
         [](Sheet& s) {
             s.result.transport.chamber = transport(0.9876, 0.482);
             s.result.transport.throat.reset();
             s.result.transport.exhaust = transport(0.6543, 0.501);
         },
         587.5,
         "Gas transport, frozen and gas only (chamber / throat / exit): viscosity 0.9876 / - / 0.6543 millipoise; "
         "Prandtl number 0.482 / - / 0.501."},
        {"burn values", [](Sheet&) {}, 636.5, "0.0301 | 5.123 | 0.350 | 0.9877  (4 firings)"},
        {"burn from estimated pressures", [](Sheet&) {}, 651.5,
         "Predicted burn rate at 1,000 psi: 0.3377 in/s (8.578 mm/s). Firing pressures estimated from Kn at 90% c* "
         "efficiency, not measured."},
        {"burn from measured firings", [](Sheet& s) { s.burn_estimated.reset(); }, 651.5,
         "Predicted burn rate at 1,000 psi: 0.3377 in/s (8.578 mm/s). Fitted from measured test firings."},
        {"not characterized", [](Sheet& s) { s.burn.reset(); }, 622.5,
         "Not characterized. Burn rate must be measured from test firings; it cannot be predicted from chemistry."},
        {"first warning only", [](Sheet&) {}, 740, "Warning: Sea-level flow separates from the nozzle wall."},
        {"no warning", [](Sheet& s) { s.result.warnings.clear(); }, 740, ""},
        {"values that are not finite",
         [](Sheet& s) {
             s.result.shifting.isp_s = nan;
             s.result.shifting.cstar_ft_s = std::numeric_limits<double>::infinity();
             s.result.chamber.t_k = -std::numeric_limits<double>::infinity();
         },
         254, "NaN s | inf ft/s | -inf K | 0.06400 lb/in3"},
    };
    for (const auto& c : cases) EXPECT_EQ(row_at(drawn_with(c.change), c.y), c.row) << c.what;
}

}  // namespace

// A nozzle table of (ratio, vacuum Isp, sea-level Isp) rows.
std::vector<NozzlePoint> nozzle_of(std::initializer_list<std::array<double, 3>> rows) {
    std::vector<NozzlePoint> nozzle;
    for (const auto& [ratio, vacuum, sea_level] : rows) {
        NozzlePoint point;
        point.expansion_ratio = ratio;
        point.isp_vacuum_s = vacuum;
        point.isp_sea_level_s = sea_level;
        nozzle.push_back(point);
    }
    return nozzle;
}

// The value labels of the chart's grid (size 7, left of the plot), from the bottom line up.
std::vector<std::string> grid_labels(const std::vector<Drawn>& drawn) {
    std::vector<std::string> labels;
    for (const Drawn& d : drawn) {
        if (d.size == 7 && d.x < 340) labels.push_back(d.text);
    }
    return labels;
}

TEST(DataSheet, ChartGridStepsAndWhenTheChartIsLeftOut) {
    const std::string title = "Specific impulse versus expansion ratio (shifting)";
    const struct {
        const char* what;
        std::vector<NozzlePoint> nozzle;
        bool titled;
        std::vector<std::string> labels;
    } cases[] = {
        {"two points up to 30", nozzle_of({{1, 200, 190}, {2, 220, 210}, {40, 260, 200}, {50, 262, 199}}), false, {}},
        {"values all zero", nozzle_of({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), true, {}},
        {"values all equal", nozzle_of({{1, 250, 250}, {2, 250, 250}, {3, 250, 250}}), true, {}},
        // rough 12.125: step 20 from 200 to 260.
        {"step 20", nozzle_of({{1, 258.8, 210.3}, {2, 240, 220}, {3, 250, 230}}), true, {"200", "220", "240", "260"}},
        // rough 2.25: step 2.5 from 230 to 242.5; the labels round their ties to even.
        {"step 2.5",
         nozzle_of({{1, 241, 232}, {2, 240, 236}, {3, 238, 235}, {31, 400, 100}}),
         true,
         {"230", "232", "235", "238", "240", "242"}},
        // A range of one ulp: the step no longer moves the value, so one line is drawn and the loop ends.
        {"a range of one ulp",
         nozzle_of({{1, 250, 250}, {2, std::nextafter(250.0, 300.0), 250}, {3, 250, 250}}),
         true,
         {"250"}},
    };
    for (const auto& c : cases) {
        const auto drawn = drawn_with([&](Sheet& s) { s.result.nozzle = c.nozzle; });
        EXPECT_EQ(find_text(drawn, title) != nullptr, c.titled) << c.what;
        EXPECT_EQ(find_text(drawn, "Vacuum") != nullptr, !c.labels.empty()) << c.what;
        EXPECT_EQ(grid_labels(drawn), c.labels) << c.what;
    }
    // In the sample, the labels sit 2.5 below their lines, the top line on the plot's top edge (355).
    const auto drawn = drawn_with([](Sheet& s) {
        s.result.nozzle = nozzle_of({{1, 258.8, 210.3}, {2, 240, 220}, {3, 250, 230}});
    });
    EXPECT_DOUBLE_EQ(find_text(drawn, "260")->y, 357.5);
    EXPECT_DOUBLE_EQ(find_text(drawn, "200")->y, 441.5);
}

std::vector<Hazard> flags(std::size_t count) {
    const Hazard kinds[] = {{Severity::Danger, "Primary explosive", "LEAD AZIDE can detonate."},
                            {Severity::Caution, "Toxic heavy metal", "LEAD AZIDE contains lead."},
                            {Severity::Note, "Unusually hot flame", "The chamber temperature of 3700 K is high."}};
    std::vector<Hazard> hazards;
    for (std::size_t i = 0; i < count; ++i) hazards.push_back(kinds[std::min<std::size_t>(i, 2)]);
    return hazards;
}

// The recipe grown to `lines` lines by repeating its own, with `hazards` flags.
Sheet grown(std::size_t lines, std::size_t hazards) {
    Sheet sheet = sample_sheet();
    while (sheet.items.size() < lines) sheet.items.push_back(sheet.items[sheet.items.size() % 3]);
    sheet.items.resize(lines);
    sheet.cost = Cost{"$", 8.5, 3, lines};
    sheet.hazards = flags(hazards);
    return sheet;
}

// The rows of the products column under `title`: species rows follow the title 13 points below it, then
// every 11.5 points.
std::size_t product_rows(const std::vector<Drawn>& drawn, const std::string& title) {
    const Drawn* head = find_text(drawn, title);
    if (head == nullptr) return 0;
    std::size_t rows = 0;
    const auto at = [&](double y) {
        return std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& d) {
            return d.size == 8.5 && !d.bold && d.x == head->x && std::fabs(d.y - y) < 0.005;
        });
    };
    while (at(head->y + 13 + 11.5 * double(rows))) ++rows;
    return rows;
}

std::size_t count_if(const std::vector<Drawn>& drawn, const std::function<bool(const Drawn&)>& which) {
    return static_cast<std::size_t>(std::count_if(drawn.begin(), drawn.end(), which));
}

std::size_t formulation_rows(const std::vector<Drawn>& drawn) {
    return count_if(drawn, [](const Drawn& d) { return d.size == 9.5 && !d.bold && d.x == 40; });
}

std::size_t hazard_rows(const std::vector<Drawn>& drawn) {
    return count_if(drawn, [](const Drawn& d) {
        return d.bold && d.size == 7.5 && (d.text == "DANGER" || d.text == "CAUTION" || d.text == "NOTE");
    });
}

// The number on the line that counts the flags left out, 0 without that line.
std::size_t hazards_counted(const std::vector<Drawn>& drawn) {
    static const std::regex more(R"(\.\.\. and (\d+) more\. See the recipe in Ombrel\.)");
    for (const Drawn& d : drawn) {
        std::smatch m;
        if (std::regex_match(d.text, m, more)) return std::stoul(m[1]);
    }
    return 0;
}

TEST(DataSheet, HazardRowsFitAboveTheFooterAndCountTheRest) {
    // Twelve lines with a cost line: the products sit beside the nozzle table and the first flag row falls
    // at 685.5, with room for three rows. Eight lines: the products keep four rows under the chart and the
    // first flag row falls at 717.5, room for one.
    const struct {
        const char* what;
        std::size_t lines;
        std::size_t flags;
        double y;
        std::string row;
    } cases[] = {
        {"three flags at 685.5, the last", 12, 3, 708.5,
         "NOTE | Unusually hot flame | The chamber temperature of 3700 K is high."},
        {"four flags at 685.5, the second", 12, 4, 697, "CAUTION | Toxic heavy metal | LEAD AZIDE contains lead."},
        {"four flags at 685.5, the rest counted", 12, 4, 708.5, "... and 2 more. See the recipe in Ombrel."},
        {"two flags at 717.5, the first", 8, 2, 717.5, "DANGER | Primary explosive | LEAD AZIDE can detonate."},
        {"two flags at 717.5, one counted", 8, 2, 729, "... and 1 more. See the recipe in Ombrel."},
    };
    for (const auto& c : cases) EXPECT_EQ(row_at(texts_of(render(grown(c.lines, c.flags))), c.y), c.row) << c.what;

    // Without a burn law the heading still sits 52 below the block's one line.
    const auto unfitted = drawn_with([](Sheet& s) { s.burn.reset(); });
    const Drawn* heading = find_text(unfitted, "HAZARD FLAGS");
    const Drawn* burn_line = find_text(unfitted,
                                       "Not characterized. Burn rate must be measured from test firings; it "
                                       "cannot be predicted from chemistry.");
    ASSERT_TRUE(heading != nullptr && burn_line != nullptr);
    EXPECT_EQ(heading->y - burn_line->y, 52);

    // The detail starts 8 points after the bold title.
    const auto drawn = texts_of(render(grown(12, 2)));
    const double title_width = 8.5 * text_width("Primary explosive", true) / 1000;
    EXPECT_DOUBLE_EQ(find_text(drawn, "LEAD AZIDE can detonate.")->x, std::round((86 + title_width + 8) * 100) / 100);
}

TEST(DataSheet, ALongRecipeKeepsItsFormulationWhileProductsThenHazardsThenTheChartGiveWay) {
    // Each sheet has a cost line, a transport line and a burn law; the sample's chamber has nine species.
    const struct {
        const char* what;
        std::size_t lines;
        std::size_t flags;
        std::size_t products;  // rows of each products column
        std::size_t listed;    // flag rows
        bool chart;
    } cases[] = {
        {"room for everything", 1, 1, 8, 1, true},
        {"products give rows until every flag is listed", 1, 6, 6, 6, true},
        {"products down to four, then the list ends on its count", 6, 6, 4, 2, true},
        {"four product rows leave room for the burn block", 12, 0, 4, 0, true},
        {"then the products move beside the nozzle table", 12, 6, 4, 2, false},
        {"the longest formulation, no flags", 20, 0, 4, 0, false},
        {"the longest formulation, six flags", 20, 6, 4, 1, false},
    };
    const std::string chart = "Specific impulse versus expansion ratio (shifting)";
    for (const auto& c : cases) {
        const auto drawn = texts_of(render(grown(c.lines, c.flags)));
        EXPECT_EQ(formulation_rows(drawn), std::min<std::size_t>(c.lines, 12)) << c.what;
        EXPECT_EQ(product_rows(drawn, "Chamber"), c.products) << c.what;
        EXPECT_EQ(hazard_rows(drawn), c.listed) << c.what;
        EXPECT_EQ(hazards_counted(drawn), c.flags - c.listed) << c.what;
        EXPECT_EQ(find_text(drawn, chart) != nullptr, c.chart) << c.what;
        const Drawn* heads = find_text(drawn, "Frozen");
        const std::string beside = "Frozen | Shifting | Chamber | moles | mole %";
        EXPECT_EQ(row_at(drawn, heads->y) == beside, !c.chart) << c.what;
        const std::string products = "COMBUSTION PRODUCTS (MOLES PER 100 G OF PROPELLANT)";
        EXPECT_NE(find_text(drawn, c.chart ? products : "NOZZLE PERFORMANCE AND " + products), nullptr) << c.what;
    }
}

// Points of the stroked lines, the polylines and the filled rectangles' corners, in PDF coordinates.
std::vector<Point> path_points(const std::string& file) {
    static const std::regex point(R"((-?[\d.]+) (-?[\d.]+) [ml]\b)");
    static const std::regex rectangle(R"(^(\S+) (\S+) (\S+) (\S+) re f$)");
    std::vector<Point> points;
    std::istringstream lines(content_stream(file));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("BT ")) continue;
        std::smatch m;
        if (std::regex_match(line, m, rectangle)) {
            const double x = std::stod(m[1]), y = std::stod(m[2]);
            points.push_back({x, y});
            points.push_back({x + std::stod(m[3]), y + std::stod(m[4])});
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), point); it != std::sregex_iterator(); ++it) {
            points.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
        }
    }
    return points;
}

TEST(DataSheet, EveryRecipeLengthAndBlockMixStaysOnThePageAboveTheFooter) {
    const std::string footer[] = {
        "Ideal thermochemical predictions. Delivered performance is lower; verify with test firings. Not a statement "
        "of safety.",
        "Made with Ombrel, propellant thermochemistry by Velmora  |  velmora.com"};
    for (const std::size_t lines : {1u, 4u, 12u, 20u}) {
        for (const bool cost : {false, true}) {
            for (const bool transport : {false, true}) {
                for (const bool burn : {false, true}) {
                    for (const std::size_t hazards : {0u, 1u, 6u}) {
                        Sheet sheet = grown(lines, hazards);
                        if (!cost) sheet.cost.reset();
                        if (!transport) sheet.result.transport = {};
                        if (!burn) sheet.burn.reset();
                        const std::string what = fmt::format("{} lines, cost {}, transport {}, burn law {}, {} flags",
                                                             lines, cost, transport, burn, hazards);
                        const std::string file = render(sheet);
                        const auto drawn = texts_of(file);

                        EXPECT_EQ(formulation_rows(drawn), std::min<std::size_t>(lines, 12)) << what;
                        const std::string more = fmt::format("... and {} more ingredients", lines - 12);
                        EXPECT_EQ(find_text(drawn, more) != nullptr, lines > 12) << what;
                        EXPECT_EQ(hazard_rows(drawn) + hazards_counted(drawn), hazards) << what;
                        EXPECT_GE(hazard_rows(drawn), std::min<std::size_t>(hazards, 1)) << what;
                        EXPECT_GE(product_rows(drawn, "Chamber"), 4u) << what;

                        for (const Drawn& d : drawn) {
                            const double width = d.size * text_width(d.text, d.bold) / 1000;
                            EXPECT_TRUE(d.x >= 0 && d.x + width <= 612 && d.y - d.size >= 0 && d.y <= 792)
                                << what << ": off the page: " << d.text;
                            // The footer's two lines sit under its rule (746) and its warning line at 740;
                            // everything else keeps clear of both.
                            if (d.text == footer[0] || d.text == footer[1]) continue;
                            if (d.text.starts_with("Warning: ")) {
                                EXPECT_EQ(d.y, 740) << what;
                                continue;
                            }
                            EXPECT_LE(d.y, 730) << what << ": into the footer: " << d.text;
                        }
                        for (const Point& p : path_points(file)) {
                            EXPECT_TRUE(p.x >= 0 && p.x <= 612 && p.y >= 46 && p.y <= 792)
                                << what << ": a line or box at " << p.x << ", " << p.y;
                        }
                    }
                }
            }
        }
    }
}

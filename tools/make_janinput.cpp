// Writes JANINPUT.DAT, the legacy product-species file, from NASA's thermo.inp.
//
//   make_janinput <thermo.inp> <JANINPUT.DAT>
//
// Every product species that the fixed-column record can hold becomes one record of one or two
// blocks, up to 6000 K. A block's A to E are a least-squares fit to NASA's heat capacity over the
// block's range in the 7-term form in tau = T/1000 (cal/(mol K)); F and G fix the enthalpy and
// entropy: on the block that starts at room temperature so that h(298.15) is the heat of formation
// and s(298.15) NASA's entropy, on any other block so that both fit NASA's over the block. Species
// that no two blocks follow within 1 % in cp and 0.2 kcal/mol in h are left out, and said so.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tavix_core/elements.hpp"
#include "tavix_core/species.hpp"
#include "tavix_core/thermo.hpp"
#include "tavix_data/cea.hpp"

namespace {

using tavix_core::species::Phase;
using tavix_core::species::Species;
using tavix_core::thermo::ThermoFit;

constexpr double T_STANDARD = 298.15;  // K
// Legacy blocks end here; combustion never reaches the hotter NASA intervals of the ions and atoms.
constexpr double T_CEILING = 6000.0;
// Below this the legacy form holds heat capacity constant, so a block cannot start lower.
constexpr double T_FLOOR = tavix_core::thermo::LEGACY_FLOOR_K;
// A block starting no higher than this carries the heat of formation at 298.15 K: NASA starts many
// room-temperature fits at 300 K.
constexpr double T_ROOM_START = 300.0;

// What every block must meet against the NASA fit, and the share of it a single block must meet to
// be used alone.
constexpr double CP_TOLERANCE = 0.01;  // relative
constexpr double H_TOLERANCE = 200.0;  // cal/mol
constexpr double ONE_BLOCK_SHARE = 0.25;
// Plain least squares on cp is kept where it meets this share; beyond it the weighted fit is tried.
constexpr double WEIGHTED_FROM = 0.5;
constexpr double SAMPLE_STEP_K = 5.0;
constexpr double MIN_BLOCK_K = 10.0;

// Seven written digits of coefficients below this keep h within a calorie; larger ones are used only
// where no other fit meets the tolerances.
constexpr double MAX_COEFFICIENT = 1e4;

constexpr std::size_t PAIR_COUNT = 6;
constexpr int MAX_COUNT = 99;  // two columns
constexpr char END_OF_FILE = '\x1a';

// ---------------------------------------------------------------------------------------------
// Number and field texts of the record lines

// 13 columns, 7 significant digits: "0.6713478E+01", "-.1294182E+01".
std::string number_text(double value) {
    if (value == 0.0 || std::abs(value) < 1e-98) return "0.0000000E+00";
    const std::string scientific = fmt::format("{:.6E}", std::abs(value));  // "6.713478E+00"
    const std::string digits = scientific.substr(0, 1) + scientific.substr(2, 6);
    const int exponent = std::stoi(scientific.substr(9)) + 1;
    return fmt::format("{}{}E{}{:02}", value < 0 ? "-." : "0.", digits, exponent < 0 ? '-' : '+', std::abs(exponent));
}

// A number as the reader will take it back.
double read_number(std::string_view text) {
    return tavix_data::cea::parse_d(text).value_or(0.0);
}

double rounded(double value) {
    return read_number(number_text(value));
}

// 5 columns: whole kelvins right-justified, or one decimal where the bound has a fraction.
std::string bound_text(double t) {
    const double whole = std::round(t);
    if (std::abs(t - whole) < 0.05 || t >= 1000.0) return fmt::format("{:>5}", static_cast<long>(whole));
    return fmt::format("{:>5.1f}", t);
}

// ---------------------------------------------------------------------------------------------
// Least squares

// The terms of the legacy heat capacity: cp = A + B tau + C tau^2 + D tau^3 + E / tau^2.
double term(std::size_t index, double tau) {
    switch (index) {
        case 0:
            return 1.0;
        case 1:
            return tau;
        case 2:
            return tau * tau;
        case 3:
            return tau * tau * tau;
        default:
            return 1.0 / (tau * tau);
    }
}

// Solves min |X c - y| by Householder QR, X given by its columns. The columns are scaled to unit
// length first, which keeps narrow temperature ranges well conditioned.
std::vector<double> least_squares(std::vector<std::vector<double>> columns, std::vector<double> y) {
    const std::size_t n = columns.size();
    const std::size_t m = y.size();
    std::vector<double> scale(n, 1.0);
    for (std::size_t j = 0; j < n; ++j) {
        double norm = 0.0;
        for (const double x : columns[j]) norm += x * x;
        scale[j] = norm > 0 ? std::sqrt(norm) : 1.0;
        for (double& x : columns[j]) x /= scale[j];
    }
    std::vector<double> diagonal(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        auto& v = columns[k];
        double norm = 0.0;
        for (std::size_t i = k; i < m; ++i) norm += v[i] * v[i];
        norm = std::sqrt(norm);
        const double alpha = v[k] > 0 ? -norm : norm;
        diagonal[k] = alpha;
        v[k] -= alpha;
        double v_norm2 = 0.0;
        for (std::size_t i = k; i < m; ++i) v_norm2 += v[i] * v[i];
        if (v_norm2 == 0.0) continue;
        const auto reflect = [&](std::vector<double>& target) {
            double dot = 0.0;
            for (std::size_t i = k; i < m; ++i) dot += v[i] * target[i];
            const double factor = 2.0 * dot / v_norm2;
            for (std::size_t i = k; i < m; ++i) target[i] -= factor * v[i];
        };
        for (std::size_t j = k + 1; j < n; ++j) reflect(columns[j]);
        reflect(y);
    }
    // Back substitution on R, whose strict upper part sits in the reflected columns.
    std::vector<double> c(n, 0.0);
    for (std::size_t k = n; k-- > 0;) {
        double sum = y[k];
        for (std::size_t j = k + 1; j < n; ++j) sum -= columns[j][k] * c[j];
        c[k] = diagonal[k] != 0.0 ? sum / diagonal[k] : 0.0;
    }
    for (std::size_t j = 0; j < n; ++j) c[j] /= scale[j];
    return c;
}

// ---------------------------------------------------------------------------------------------
// Fitting one species

// NASA's values at t for a block from t_low to t_high: the fit of the NASA interval that holds t on
// the block's side of a joint (NASA's enthalpy can jump at a joint, and the engine's blend there is
// no part of the data), or the engine's constant-heat-capacity continuation outside every interval.
tavix_core::thermo::ThermoValues nasa_values(const Species& species, double t, double t_low, double t_high) {
    const double inward = t <= (t_low + t_high) / 2 ? 1e-6 : -1e-6;
    for (const auto& interval : species.mixture_state.intervals) {
        if (interval.t_low <= t + inward && t + inward <= interval.t_high) return interval.fit.eval(t);
    }
    const auto point = species.mixture_state.eval(t);
    return {point.cp, point.h, point.s};
}

// NASA's values on a grid of temperatures over a block.
struct Samples {
    std::vector<double> t;
    std::vector<double> cp;
    std::vector<double> h;
    std::vector<double> s;
};

Samples sample(const Species& species, double t_low, double t_high, double step_k = SAMPLE_STEP_K) {
    const auto steps = static_cast<std::size_t>(std::max(20.0, std::ceil((t_high - t_low) / step_k)));
    Samples samples;
    for (std::size_t i = 0; i <= steps; ++i) {
        const double t = t_low + (t_high - t_low) * static_cast<double>(i) / static_cast<double>(steps);
        const auto values = nasa_values(species, t, t_low, t_high);
        samples.t.push_back(t);
        samples.cp.push_back(values.cp);
        samples.h.push_back(values.h);
        samples.s.push_back(values.s);
    }
    return samples;
}

struct Block {
    std::array<double, 7> coefficients{};  // A..G as written
    std::string low_text;
    std::string high_text;
    double cp_error = 0.0;  // worst relative heat-capacity error over the block
    double h_error = 0.0;   // worst enthalpy error, cal/mol
    bool weighted = false;  // fitted by the reweighted cp-and-h least squares

    // 1 where the block just meets the tolerances.
    double score() const { return std::max(cp_error / CP_TOLERANCE, h_error / H_TOLERANCE); }

    // For choosing between fits: those within the tolerances first, and among them those written
    // exactly enough (large coefficients cancel, and seven written digits of them lose the enthalpy).
    double rank() const {
        const bool exact_enough = std::all_of(coefficients.begin(), coefficients.end(),
                                              [](double c) { return std::abs(c) < MAX_COEFFICIENT; });
        if (score() > 1.0) return 2.0 + score();
        return exact_enough ? score() : 1.0 + score();
    }
};

double worst_rank(const std::vector<Block>& blocks) {
    double worst = 0.0;
    for (const auto& block : blocks) worst = std::max(worst, block.rank());
    return worst;
}

double worst_score(const std::vector<Block>& blocks) {
    double worst = 0.0;
    for (const auto& block : blocks) worst = std::max(worst, block.score());
    return worst;
}

// Where a block's enthalpy and entropy are pinned (h = h_cal, s = s at t). A block without one
// takes the F and G that fit NASA's enthalpy and entropy best over its range.
struct Anchor {
    double t;
    double h_cal;
    double s;
};

// The block's worst errors against NASA's values.
void measure(Block& block, const Samples& samples) {
    const ThermoFit fit = ThermoFit::legacy(block.coefficients);
    block.cp_error = 0.0;
    block.h_error = 0.0;
    for (std::size_t i = 0; i < samples.t.size(); ++i) {
        const auto values = fit.eval(samples.t[i]);
        block.cp_error = std::max(block.cp_error, std::abs(values.cp - samples.cp[i]) / std::abs(samples.cp[i]));
        block.h_error = std::max(block.h_error, std::abs(values.h - samples.h[i]));
    }
}

// What each heat-capacity term adds to h / 1000 (before F) and to s (before G).
double h_term(std::size_t index, double tau) {
    switch (index) {
        case 0:
            return tau;
        case 1:
            return tau * tau / 2;
        case 2:
            return tau * tau * tau / 3;
        case 3:
            return tau * tau * tau * tau / 4;
        default:
            return -1.0 / tau;
    }
}

double s_term(std::size_t index, double tau) {
    switch (index) {
        case 0:
            return std::log(tau);
        case 1:
            return tau;
        case 2:
            return tau * tau / 2;
        case 3:
            return tau * tau * tau / 3;
        default:
            return -1.0 / (2 * tau * tau);
    }
}

constexpr std::size_t TERM_COUNT = 5;
using Terms = std::array<double, TERM_COUNT>;  // A..E

// Rounds A..E as written, adds F and G (`f` when the fit found it), and measures the block against
// NASA's values.
Block finish(const Samples& samples, const std::optional<Anchor>& anchor, const Terms& terms,
             std::optional<double> f = std::nullopt) {
    Block block;
    auto& c = block.coefficients;
    for (std::size_t k = 0; k < TERM_COUNT; ++k) c[k] = rounded(terms[k]);
    const auto h_sum = [&](double t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < TERM_COUNT; ++k) sum += c[k] * h_term(k, t / 1000.0);
        return sum;
    };
    const auto s_sum = [&](double t) {
        double sum = 0.0;
        for (std::size_t k = 0; k < TERM_COUNT; ++k) sum += c[k] * s_term(k, t / 1000.0);
        return sum;
    };
    if (anchor) {
        c[5] = anchor->h_cal / 1000.0 - h_sum(anchor->t);
        c[6] = anchor->s - s_sum(anchor->t);
    } else {
        double h_mean = 0.0;
        double s_mean = 0.0;
        for (std::size_t i = 0; i < samples.t.size(); ++i) {
            h_mean += samples.h[i] / 1000.0 - h_sum(samples.t[i]);
            s_mean += samples.s[i] - s_sum(samples.t[i]);
        }
        const auto count = static_cast<double>(samples.t.size());
        c[5] = f.value_or(h_mean / count);
        c[6] = s_mean / count;
    }
    c[5] = rounded(c[5]);
    c[6] = rounded(c[6]);
    measure(block, samples);
    return block;
}

// Plain least squares of cp on some of the terms (indexes into A..E); the others stay 0.
Terms fit_cp(const Samples& samples, std::span<const std::size_t> indexes) {
    std::vector<std::vector<double>> columns;
    for (const std::size_t index : indexes) {
        std::vector<double> column;
        for (const double t : samples.t) column.push_back(term(index, t / 1000.0));
        columns.push_back(std::move(column));
    }
    const std::vector<double> solved = least_squares(std::move(columns), samples.cp);
    Terms terms{};
    for (std::size_t i = 0; i < indexes.size(); ++i) terms[indexes[i]] = solved[i];
    return terms;
}

// Least squares on cp and h together, each row scaled by its tolerance and reweighted toward the
// worst rows (Lawson's iteration), so that the largest error shrinks. For the few species whose
// heat capacity has a hump (low electronic states, a transition's tail) that plain least squares
// leaves too far off at a few temperatures.
Block fit_weighted(const Samples& samples, const std::optional<Anchor>& anchor) {
    constexpr int ITERATIONS = 30;
    const std::size_t n = samples.t.size();
    const std::size_t unknowns = anchor ? TERM_COUNT : TERM_COUNT + 1;  // F is the sixth when free
    std::vector<std::vector<double>> base(unknowns, std::vector<double>(2 * n, 0.0));
    std::vector<double> target(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double tau = samples.t[i] / 1000.0;
        for (std::size_t k = 0; k < TERM_COUNT; ++k) {
            base[k][i] = term(k, tau) / (CP_TOLERANCE * samples.cp[i]);
            const double h_offset = anchor ? h_term(k, anchor->t / 1000.0) : 0.0;
            base[k][n + i] = 1000.0 * (h_term(k, tau) - h_offset) / H_TOLERANCE;
        }
        if (!anchor) base[TERM_COUNT][n + i] = 1000.0 / H_TOLERANCE;
        target[i] = 1.0 / CP_TOLERANCE;
        target[n + i] = (samples.h[i] - (anchor ? anchor->h_cal : 0.0)) / H_TOLERANCE;
    }

    std::vector<double> weights(2 * n, 1.0 / static_cast<double>(2 * n));
    std::optional<Block> best;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        std::vector<std::vector<double>> columns = base;
        std::vector<double> y = target;
        for (std::size_t row = 0; row < 2 * n; ++row) {
            const double root = std::sqrt(weights[row]);
            for (auto& column : columns) column[row] *= root;
            y[row] *= root;
        }
        const std::vector<double> solved = least_squares(std::move(columns), std::move(y));
        Terms terms{};
        std::copy_n(solved.begin(), TERM_COUNT, terms.begin());
        Block block = finish(samples, anchor, terms, anchor ? std::nullopt : std::optional(solved[TERM_COUNT]));
        block.weighted = true;
        if (!best || block.rank() < best->rank()) best = block;

        double total = 0.0;
        for (std::size_t row = 0; row < 2 * n; ++row) {
            double fitted = 0.0;
            for (std::size_t k = 0; k < unknowns; ++k) fitted += base[k][row] * solved[k];
            weights[row] *= std::abs(fitted - target[row]) + 1e-12;
            total += weights[row];
        }
        for (double& weight : weights) weight /= total;
    }
    return *best;
}

// The term sets tried, simplest first: narrow ranges need few terms, and fewer terms keep the
// written 7-digit coefficients from cancelling.
const std::vector<std::vector<std::size_t>> TERM_SETS = {{0}, {0, 1}, {0, 1, 4}, {0, 1, 2, 4}, {0, 1, 2, 3, 4}};

// The simplest plain fit that comfortably meets the tolerances, else the best plain fit; where that
// stays outside half the tolerances and `weighted` allows, the weighted fit when it does better.
Block fit_block(const Species& species, const std::string& low_text, const std::string& high_text, double dhf_cal,
                bool weighted) {
    const double t_low = read_number(low_text);
    const double t_high = read_number(high_text);
    const Samples samples = sample(species, t_low, t_high);
    std::optional<Anchor> anchor;
    if (t_low <= T_ROOM_START) anchor = Anchor{T_STANDARD, dhf_cal, nasa_values(species, T_STANDARD, t_low, t_high).s};

    std::optional<Block> best;
    for (const auto& indexes : TERM_SETS) {
        Block block = finish(samples, anchor, fit_cp(samples, indexes));
        if (!best || block.rank() < best->rank()) best = std::move(block);
        if (best->rank() <= ONE_BLOCK_SHARE) break;
    }
    if (weighted && best->rank() > WEIGHTED_FROM) {
        Block reweighted = fit_weighted(samples, anchor);
        if (reweighted.rank() < best->rank()) best = std::move(reweighted);
    }
    best->low_text = low_text;
    best->high_text = high_text;
    return *best;
}

// One block where it meets a quarter of the tolerances, else two. The split is chosen among NASA's
// own joints and a grid across the range: the few that do best by plain least squares are fitted
// again with the weighted fit allowed, and the one whose worse block does best is kept.
std::vector<Block> fit_species(const Species& species, double t_low, double t_high) {
    constexpr int GRID = 40;
    constexpr std::size_t FINALISTS = 3;
    const double dhf_cal = species.dhf_kcal_mol * 1000.0;
    const std::string low_text = bound_text(t_low);
    const std::string high_text = bound_text(t_high);
    std::vector<Block> best{fit_block(species, low_text, high_text, dhf_cal, false)};
    if (best.front().rank() <= ONE_BLOCK_SHARE) return best;

    auto split_at = [&](const std::string& joint_text, bool weighted) {
        return std::vector<Block>{fit_block(species, low_text, joint_text, dhf_cal, weighted),
                                  fit_block(species, joint_text, high_text, dhf_cal, weighted)};
    };
    std::vector<std::pair<double, std::string>> ranked;  // (plain score, joint)
    auto consider = [&](double joint, double margin) {
        const std::string joint_text = bound_text(joint);
        const double written = read_number(joint_text);
        if (written < t_low + margin || written > t_high - margin) return;
        for (const auto& [score, text] : ranked) {
            if (text == joint_text) return;
        }
        ranked.emplace_back(worst_rank(split_at(joint_text, false)), joint_text);
    };
    // NASA's joints may be close together, as around a transition, where its enthalpy may jump.
    for (const auto& interval : species.mixture_state.intervals) consider(interval.t_high, 1.0);
    std::sort(ranked.begin(), ranked.end());
    if (ranked.empty() || ranked.front().first > WEIGHTED_FROM) {
        const double margin = std::max(MIN_BLOCK_K, (t_high - t_low) / GRID);
        for (int step = 1; step < GRID; ++step) consider(t_low + (t_high - t_low) * step / GRID, margin);
        std::sort(ranked.begin(), ranked.end());
    }
    if (ranked.empty()) best = {fit_block(species, low_text, high_text, dhf_cal, true)};
    for (std::size_t i = 0; i < std::min(FINALISTS, ranked.size()); ++i) {
        std::vector<Block> two = split_at(ranked[i].second, true);
        if (worst_rank(two) < worst_rank(best)) best = std::move(two);
    }
    // Still outside: move the split toward the worse block until the two balance.
    if (best.size() == 2 && worst_rank(best) > 1.0) {
        double step = (t_high - t_low) / GRID;
        for (int halving = 0; halving < 8; ++halving, step /= 2) {
            const double joint = read_number(best.front().high_text);
            const double moved = best[0].score() > best[1].score() ? joint - step : joint + step;
            if (moved <= t_low + MIN_BLOCK_K || moved >= t_high - MIN_BLOCK_K) continue;
            std::vector<Block> two = split_at(bound_text(moved), true);
            if (worst_rank(two) < worst_rank(best)) best = std::move(two);
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Record layout

struct Pair {
    std::string symbol;
    int count;
};

// The header pairs of a species, or why the record cannot hold it.
tavix_core::Result<std::vector<Pair>> header_pairs(const Species& species) {
    std::vector<Pair> pairs;
    for (const auto& [row, count] : species.formula) {
        const double whole = std::round(count);
        if (whole != count) return tavix_core::fail("a count that is not a whole number");
        if (whole < 1 || whole > MAX_COUNT) return tavix_core::fail("a count beyond two columns");
        pairs.push_back({std::string(tavix_core::elements::row(row).symbol), static_cast<int>(whole)});
    }
    if (species.formula.empty() && species.charge < 0) pairs.push_back({"E", 1});
    if (species.charge != 0) pairs.push_back({species.charge > 0 ? "+" : "-", std::abs(species.charge)});
    if (pairs.size() > PAIR_COUNT) return tavix_core::fail("more than six symbol pairs");
    return pairs;
}

char phase_letter(Phase phase) {
    switch (phase) {
        case Phase::Gas:
            return 'G';
        case Phase::Solid:
            return 'C';
        default:
            return 'L';
    }
}

// Columns 73-80: the serial right-justified and the line letter.
std::string line_end(long serial, char letter) {
    return fmt::format(" {:>6}-{}", serial, letter);
}

void write_block(std::string& out, const Species& species, const std::vector<Pair>& pairs, const Block& block,
                 long serial, char first_letter) {
    std::string pair_text;
    for (std::size_t i = 0; i < PAIR_COUNT; ++i) {
        pair_text += i < pairs.size() ? fmt::format("{:<2}{:>2}", pairs[i].symbol, pairs[i].count) : "    ";
    }
    out += fmt::format("{:<30.30}    ({}){:10}{}", species.name, phase_letter(species.phase), "", pair_text);
    out += line_end(serial, first_letter) + "\r\n";

    const auto& c = block.coefficients;
    const std::string bounds = block.low_text + " TO" + block.high_text + "      ";
    out += number_text(c[0]) + number_text(c[1]) + number_text(c[2]) + number_text(c[3]) + bounds;
    out += line_end(serial, static_cast<char>(first_letter + 1)) + "\r\n";
    out += number_text(c[4]) + number_text(c[5]) + number_text(c[6]) + number_text(species.dhf_kcal_mol) + bounds;
    out += line_end(serial, static_cast<char>(first_letter + 2)) + "\r\n";
}

// The tables ahead of the records: the elements ("ZZSYL": atomic number, symbol, symbol length),
// the widths of the numbers 2 to 22, and the name marks with their widths.
void write_preamble(std::string& out) {
    const std::map<std::string_view, int> beyond_radon = {{"D", 1},  {"RA", 88}, {"TH", 90}, {"PA", 91},
                                                          {"U", 92}, {"NP", 93}, {"PU", 94}, {"ES", 99}};
    for (std::size_t row = 0; row < tavix_core::elements::ELEMENT_COUNT; ++row) {
        const std::string_view symbol = tavix_core::elements::ELEMENT_TABLE[row].symbol;
        int number = static_cast<int>(row) + 1;
        if (row >= 86) {
            const auto found = beyond_radon.find(symbol);
            if (found == beyond_radon.end()) continue;  // the placeholders U1-U5 have no atomic number
            number = found->second;
        }
        out += fmt::format("{:>2}{:<2}{}\r\n", number, symbol, symbol.size());
    }
    out += "  0\r\n";
    for (int number = 2; number <= 22; ++number) out += fmt::format("{:<2}{}\r\n", number, number < 10 ? 1 : 2);
    out += " 0\r\n";
    for (const char* mark : {"&1", "*1", "+1", "-1"}) out += std::string(mark) + "\r\n";
}

struct Worst {
    double error = 0.0;
    std::string species;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_janinput <thermo.inp> <JANINPUT.DAT>\n";
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary | std::ios::ate);
    std::string thermo_text(input ? static_cast<std::size_t>(input.tellg()) : 0, '\0');
    input.seekg(0);
    if (!input || !input.read(thermo_text.data(), static_cast<std::streamsize>(thermo_text.size()))) {
        std::cerr << "make_janinput: cannot read " << argv[1] << "\n";
        return 1;
    }
    auto read = tavix_data::cea::parse(thermo_text);
    if (!read) {
        std::cerr << "make_janinput: " << argv[1] << ": " << read.error().debug_text() << "\n";
        return 1;
    }
    const auto& species_set = *read;

    std::string out;
    write_preamble(out);
    long serial = 0;
    std::map<std::string, std::vector<std::string>> left_out;  // reason -> species
    std::size_t two_block_records = 0;
    std::size_t weighted_blocks = 0;
    Worst worst_cp;
    Worst worst_h;
    for (const Species& species : species_set) {
        const auto pairs = header_pairs(species);
        if (!pairs) {
            left_out[pairs.error().message].push_back(species.name);
            continue;
        }
        const auto& intervals = species.mixture_state.intervals;
        const double t_low = std::max(intervals.front().t_low, T_STANDARD);
        const double t_high = std::min(intervals.back().t_high, T_CEILING);
        if (t_high <= T_FLOOR) {
            left_out["no data above 298.16 K"].push_back(species.name);
            continue;
        }
        std::vector<Block> blocks = fit_species(species, t_low, t_high);
        // The verdict is taken on a 1 K grid, finer than the fitting grid.
        for (auto& block : blocks) {
            const double low = read_number(block.low_text);
            const double high = read_number(block.high_text);
            measure(block, sample(species, low, high, 1.0));
        }
        if (worst_score(blocks) > 1.0) {
            left_out["no two-block fit within 1 % in cp and 0.2 kcal/mol in h"].push_back(species.name);
            continue;
        }
        ++serial;
        if (blocks.size() == 2) ++two_block_records;
        char letter = 'A';
        for (const auto& block : blocks) {
            write_block(out, species, *pairs, block, serial, letter);
            letter = static_cast<char>(letter + 3);
            if (block.weighted) ++weighted_blocks;
            if (block.cp_error > worst_cp.error) worst_cp = {block.cp_error, species.name};
            if (block.h_error > worst_h.error) worst_h = {block.h_error, species.name};
        }
    }
    // The first blank line ends the records.
    out += "\r\n\r\n";
    out += END_OF_FILE;

    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output << out;
    output.close();
    if (!output) {
        std::cerr << "make_janinput: cannot write " << argv[2] << "\n";
        return 1;
    }

    std::cout << fmt::format(
        "make_janinput: {} species written, {} of them in two blocks, {} blocks by the weighted fit; worst cp "
        "{:.3f} % ({}), worst h {:.1f} cal/mol ({})\n",
        serial, two_block_records, weighted_blocks, 100 * worst_cp.error, worst_cp.species, worst_h.error,
        worst_h.species);
    for (const auto& [reason, names] : left_out) {
        std::cout << fmt::format("  left out, {}: {}\n", reason, fmt::join(names, " "));
    }
    return 0;
}

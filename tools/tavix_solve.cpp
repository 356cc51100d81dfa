// tavix-solve: one solve from a JSON request on standard input, the SolveResult JSON on standard
// output, or the error text on standard error with exit status 1.
//
// {"items": [{"name": "KNO3", "formula": [["K", 1], ["N", 1], ["O", 3]], "dhf_cal_g": -1167,
//             "density_g_cc": 2.109, "grams": 65}, ...],
//  "chamber_psi": 1000, "exit_psi": 14.7, "database": "cea", "allow_ions": false}
//
// tavix-solve --repeat=N solves the request N times (each with its JSON text, as the solve command
// makes it), prints the last result, and writes "seconds-per-solve S" on standard error: the wall time of
// one solve after the species and transport tables are built. bench/engine_vs_cea uses it.
//
// "formula" may also be an object {"K": 1, "N": 1, "O": 3}; "name" and "density_g_cc" are optional.
// A line without "formula" takes the built-in ingredient of that "name": {"name": "SORBITOL", "grams": 35}.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/formulation/solve.hpp"
#include "tavix_core/elements.hpp"
#include "tavix_core/ingredient.hpp"
#include "tavix_core/json.hpp"
#include "tavix_core/performance.hpp"
#include "tavix_data/ingredients.hpp"

namespace {

using tavix_core::ingredient::Ingredient;
using tavix_core::json::Value;

// A request the tool cannot run; its text is shown as it stands.
struct RequestError {
    std::string text;
};

double number_at(const Value& object, const std::string& key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        throw RequestError{where + " needs \"" + key + "\" as a number."};
    }
    return found->get<double>();
}

void add_term(Ingredient& ingredient, const Value& symbol, const Value& count, const std::string& where) {
    if (!symbol.is_string() || !count.is_number()) {
        throw RequestError{where + ": a formula term is an element symbol and a count, as [\"K\", 1]."};
    }
    const std::string text = symbol.get<std::string>();
    const auto row = tavix_core::elements::lookup(text);
    if (!row) throw RequestError{where + ": Unknown element '" + text + "'."};
    const double atoms = count.get<double>();
    if (!(std::isfinite(atoms) && atoms > 0.0)) {
        throw RequestError{where + ": Atom count for " + text + " must be above zero."};
    }
    ingredient.formula.emplace_back(*row, atoms);
}

Ingredient explicit_ingredient(const Value& line, const std::string& where) {
    Ingredient ingredient;
    const auto name = line.find("name");
    ingredient.name = name != line.end() && name->is_string() ? name->get<std::string>() : where;
    const Value& formula = line.at("formula");
    if (formula.is_array()) {
        for (const Value& term : formula) {
            if (!term.is_array() || term.size() != 2) {
                throw RequestError{where + ": a formula term is an element symbol and a count, as [\"K\", 1]."};
            }
            add_term(ingredient, term[0], term[1], where);
        }
    } else if (formula.is_object()) {
        for (const auto& [symbol, count] : formula.items()) add_term(ingredient, Value(symbol), count, where);
    } else {
        throw RequestError{where + ": \"formula\" is a list of [element, count] pairs."};
    }
    ingredient.dhf_cal_g = number_at(line, "dhf_cal_g", where);
    const auto density = line.find("density_g_cc");
    if (density != line.end() && !density->is_null()) ingredient.density_g_cc = number_at(line, "density_g_cc", where);
    return ingredient;
}

// A line without a formula names a built-in ingredient, exactly as the library spells it.
Ingredient builtin(const Value& line, const std::string& where) {
    const auto name = line.find("name");
    if (name == line.end() || !name->is_string()) {
        throw RequestError{where + " needs a \"formula\" or the \"name\" of a built-in ingredient."};
    }
    const std::string wanted = name->get<std::string>();
    for (const Ingredient& ingredient : tavix_data::builtin_ingredients()) {
        if (ingredient.name == wanted) return ingredient;
    }
    throw RequestError{where + ": no built-in ingredient is named " + tavix_core::json::quote(wanted) + "."};
}

// The recipe lines whose grams are a finite number above 0.
std::vector<std::pair<Ingredient, double>> recipe_items(const Value& request) {
    if (!request.contains("items") || !request.at("items").is_array()) {
        throw RequestError{"The request needs \"items\": a list of recipe lines."};
    }
    std::vector<std::pair<Ingredient, double>> recipe;
    std::size_t number = 0;
    for (const Value& line : request.at("items")) {
        const std::string where = "Line " + std::to_string(++number);
        if (!line.is_object()) throw RequestError{where + " is not an object."};
        const double grams = number_at(line, "grams", where);
        Ingredient ingredient = line.contains("formula") ? explicit_ingredient(line, where) : builtin(line, where);
        if (std::isfinite(grams) && grams > 0.0) recipe.emplace_back(std::move(ingredient), grams);
    }
    if (recipe.empty()) throw RequestError{"Add at least one ingredient with a weight above zero."};
    return recipe;
}

// The database text, as the solve command passes it on; a request without one solves on the CEA set.
std::string database(const Value& request) {
    const auto found = request.find("database");
    return found != request.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool allow_ions(const Value& request) {
    const auto found = request.find("allow_ions");
    if (found == request.end() || found->is_null()) return false;
    if (!found->is_boolean()) throw RequestError{"\"allow_ions\" is true or false."};
    return found->get<bool>();
}

// One solve and its JSON text.
tavix_core::Result<std::string> solve_once(const std::vector<std::pair<Ingredient, double>>& items,
                                           const Value& request, double chamber_psi, double exit_psi, bool ions) {
    auto copy = items;
    auto outcome = ombrel_lib::run_solve(std::move(copy), database(request), ions, chamber_psi, exit_psi);
    if (!outcome) return tavix_core::unexpected(std::move(outcome).error());
    return tavix_core::json::written(*outcome);
}

int run(std::size_t repeat) {
    std::string text;
    std::array<char, 65536> chunk{};
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0;) text.append(chunk.data(), got);
    auto parsed = tavix_core::json::parse_document(text);
    if (!parsed) {
        std::cerr << "The request is not JSON: " << parsed.error().message << '\n';
        return 1;
    }
    const Value& request = parsed->value;
    if (!request.is_object()) {
        std::cerr << "The request is not a JSON object.\n";
        return 1;
    }
    try {
        auto items = recipe_items(request);
        const double chamber_psi = number_at(request, "chamber_psi", "The request");
        const double exit_psi = number_at(request, "exit_psi", "The request");
        const bool ions = allow_ions(request);
        if (repeat > 1) {
            // The tables are built by the first solve; the clock runs over the others.
            const auto first = solve_once(items, request, chamber_psi, exit_psi, ions);
            if (!first) {
                std::cerr << first.error().message << '\n';
                return 1;
            }
        }
        const auto start = std::chrono::steady_clock::now();
        tavix_core::Result<std::string> outcome;
        const std::size_t timed = repeat > 1 ? repeat - 1 : 1;
        for (std::size_t i = 0; i < timed; ++i) outcome = solve_once(items, request, chamber_psi, exit_psi, ions);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!outcome) {
            std::cerr << outcome.error().message << '\n';
            return 1;
        }
        std::cout << *outcome << '\n';
        if (repeat > 1) std::cerr << "seconds-per-solve " << elapsed.count() / static_cast<double>(timed) << '\n';
        return 0;
    } catch (const RequestError& error) {
        std::cerr << error.text << '\n';
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t repeat = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--repeat=", 0) == 0) {
            repeat = static_cast<std::size_t>(std::max(1L, std::strtol(argument.c_str() + 9, nullptr, 10)));
        } else {
            std::cerr << "usage: tavix-solve [--repeat=N] < request.json\n";
            return 2;
        }
    }
    try {
        return run(repeat);
    } catch (const std::exception& error) {
        std::cerr << "tavix-solve failed: " << error.what() << '\n';
        return 1;
    }
}

#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/ingredient.hpp"

// ingredient_cp_solid.json: specific heats of solid ingredients at 298.15 K by ingredient name.
namespace tavix_data::cp_solid {

struct CpSolid {
    double cp_solid_J_kgK = 0.0;
    std::string species;  // the condensed NASA CEA species whose fit gave the value
    std::string source;   // that species' citation
};

struct File {
    std::map<std::string, CpSolid> ingredients;  // by exact ingredient name; a name given twice keeps the later
};

// Reads the file's text; a text that is not such a file is refused, saying where.
tavix_core::Result<File> parse(std::string_view text);

// Gives every ingredient whose name equals a key byte for byte that entry's heat capacity and citation.
void apply(const File& file, std::vector<tavix_core::ingredient::Ingredient>& ingredients);

}  // namespace tavix_data::cp_solid

/*
 * Checks the built-in propellant presets and the rules parse_presets applies to their JSON. The
 * first two tests read the shared list from builtin_presets and compare it with fixed names,
 * pressures and percentages, and one recipe with the built-in ingredients. The last test feeds
 * small hand-made texts to parse_presets, some readable and some that must raise a ProgramFault.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tavix_core/fault.hpp"
#include "tavix_data/ingredients.hpp"
#include "tavix_data/presets.hpp"

namespace {

using tavix_data::presets::parse_presets;

TEST(Presets, AreTheTwentyOfTheFileInOrder) {
    const auto& presets = tavix_data::builtin_presets();
    ASSERT_EQ(presets.size(), 20U);
    EXPECT_EQ(presets.front().name, "KNSU 65/35");
    EXPECT_EQ(presets.back().name, "LOX / methane (O/F 3.5)");
    // Both calls must return the same object, so references into the list stay usable between
    // calls.
    EXPECT_EQ(&presets, &tavix_data::builtin_presets());
    for (const auto& preset : presets) {
        EXPECT_EQ(preset.recipe.has_value(), preset.name == "Wimpy Red") << preset.name;
        // Two presets have a chamber pressure of their own; a new preset that is not at 1000 psi
        // needs a branch here.
        const double expected_psi = preset.name == "Black powder 75/15/10"                 ? 300
                                    : preset.name == "Nitrous oxide / HTPB hybrid (O/F 7)" ? 500
                                                                                           : 1000;
        EXPECT_EQ(preset.chamber_psi, expected_psi) << preset.name;
        double total = 0;
        for (const auto& item : preset.items) total += item.percent;
        // Percentages such as 16.9 have no exact binary form, so the sum is compared with a
        // tolerance.
        EXPECT_NEAR(total, 100.0, 1e-9) << preset.name;
        EXPECT_FALSE(preset.description.empty() || preset.source.empty() || preset.family.empty()) << preset.name;
    }
}

TEST(Presets, WimpyRedCarriesItsRecipeForTheBuiltInIngredients) {
    const auto& presets = tavix_data::builtin_presets();
    // The position is fixed, so a preset inserted ahead of it fails the name check below.
    const auto& wimpy = presets[6];
    ASSERT_EQ(wimpy.name, "Wimpy Red");
    ASSERT_EQ(wimpy.items.size(), 5U);
    EXPECT_EQ(wimpy.items[3].ingredient, "IRON OXIDE");
    EXPECT_EQ(wimpy.items[3].percent, 0.1);
    EXPECT_EQ(wimpy.items[4].ingredient, "R45 HTPB (UTC)");
    EXPECT_EQ(wimpy.items[4].percent, 16.9);
    const auto& recipe = *wimpy.recipe;
    EXPECT_EQ(recipe["id"], "vmp_c9733f09cd745a3c9c26f8fa");
    EXPECT_EQ(recipe["format"], "ombrel-recipe");
    // The recipe names the curative at position 0 and keeps qor_ids that are built-in line numbers.
    const auto& ingredients = tavix_data::builtin_ingredients();
    EXPECT_EQ(recipe["cure"]["curative"], ingredients[0].name);
    for (const auto& item : recipe["items"]) {
        // An item without an id has no built-in ingredient to be compared with.
        if (item["qor_id"].is_null()) continue;
        const auto line = item["qor_id"].get<std::uint32_t>();
        const auto found = std::find_if(ingredients.begin(), ingredients.end(),
                                        [&](const auto& ingredient) { return ingredient.qor_id == line; });
        // Must stop the test here, because the next line dereferences the iterator.
        ASSERT_NE(found, ingredients.end()) << line;
        EXPECT_EQ(found->name, item["name"]);
    }
}

TEST(Presets, ReadingRules) {
    const std::string head = R"([{"name": "P", "family": "Sugar", "description": "d", "source": "s", )";
    const std::string items = R"("items": [{"ingredient": "sorbitol", "percent": 100, "note": 1}])";
    // The head ends in a comma and leaves the object open, so the middle must start with a key and
    // must not end with a comma.
    const auto read = [&](const std::string& middle) { return parse_presets(head + middle + "}]"); };

    const auto plain = read(R"("chamber_psi": 1000, "recipe": null, )" + items);
    ASSERT_EQ(plain.size(), 1U);
    EXPECT_FALSE(plain[0].recipe);
    EXPECT_EQ(plain[0].items[0].ingredient, "sorbitol");  // names are not checked here
    // Inside a recipe a repeated key is allowed: the last value wins but keeps the first position,
    // so b becomes 2 and still comes before a. In the preset itself a repeated key is an error, as
    // the list below shows.
    const auto with_recipe = read(R"("chamber_psi": 1000, "recipe": {"b": 1, "a": [true], "b": 2}, )" + items);
    EXPECT_EQ(tavix_core::json::dump(*with_recipe[0].recipe), R"({"b":2,"a":[true]})");

    const std::string unreadable[] = {
        items,                                            // no chamber_psi
        R"("chamber_psi": "1000", )" + items,             // wrong type
        R"("chamber_psi": true, )" + items,               // a boolean is no number
        R"("chamber_psi": 1000, "name": "Q", )" + items,  // a key given twice
        R"("chamber_psi": 1000, "items": [{"ingredient": "A", "percent": 50, "percent": 50}])",
    };
    for (const auto& middle : unreadable) {
        try {
            read(middle);
            // Reached only when the text was accepted.
            ADD_FAILURE() << middle;
        } catch (const tavix_core::ProgramFault& fault) {
            // The message names the data file even though the text came from this test.
            EXPECT_TRUE(std::string(fault.what()).starts_with("propellants.json: ")) << fault.what();
        }
    }
}

}  // namespace

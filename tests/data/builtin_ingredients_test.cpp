/*
 * Checks the built-in ingredient list against its sources: the fixed-width QORCODED.DAF file, a
 * set of extra records in JSON, and solid heat capacities attached by name. The tests go from the
 * raw bytes of the file to the parsed records, then to the joined list, in which the file's
 * records come first and the extras follow. Many checks use fixed positions in that list, so
 * inserting or reordering records breaks them even when the data is right. Others look ingredients
 * up by exact name, the way the presets refer to them. The last tests feed small JSON texts to the
 * reader of the extras to settle what it accepts and what it reports as a fault.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tavix_core/elements.hpp"
#include "tavix_core/fault.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/columns.hpp"
#include "tavix_data/cp_solid.hpp"
#include "tavix_data/files.hpp"
#include "tavix_data/ingredients.hpp"
#include "tavix_data/presets.hpp"
#include "tavix_data/qorcoded.hpp"

namespace {

using tavix_core::ingredient::Ingredient;
using tavix_core::ingredient::IngredientCategory;

// Elements appear in the order the formula stores them, so comparing the text also checks that
// order. Counts are cut to whole numbers: 0.5 prints as 0, and a fractional count needs a check of
// its own.
std::string formula_text(const Ingredient& ingredient) {
    std::string text;
    for (const auto& [row, count] : ingredient.formula) {
        if (!text.empty()) text += ", ";
        text += std::string(tavix_core::elements::row(row).symbol) + " " + std::to_string(static_cast<int>(count));
    }
    return text;
}

// Compares names exactly, including letter case and spaces. Callers use it to tell a missing name
// (0) from an ambiguous one (2 or more).
std::size_t occurrences(const std::vector<Ingredient>& list, std::string_view name) {
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const Ingredient& ingredient) { return ingredient.name == name; }));
}

TEST(QorcodedFile, HasTheFixedSizeAndLineWidth) {
    const auto file = tavix_data::data_file("QORCODED.DAF");
    // The size follows from the layout: 1,092 lines of 81 characters plus two for the line ending,
    // 1,092 x 83 = 90,636 bytes.
    EXPECT_EQ(file.size(), 90'636U);
    std::size_t lines = 0;
    for (std::size_t start = 0; start < file.size(); ++lines) {
        const auto end = file.find("\r\n", start);
        // This must stop the test rather than just record a failure. With no line ending found,
        // the addition of 2 below would wrap round to 1 and the loop would start over near the
        // beginning of the file.
        ASSERT_NE(end, std::string_view::npos) << "line " << lines + 1 << " has no carriage return and line feed";
        ASSERT_EQ(end - start, 81U) << "line " << lines + 1;
        EXPECT_EQ(file[end - 1], ']') << "line " << lines + 1;
        start = end + 2;
    }
    EXPECT_EQ(lines, 1'092U);
}

TEST(QorcodedFile, ReadsWithoutWarningAndRecordNumbersAreLineNumbers) {
    const auto file = tavix_data::data_file("QORCODED.DAF");
    const auto result = tavix_data::qorcoded::parse(file);
    // Calling front() on the warnings is valid, because the message is built just when the check
    // fails and the list is then not empty.
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    ASSERT_EQ(result.ingredients.size(), 1'024U);
    const auto lines = tavix_data::split_lines(file);
    for (const auto& ingredient : result.ingredients) {
        // Record numbers start at 1 and the vector of lines at 0, hence the subtraction. The
        // number written in the line itself is read again from its raw field, so a parser that
        // merely counted records would be caught.
        const auto written = tavix_data::cea::parse_d(tavix_data::raw_field(lines[*ingredient.qor_id - 1], 5, 9));
        EXPECT_EQ(written.value(), *ingredient.qor_id) << ingredient.name;
    }
    EXPECT_EQ(result.ingredients.front().qor_id, 29U);
    EXPECT_EQ(result.ingredients.back().qor_id, 1'092U);
}

// The records the presets and the page's common list use, as the file writes them.
TEST(QorcodedFile, GivesThePublishedRecordsExactly) {
    // A position counts from 0 in the parsed list, a line from 1 in the file; they are 29 apart at
    // the first record and 69 apart at the last. A null name skips the name check, and a null
    // formula skips the formula, heat, density and category.
    struct Published {
        std::size_t position;
        std::uint32_t line;
        const char* name;
        const char* formula;
        double dhf;
        double density_lb_in3;
        IngredientCategory category;
    };
    using enum IngredientCategory;
    // Heats are in cal/g and densities in lb/in3. A density of .0000, as for calcium carbonate, is
    // expected to come through as zero and not to be replaced by a default.
    const Published records[] = {
        // A polyisocyanate curative near 1.2 g/cc (RecordsHoldTheirSourcesFigures), not 2.86.
        {0, 29, nullptr, "C 9, H 16, O 10, N 8", -776, .0444, Other},
        {108, 137, "AMMONIUM PERCHLORATE (AP)", "CL 1, H 4, N 1, O 4", -602, .0704, Oxidizer},
        {765, 821, "POTASSIUM NITRATE", "N 1, O 3, K 1", -1167, .0767, Oxidizer},
        {766, 822, "POTASSIUM PERCHLORATE (KCLO4)", "CL 1, K 1, O 4", -742, .0910, Oxidizer},
        {105, 134, "AMMONIUM NITRATE", "H 4, N 2, O 3", -1090, .0623, Oxidizer},
        {829, 886, "SODIUM NITRATE", "N 1, O 3, NA 1", -1312, .0816, Oxidizer},
        {128, 157, "BARIUM NITRATE", "N 2, O 6, BA 1", -907, .1170, Oxidizer},
        {840, 897, "SUCROSE (TABLE SUGAR)", "H 22, C 12, O 11", -1550, .0574, Other},
        {788, 845, "R45 HTPB (UTC)", "H 981, C 654, O 6", 5, .0336, Binder},
        {491, 537, "IPDI", "C 12, H 18, N 2, O 2", -501, .0384, Other},
        {691, 742, "PAPI", "C 224, H 155, O 27, N 27", -202, .0448, Other},
        // HDI biuret, not GAP's chemistry (RecordsHoldTheirSourcesFigures).
        {606, 656, "N-100", "C 23, H 38, O 5, N 6", -882, .0408, Other},
        {426, 470, "HMDI", "C 8, H 12, O 2, N 2", -717, .0375, Other},
        {327, 368, "DIOCTYL ADIPATE", "H 42, C 22, O 4", -733, .0332, Additive},
        {501, 547, "ISODECYL PELARGONATE", "C 19, H 38, O 2", -714, .0000, Other},
        {341, 383, "EPOXY 201", "H 24, C 16, O 4", -661, .0404, Curative},
        {34, 63, "ALUMINUM (PURE CRYSTALINE)", "AL 1", 0, .0976, Metal},
        {558, 605, "MAGNESIUM (PURE CRYSTALINE)", "MG 1", 0, .0628, Metal},
        {892, 949, "TITANIUM", "TI 1", 0, .1626, Metal},
        {980, 1039, "ZINC", "ZN 1", 0, .2578, Other},
        {169, 203, "BORON (AMORPHOUS)", "B 1", 37, .0856, Metal},
        {495, 541, "IRON OXIDE", "O 3, FE 2", -1230, .1840, Additive},
        {612, 662, "N-BUTYL FERROCENE", "H 18, C 14, FE 1", 10, .0430, Other},
        {229, 267, "CATOCENE", "C 27, H 32, FE 2", 115, .0414, Additive},
        {260, 298, "COPPER CHROMITE", "CR 1, CU 1, O 3", -164, .2148, Other},
        {262, 300, "COPPER OXIDE", "O 1, CU 2", -278, .2160, Other},
        {212, 246, "CARBON BLACK", "C 1", 0, .0637, Additive},
        {841, 898, "SULFUR", "S 1", 0, .0747, Other},
        {197, 231, "CALCIUM CARBONATE (CACO3)", "C 1, O 3, CA 1", -2895, .0000, Other},
        // The liquid's density at its boiling point, not the gas's in g/L (RecordsHoldTheirSourcesFigures).
        {657, 708, "NITROUS OXIDE", "N 2, O 1", 443, .0443, Other},
        {686, 737, "OXYGEN (LIQUID)", "O 2", -97, .0412, Oxidizer},
        // RP-1 keeps its formula and density but takes thermo.inp's RP-1 heat per gram; -1340 cal/g
        // was three times too negative.
        {797, 854, "RP-1", "H 2, C 1", -423, .0289, Fuel},
        {578, 626, "METHANE", "C 1, H 4", -1271, .0153, Fuel},
        {457, 501, "HYDROGEN (CRYOGENIC)", "H 2", -1068, .0026, Fuel},
        {737, 791, "POLYETHYLENE", "C 2, H 4", -453, .0325, Binder},
        {1'023, 1'092, "9C14H12F6N3O(TVOPA)", nullptr, 0, 0, Other},
    };
    const auto& list = tavix_data::builtin_ingredients();
    for (const auto& published : records) {
        // Using at() makes a list that is too short throw and fail the test, where plain indexing
        // would read past the end.
        const auto& ingredient = list.at(published.position);
        const auto label = published.name ? published.name : ingredient.name;
        EXPECT_EQ(ingredient.qor_id, published.line) << label;
        if (published.name) {
            EXPECT_EQ(ingredient.name, published.name);
        }
        // The last entry has no formula here, so the zeros and the category written beside it are
        // not compared with anything.
        if (!published.formula) continue;
        EXPECT_EQ(formula_text(ingredient), published.formula) << label;
        EXPECT_EQ(ingredient.dhf_cal_g, published.dhf) << label;
        // The list holds g/cc. The factor 27.6799 converts lb/in3, so ammonium perchlorate's .0704
        // becomes about 1.9487.
        EXPECT_DOUBLE_EQ(ingredient.density_g_cc, published.density_lb_in3 * 27.6799) << label;
        EXPECT_EQ(ingredient.category, published.category) << label;
    }
    // States the converted density of the first record as a plain number, .0444 x 27.6799, so that
    // the conversion factor itself is checked and not just used on both sides.
    EXPECT_NEAR(list[0].density_g_cc, 1.22898756, 1e-8);

    // Placeholder symbols stand alone with count 1; a symbol may stand in two groups.
    const std::pair<const char*, const char*> placeholders[] = {
        {"ALUMINUM (NON-REACTIVE)", "U4 1"},
        {"BERYLLIUM (NON-REACTIVE)", "U2 1"},
        {"GRAPHITE (NONBURNING)", "U5 1"},
        {"MAGNESIUM (NON-REACTIVE)", "U3 1"},
    };
    for (const auto& [name, formula] : placeholders) {
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&](const Ingredient& ingredient) { return ingredient.name == name; });
        ASSERT_NE(found, list.end()) << name;
        EXPECT_EQ(formula_text(*found), formula);
    }
    // The name is searched as the file has it, without a closing parenthesis. Adding one would
    // find nothing.
    const auto castor = std::find_if(list.begin(), list.end(), [](const Ingredient& ingredient) {
        return ingredient.name == "CASTOR DIOL(HYDROXY NO.270-295";
    });
    ASSERT_NE(castor, list.end());
    EXPECT_EQ(castor->qor_id, 265U);
    // Hydrogen fills two groups of this record, with 111 and 112 atoms. Both must stay as separate
    // entries rather than be added into 223 or have one replace the other.
    EXPECT_NE(formula_text(*castor).find("H 111"), std::string::npos);
    EXPECT_NE(formula_text(*castor).find("H 112"), std::string::npos);
}

// Records whose figures are checked against their published sources: the heat per gram is the
// published heat per mole over the formula's mass (C 12.011, H 1.008, N 14.007, O 15.999).
TEST(QorcodedFile, RecordsHoldTheirSourcesFigures) {
    struct Sourced {
        const char* name;
        const char* formula;
        double dhf_cal_g;
        double density_g_cc;
    };
    // The factor 239.006 is the number of calories in a kilojoule. For N-100, -1766 x 239.006 /
    // 478.59 is about -881.9, which the file rounds to -882.
    const Sourced records[] = {
        // TAGzT, two CH9N6 cations and one C2N10 anion: +1075 kJ/mol over 374.34 g/mol; its
        // reported crystal density stays 1.602 g/cc.
        {"BIS(TRIAMINOGUANIDIUM)5.5-AZO", "C 4, H 18, N 22", 1075 * 239.006 / 374.34, 1.602},
        // HDI biuret, C23H38N6O5, at the -1766 kJ/mol the gumstock records use for it, over
        // 478.59 g/mol; Desmodur N 100 data sheet: about 1.13 g/ml at 20 C.
        {"N-100", "C 23, H 38, O 5, N 6", -1766 * 239.006 / 478.59, 1.13},
        // The gas's heat of formation (thermo.inp N2O, +81.6 kJ/mol); the density of the liquid at
        // its boiling point, -89 C, 1.226 g/cc (Merck Index), not the gas's 1.98 g/L.
        {"NITROUS OXIDE", "N 2, O 1", 81.6 * 239.006 / 44.013, 1.226},
        // A polymeric MDI curative: PAPI polymeric MDI data sheet, 1.23 g/ml at 25 C.
        {"A-PAPI 94 CURATIVE", "C 9, H 16, O 10, N 8", -776, 1.23},
        // Its family's rule: 55 butadiene units at +15.5 kJ/mol and two carboxyl end groups at
        // -395 kJ/mol, +62.5 kJ/mol over 3065.1 g/mol.
        {"CTPB(ARC ICRPG/AIAA PAPER)", "C 222, H 332, O 4", 62.5 * 239.006 / 3065.1, 0.0329 * 27.6799},
    };
    const auto& list = tavix_data::builtin_ingredients();
    for (const auto& sourced : records) {
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&](const Ingredient& ingredient) { return ingredient.name == sourced.name; });
        ASSERT_NE(found, list.end()) << sourced.name;
        EXPECT_EQ(formula_text(*found), sourced.formula) << sourced.name;
        // The file writes cal/g as a whole number and lb/in3 to four decimals.
        EXPECT_NEAR(found->dhf_cal_g, sourced.dhf_cal_g, 0.5) << sourced.name;
        // Rounding at the fourth decimal can be off by 0.00005 lb/in3, which is 0.00138 g/cc, so
        // the tolerance lies just above what rounding explains.
        EXPECT_NEAR(found->density_g_cc, sourced.density_g_cc, 0.0015) << sourced.name;
    }
}

TEST(BuiltinIngredients, AreTheQorcodedRecordsThenTheExtras) {
    const auto& list = tavix_data::builtin_ingredients();
    // This is the 1,024 records of the file plus 25 extras. It has to be an assertion that stops
    // the test, because the fixed indexes below reach 1,048.
    ASSERT_EQ(list.size(), 1'049U);
    EXPECT_EQ(list[1'023].qor_id, 1'092U);
    EXPECT_EQ(list[1'024].name, "SORBITOL");
    EXPECT_EQ(list[1'048].name, "ALUMINUM DARK PYRO FLAKE");
    // Extras come from no line of the file, so they must have no record number. They must carry a
    // source and notes instead, so that their figures can be traced.
    for (std::size_t position = 1'024; position < list.size(); ++position) {
        EXPECT_FALSE(list[position].qor_id) << list[position].name;
        EXPECT_FALSE(list[position].source.empty()) << list[position].name;
        EXPECT_FALSE(list[position].notes.empty()) << list[position].name;
    }
    const auto strontium = std::find_if(
        list.begin(), list.end(), [](const Ingredient& ingredient) { return ingredient.name == "STRONTIUM NITRATE"; });
    ASSERT_NE(strontium, list.end());
    EXPECT_EQ(formula_text(*strontium), "N 2, O 6, SR 1");  // keys in byte order, not file order
    EXPECT_EQ(strontium->dhf_cal_g, -1104.8);
    EXPECT_EQ(strontium->category, IngredientCategory::Oxidizer);
    // A grade is a separate ingredient that names its parent by full name and may give a particle
    // size. The dark flake has a parent but no size, and sorbitol is not a grade at all, so the
    // two members are independent optionals.
    const auto& coarse = list[1'039];
    EXPECT_EQ(coarse.name, "AMMONIUM PERCHLORATE (AP) 400 MICRON");
    EXPECT_EQ(coarse.grade_of, "AMMONIUM PERCHLORATE (AP)");
    EXPECT_EQ(coarse.grade_microns, 400.0);
    EXPECT_EQ(list[1'048].grade_of, "ALUMINUM (PURE CRYSTALINE)");
    EXPECT_FALSE(list[1'048].grade_microns);
    EXPECT_FALSE(list[1'024].grade_of);
    // Repeated names in the source are kept, which means that a name is not a unique key for the
    // whole list. Code that looks up by name must not assume that there is a single match.
    EXPECT_EQ(occurrences(list, "AMMONIATED ALUMINUM IODIDE"), 8U);
    EXPECT_EQ(occurrences(list, "DELRIN"), 3U);
}

TEST(BuiltinIngredients, CarrySolidHeatCapacitiesByExactName) {
    const auto& list = tavix_data::builtin_ingredients();
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Ingredient& ingredient) { return ingredient.cp_solid; }),
              138);
    // A heat capacity and its citation go together: an ingredient has both or neither.
    for (const auto& ingredient : list) EXPECT_EQ(ingredient.cp_solid.has_value(), !ingredient.cp_solid_source.empty());
    // Ammonium nitrate at 298.15 K is its phase IV (NH4NO3(IV), 139.1 J/(mol K)); phase III's fit
    // starts at 305 K and gave 1473.956.
    const std::pair<std::size_t, double> published[] = {
        {108, 1090.07}, {765, 940.222}, {105, 1737.548},  {829, 1094.766},  {34, 896.904},  {558, 1019.338},
        {892, 523.531}, {980, 388.283}, {169, 1046.613},  {495, 649.783},   {262, 437.429}, {212, 710.03},
        {841, 707.621}, {197, 833.991}, {1'039, 1090.07}, {1'048, 896.904},
    };
    for (const auto& [position, cp] : published) EXPECT_EQ(list[position].cp_solid, cp) << list[position].name;
    // An ingredient without an entry stays empty instead of getting zero or a typical value, so
    // callers have to handle the missing case.
    for (const std::size_t none : {766U, 128U, 840U, 788U, 1'024U})
        EXPECT_FALSE(list[none].cp_solid) << list[none].name;
    EXPECT_EQ(list[108].cp_solid_source, "Ammonium Perchlorate. Chase,1998 p766.");
}

TEST(BuiltinIngredients, SolidHeatCapacityNamesMatchExactly) {
    tavix_data::cp_solid::File file;
    // The three keys differ in letter case or in a trailing space, and each has its own number, so
    // a loose match would show up as 700 or 701 instead of 707.
    file.ingredients["Sulfur"] = {700.0, "S(a)", "cited"};
    file.ingredients["SULFUR "] = {701.0, "S(a)", "cited"};
    file.ingredients["SULFUR"] = {707.0, "S(a)", "cited"};
    std::vector<Ingredient> ingredients(3);
    ingredients[0].name = "SULFUR";
    ingredients[1].name = "sulfur";
    ingredients[2].name = "SULFUR";
    // The entries are applied in place to every ingredient of that name. The first and third share
    // one name and both must be filled, while the lower-case one matches no key.
    tavix_data::cp_solid::apply(file, ingredients);
    EXPECT_EQ(ingredients[0].cp_solid, 707.0);
    EXPECT_FALSE(ingredients[1].cp_solid);
    EXPECT_EQ(ingredients[2].cp_solid, 707.0);
    EXPECT_EQ(ingredients[2].cp_solid_source, "cited");
}

TEST(BuiltinIngredients, EveryNameThePresetsAndTheCommonListUseIsFoundOnce) {
    const auto& list = tavix_data::builtin_ingredients();
    const char* common[] = {
        "AMMONIUM PERCHLORATE (AP)",
        "AMMONIUM PERCHLORATE (AP) 400 MICRON",
        "AMMONIUM PERCHLORATE (AP) 200 MICRON",
        "AMMONIUM PERCHLORATE (AP) 90 MICRON",
        "AMMONIUM PERCHLORATE (AP) 20 MICRON",
        "POTASSIUM NITRATE",
        "POTASSIUM PERCHLORATE (KCLO4)",
        "AMMONIUM NITRATE",
        "SODIUM NITRATE",
        "STRONTIUM NITRATE",
        "BARIUM NITRATE",
        "SUCROSE (TABLE SUGAR)",
        "DEXTROSE (ANHYDROUS)",
        "SORBITOL",
        "ERYTHRITOL",
        "XYLITOL",
        "R45 HTPB (UTC)",
        "IPDI",
        "PAPI",
        "N-100",
        "HMDI",
        "DIOCTYL ADIPATE",
        "ISODECYL PELARGONATE",
        "EPOXY 201",
        "ALUMINUM (PURE CRYSTALINE)",
        "ALUMINUM H-2 (SPHERICAL)",
        "ALUMINUM H-5 (SPHERICAL)",
        "ALUMINUM H-15 (SPHERICAL)",
        "ALUMINUM H-30 (SPHERICAL)",
        "ALUMINUM 325 MESH (ATOMIZED)",
        "ALUMINUM DARK PYRO FLAKE",
        "MAGNESIUM (PURE CRYSTALINE)",
        "TITANIUM",
        "ZINC",
        "BORON (AMORPHOUS)",
        "IRON OXIDE",
        "FERROCENE",
        "N-BUTYL FERROCENE",
        "CATOCENE",
        "CHROMIUM OXIDE (CR2O3)",
        "COPPER CHROMITE",
        "COPPER OXIDE",
        "BISMUTH TRIOXIDE",
        "CARBON BLACK",
        "SULFUR",
        "TEPANOL (HX-878)",
        "CAO-5 ANTIOXIDANT",
        "STRONTIUM CARBONATE",
        "CALCIUM CARBONATE (CACO3)",
        "NITROUS OXIDE",
        "OXYGEN (LIQUID)",
        "RP-1",
        "METHANE",
        "HYDROGEN (CRYOGENIC)",
        "POLYETHYLENE",
    };
    // Guards the table itself: dropping or adding a name by accident changes the count, which the
    // loop below would not notice.
    ASSERT_EQ(std::size(common), 55U);
    // Exactly one match is required. With none, the entry could not be resolved; with two, it
    // would be unclear which record is meant.
    for (const char* name : common) EXPECT_EQ(occurrences(list, name), 1U) << name;
    // Presets refer to ingredients by name, so renaming a record in the list breaks them. This
    // loop is what reveals it.
    for (const auto& preset : tavix_data::builtin_presets()) {
        for (const auto& item : preset.items) EXPECT_EQ(occurrences(list, item.ingredient), 1U) << item.ingredient;
    }
}

TEST(BuiltinIngredients, AreBuiltOnceForEveryThread) {
    // The vector gets its full size before the threads start, and each thread writes its own
    // element, so the writes need no lock and nothing is moved under them.
    std::vector<const std::vector<Ingredient>*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&seen, index] { seen[index] = &tavix_data::builtin_ingredients(); });
    }
    // The joins must come before the pointers are read; they make the threads' writes visible
    // here. Equal addresses then show that one list was shared and not built again.
    for (auto& thread : threads) thread.join();
    for (const auto* list : seen) EXPECT_EQ(list, &tavix_data::builtin_ingredients());
}

TEST(ExtraIngredients, ReadingErrorsAreProgramFaults) {
    // Returns the message of the fault, or "no fault" when the text is read. Only program faults
    // are caught, so an exception of another type escapes and fails the test.
    const auto fault_of = [](std::string_view text) -> std::string {
        try {
            tavix_data::presets::parse_extra_ingredients(text);
        } catch (const tavix_core::ProgramFault& fault) {
            return fault.what();
        }
        return "no fault";
    };
    // Holds the required keys apart from the category, so that appending nothing gives the case of
    // a missing category and each other case adds exactly what it tests.
    const std::string base = R"("formula": {"C": 1}, "dhf_cal_g": 0, "density_g_cc": 1)";
    const auto record = [&](std::string_view more) { return "[{\"name\": \"X\", " + base + std::string(more) + "}]"; };
    // Shows first that the shared text is valid once a category is added. The failures below can
    // then be put down to what each case appends.
    EXPECT_EQ(fault_of(record(R"(, "category": "Fuel")")), "no fault");
    // The symbol " au " has spaces and small letters and must still be accepted as gold, so the
    // fault names just Xy. This message gives the ingredient instead of the file name.
    EXPECT_EQ(
        fault_of(
            R"([{"name": "GOLD DUST", "formula": {" au ": 1, "Xy": 2}, "dhf_cal_g": 0, "density_g_cc": 1, "category": "Metal"}])"),
        "unknown element Xy in GOLD DUST");
    const char* unreadable[] = {
        R"(, "category": "fuel")",               // category names are exact
        R"(, "category": "Fuel", "name": "Y")",  // a key given twice
        "",                                      // no category
        R"(, "category": "Fuel", "source": 3)",  // wrong type
        R"(, "category": "Fuel", "grade_microns": "20")",
    };
    for (const char* more : unreadable) {
        EXPECT_TRUE(fault_of(record(more)).starts_with("extra_ingredients.json: "))
            << more << ": " << fault_of(record(more));
    }
    // The top level must be an array. An object and a text that breaks off are both reported with
    // the name of the file in front.
    EXPECT_TRUE(fault_of("{}").starts_with("extra_ingredients.json: "));
    EXPECT_TRUE(fault_of("[").starts_with("extra_ingredients.json: "));
}

TEST(ExtraIngredients, ReadFormulaAndOptionalKeys) {
    // One record gathers the lenient cases: N given twice inside the formula, where the later 2
    // wins, a category written as an object with a null value, null for optional keys, and an
    // unknown key that is ignored. A key repeated at the level of the record is a fault, as the
    // test above shows.
    const auto list = tavix_data::presets::parse_extra_ingredients(
        R"([{"name": "A", "formula": {"O": 6, "N": 1, "N": 2, "SR": 0.5}, "dhf_cal_g": -1.5, "density_g_cc": 2,
             "category": {"Oxidizer": null}, "grade_of": null, "grade_microns": null, "extra": [1, 2]}])");
    ASSERT_EQ(list.size(), 1U);
    // Written as O, N, SR, the formula comes out as N, O, SR. Strontium's 0.5 prints as 0 because
    // the text cuts counts to whole numbers, so the next check reads the stored value.
    EXPECT_EQ(formula_text(list[0]), "N 2, O 6, SR 0");
    EXPECT_EQ(list[0].formula[2].second, 0.5);
    EXPECT_EQ(list[0].category, IngredientCategory::Oxidizer);
    EXPECT_TRUE(list[0].source.empty() && list[0].notes.empty());
    // A null grade counts as absent, and a record read from JSON gets no line number.
    EXPECT_FALSE(list[0].grade_of || list[0].grade_microns || list[0].qor_id);
}

}  // namespace

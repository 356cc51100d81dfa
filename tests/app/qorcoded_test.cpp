/*
 * Tests the exchange of ingredients in the fixed-column QORCODED format through two commands,
 * qorcoded_records for writing and import_qorcoded for reading. The fixture keeps custom
 * ingredients in a temporary folder, and its host answers the file dialog with a path set by the
 * test. Export turns a list of ids, built-in or custom, into record lines, and refuses the whole
 * list when one does not fit. Import compares each record with the ingredients already known, then
 * adds it, adds it under a new name, counts it as present or skips it with a reason.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include "app/commands/commands.hpp"
#include "app/formulation/custom_store.hpp"
#include "app/platform/library.hpp"
#include "session.hpp"

#include "tavix_data/ingredients.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel_lib;

// Answers the open dialog with a set path, or cancels, and keeps what each dialog offered.
class PickingHost : public Host {
public:
    // The answer for the next open dialog; left empty, it acts as a cancel.
    std::optional<fs::path> pick;
    std::vector<OpenDialog> opened;

    void emit(std::string_view, const json::Value&) override {}
    std::optional<fs::path> open_file(const OpenDialog& dialog) override {
        opened.push_back(dialog);
        return pick;
    }
    std::optional<fs::path> save_file(const SaveDialog&) override { return std::nullopt; }
    tavix_core::Result<void> print_page() override { return {}; }
    void quit(int) override {}
    void restart(const std::filesystem::path&) override {}
    void bring_to_front() override {}
};

// One record line: flags, running number, name, (count, symbol) groups, heat of formation and density
// as the file writes them. The name is padded in bytes, so a name that is not UTF-8 keeps the columns.
std::string record(std::string_view flags, std::string_view name,
                   const std::vector<std::pair<std::string, std::string>>& groups, std::string_view heat,
                   std::string_view density) {
    // The columns are 4 for flags, 5 for the number, 30 for the name, six groups of 3 + 2, 5 for
    // heat and 6 for density, 80 in all, with the bracket after them. The running number is 1 in
    // every record made here.
    std::string line = fmt::format("{:<4}{:>5}", flags, 1);
    line += name;
    // The name may hold at most 30 bytes: the subtraction is unsigned, so a longer one would ask
    // for an enormous padding.
    line.append(30 - name.size(), ' ');
    for (const auto& [count, symbol] : groups) line += fmt::format("{:>3}{:<2}", count, symbol);
    // Unused groups carry a count of 0 and a blank symbol, which keeps heat and density in their
    // columns.
    for (std::size_t group = groups.size(); group < 6; ++group) line += "  0  ";
    return line + fmt::format("{:>5}{:>6}]\r\n", heat, density);
}

// A built-in ingredient's id is its position in the table, so tests look it up by name and do not
// depend on the order. A missing name fails the test but still returns 0.
std::uint64_t builtin_id(std::string_view name) {
    const auto& builtin = tavix_data::builtin_ingredients();
    for (std::size_t index = 0; index < builtin.size(); ++index) {
        if (builtin[index].name == name) return index;
    }
    ADD_FAILURE() << "no built-in " << name;
    return 0;
}

class Qorcoded : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("ombrel-qorcoded-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        // Only the path is given; the data folder has not been created at this point.
        load_custom_ingredients(state, root / "data");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path custom_file() const { return root / "data" / "custom_ingredients.json"; }

    fs::path write(std::string_view name, std::string_view bytes) {
        const fs::path path = root / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    Outcome import(std::optional<fs::path> pick) {
        host.pick = std::move(pick);
        // Runs the command directly with this host, so a test can set the dialog's answer and then
        // read which filters were offered.
        return table.find("import_qorcoded")->run(CommandContext{host, state}, json::Value::object());
    }

    Outcome records(const json::Value& ids) {
        return ombrel_cmd::run_once(table, state, "qorcoded_records", {{"ids", ids}},
                                    [](std::string_view, const json::Value&) {});
    }

    std::uint64_t save(const std::string& name, const std::string& formula, double dhf, double density) {
        // Takes the normal way in, with its checks; keep below writes to the list directly.
        const auto saved = save_custom(state, CustomInput{std::nullopt, name, formula, dhf, density, "Fuel"});
        EXPECT_TRUE(saved) << saved.error().message;
        return saved.value();
    }

    // A record as an older file may hold it, past today's checks of a name.
    std::uint64_t keep(const std::string& name, const std::string& formula, double dhf, double density) {
        // Taking the number from next_id and advancing it keeps this id distinct from those handed
        // out later.
        return state.change_custom([&](CustomFile& file) {
            file.items.push_back(CustomRecord{FIRST_CUSTOM_ID + file.next_id++, name, formula, dhf, density, "Fuel"});
            return file.items.back().id;
        });
    }

    // Returns a copy, so the list stays as it was when later commands change the state.
    std::vector<CustomRecord> stored() const {
        return state.read_custom([](const CustomFile& file) { return file.items; });
    }

    fs::path root;
    AppState state;
    PickingHost host;
    CommandTable table = command_table();
};

TEST_F(Qorcoded, AmmoniumPerchlorateIsWrittenAsTheWorkedLine) {
    const auto outcome = records({builtin_id("AMMONIUM PERCHLORATE (AP)")});
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.result(),
              "        1AMMONIUM PERCHLORATE (AP)       1CL  4H   1N   4O   0    0   -602 .0704]\r\n");
}

TEST_F(Qorcoded, CustomIngredientsFillEightyColumnsInTheOrderGiven) {
    const auto sorbitol = save("Sorbitol test", "C6 H14 O6", -1300, 1.49);
    // The name is cut to its 30 columns, -15.4 rounds to -15, and a density of 0 is written as a
    // bare 0, unlike the tiny density below, which gives .0000.
    const auto long_name = save("Hydroxyl terminated polybutadiene R45", "C7 H11", -15.4, 0);
    // 30 g/cc is 1.0838 lb/in3, which fills all six columns and so touches the heat before it. The
    // heat of 2.5 rounds to the even 2.
    const auto dense = save("Dense", "W", 2.5, 30);
    const auto tiny = save("Tiny", "C", -0.3, 1e-9);
    // An id given twice makes two records, and the running number follows the position in the
    // list: sorbitol is both 1 and 5.
    const auto outcome = records({sorbitol, long_name, dense, tiny, sorbitol});
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.result(),
              "        1SORBITOL TEST                   6C  14H   6O   0    0    0  -1300 .0538]\r\n"
              "        2HYDROXYL TERMINATED POLYBUTADI  7C  11H   0    0    0    0    -15     0]\r\n"
              "        3DENSE                           1W   0    0    0    0    0      21.0838]\r\n"
              "        4TINY                            1C   0    0    0    0    0     -0 .0000]\r\n"
              "        5SORBITOL TEST                   6C  14H   6O   0    0    0  -1300 .0538]\r\n");
}

TEST_F(Qorcoded, RecordsAreRefusedWholeNamingTheFirstIngredientThatDoesNotFit) {
    const std::string elements = "The format allows at most 6 elements and whole-number atom counts.";
    // Counts have three columns, so C1000 is refused with the same message as a fraction. For
    // Seven the number of elements is reported, not the fractional K1.5. A heat of -123456 needs 7
    // characters where 5 fit, and 300 g/cc, about 10.8382 lb/in3, needs 7 where 6 fit.
    const struct {
        std::string name;
        std::string formula;
        double dhf;
        double density;
        std::string expected;
    } cases[] = {
        {"Half", "C1.5 H4", -100, 1, "HALF: non-integer atom count. " + elements},
        {"Many", "C1000", -100, 1, "MANY: non-integer atom count. " + elements},
        {"Seven", "C H O N Cl Al K1.5", -100, 1, "SEVEN: more than 6 elements. " + elements},
        {"Hot", "C H", -123456, 1, "HOT: a heat of formation of -123456 cal/g does not fit in 5 columns."},
        {"Heavy", "C H", -100, 300, "HEAVY: a density of 300 g/cc does not fit in 6 columns."},
        {"Caf\xC3\xA9 fuel", "C H", -100, 1, "CAF\xC3\xA9 FUEL: the name holds characters outside plain ASCII."},
        {"Two\nlines", "C H", -100, 1, "TWO\nLINES: the name holds a line break or another control character."},
    };
    // At five characters, -9999 just fills the heat column.
    const auto fits = save("Fits", "C H", -9999, 1);
    for (const auto& [name, formula, dhf, density, expected] : cases) {
        // A line break can no longer be saved in a name, but a name kept from before may hold one.
        const auto id = name.find('\n') == std::string::npos ? save(name, formula, dhf, density)
                                                             : keep(name, formula, dhf, density);
        // The bad ingredient sits between one that fits and one with a fractional count, so the
        // error must name the first failure, not the last. The id in the last name keeps that name
        // unique from case to case.
        const auto outcome = records({fits, id, save("After " + std::to_string(id), "C1.5", 0, 0)});
        ASSERT_FALSE(outcome.ok()) << name;
        EXPECT_EQ(outcome.error(), "Cannot be written in QORCODED format: " + expected);
    }
    // The id alone decides the message: 999999 is taken for an unknown ingredient, 5000000 for a
    // custom one that has since gone.
    EXPECT_EQ(records({999'999}).error(), "Unknown ingredient #999999");
    EXPECT_EQ(records({fits, 5'000'000}).error(), "A custom ingredient in this recipe no longer exists.");
    EXPECT_EQ(records(json::Value::array()).error(), "The recipe has no ingredients to export.");
}

TEST_F(Qorcoded, ImportOffersQorcodedFilesFirstAndACancelChangesNothing) {
    const auto outcome = import(std::nullopt);
    ASSERT_TRUE(outcome.ok());
    // A cancel is a success with a null result, so a caller has to test for null before it reads
    // any counts.
    EXPECT_TRUE(outcome.result().is_null());
    ASSERT_EQ(host.opened.size(), 1u);
    const auto& filters = host.opened[0].filters;
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, "QORCODED ingredient file");
    EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"daf", "dat", "txt"}));
    EXPECT_EQ(filters[1].name, "All files");
    EXPECT_TRUE(filters[1].extensions.empty());
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(fs::exists(custom_file()));
}

TEST_F(Qorcoded, ImportingAFileTwiceAddsNothingTheSecondTime) {
    // Of the eight records three are added, one is already present and four are skipped. Names are
    // compared without regard to letter case. When the content differs, a clash with a built-in
    // name brings the record in under a new name, but a clash with a custom one skips it, as with
    // the second binder at -200 cal/g.
    const std::string text =
        "* my own ingredients\r\n" + record("G", "MY BINDER", {{"10", "C"}, {"12", "H"}, {"1", "O"}}, "-100", ".0330") +
        record("F", "AMMONIUM PERCHLORATE (AP)", {{"1", "CL"}, {"4", "H"}, {"1", "N"}, {"4", "O"}}, "-602", ".0704") +
        record("", "ammonium perchlorate (ap)", {{"1", "Cl"}, {"4", "H"}, {"1", "N"}, {"4", "O"}}, "-500", ".0704") +
        record("", "MY INERT", {{"1", "U3"}}, "0", ".0500") +
        record("", "MY ODD", {{"1", "C"}, {"2", "Xx"}}, "-50", ".0400") +
        record("B", "MY NEGATIVE", {{"-2", "C"}, {"4", "H"}}, "-50", ".0400") +
        record("B", "CAF\xC9 FUEL", {{"6", "C"}, {"12", "H"}, {"6", "O"}}, "-1500", ".0556") +
        record("B", "my binder", {{"10", "C"}, {"12", "H"}, {"1", "O"}}, "-200", ".0330");
    const auto file = write("MINE.DAF", text);

    const auto first = import(file);
    ASSERT_TRUE(first.ok()) << first.error();
    const std::vector<std::string> skipped{
        "MY INERT: uses a placeholder element",
        "MY NEGATIVE: the atom count of C (-2) is not above zero",
        "my binder: you already have a different ingredient with this name",
        "record 6 (MY ODD): unknown element \"Xx\", skipped",
    };
    EXPECT_EQ(first.result(), (json::Value{{"added", 3},
                                           {"already_present", 1},
                                           {"renamed", json::Value::array({"ammonium perchlorate (ap) (imported)"})},
                                           {"skipped", skipped}}));
    const auto added = stored();
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].id, FIRST_CUSTOM_ID);
    EXPECT_EQ(added[0].name, "MY BINDER");
    EXPECT_EQ(added[0].formula, "C10 H12 O");
    EXPECT_EQ(added[0].density_g_cc, 0.9134);  // 0.0330 lb/in3, rounded to four decimals
    // The category comes from the flag: G gives Binder here, and B gives Fuel for the last one
    // added.
    EXPECT_EQ(added[0].category, "Binder");
    EXPECT_EQ(added[1].formula, "Cl H4 N O4");
    EXPECT_EQ(added[1].dhf_cal_g, -500);
    // The byte that is not UTF-8 shows as U+FFFD, and the fields after it keep their columns.
    EXPECT_EQ(added[2].name, "CAF\xEF\xBF\xBD FUEL");
    EXPECT_EQ(added[2].formula, "C6 H12 O6");
    EXPECT_EQ(added[2].dhf_cal_g, -1500);
    EXPECT_EQ(added[2].category, "Fuel");
    // Reads the saved file back, which shows that the import reached the disk and not just the
    // state in memory.
    EXPECT_EQ(read_custom_file(library::read_file(custom_file()).value())->items.size(), 3u);

    const auto second = import(file);
    ASSERT_TRUE(second.ok()) << second.error();
    // Four are present now: the built-in match and the three added before, the renamed one among
    // them.
    EXPECT_EQ(
        second.result(),
        (json::Value{{"added", 0}, {"already_present", 4}, {"renamed", json::Value::array()}, {"skipped", skipped}}));
    EXPECT_EQ(stored().size(), 3u);
}

// The reader keeps a count such as 1.5 and the engine solves it, so the import takes it; only a count
// at or below zero, which would take atoms away from a recipe, is left out.
TEST_F(Qorcoded, FractionalAtomCountsAreImported) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> groups;
        const char* formula;  // nullptr: skipped with `skipped`
        const char* skipped;
    };
    // Short forms are written out in the formula: "13." becomes 13 and ".25" becomes 0.25. In each
    // case exactly one of the last two fields is null, which tells the loop below whether to
    // expect an ingredient or a reason.
    const Case cases[] = {
        {"MY WAX", {{"1.5", "C"}, {"3", "H"}}, "C1.5 H3", nullptr},
        {"MY CUT", {{"7", "C"}, {"13.", "H"}, {".25", "O"}}, "C7 H13 O0.25", nullptr},
        {"MY NEGATIVE", {{"-2", "C"}, {"4", "H"}}, nullptr, "MY NEGATIVE: the atom count of C (-2) is not above zero"},
        {"MY SHORT", {{"-.5", "C"}, {"4", "H"}}, nullptr, "MY SHORT: the atom count of C (-0.5) is not above zero"},
    };
    std::string text;
    for (const auto& one : cases) text += record("B", one.name, one.groups, "-100", ".0300");
    const auto outcome = import(write("CUTS.DAF", text));
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const auto added = stored();
    std::vector<std::string> skipped;
    for (const auto& one : cases) {
        if (one.skipped) skipped.emplace_back(one.skipped);
        const auto found = std::ranges::find(added, std::string(one.name), &CustomRecord::name);
        EXPECT_EQ(found != added.end(), one.formula != nullptr) << one.name;
        if (found != added.end()) {
            EXPECT_EQ(found->formula, one.formula) << one.name;
        }
    }
    // Compared as a list, so the reasons must also come in the order of the records.
    EXPECT_EQ(outcome.result().at("skipped"), json::Value(skipped));
    EXPECT_EQ(outcome.result().at("added"), 2);
    // A second import finds them present, fractions and all.
    EXPECT_EQ(import(write("CUTS.DAF", text)).result().at("already_present"), 2);
}

TEST_F(Qorcoded, HeatsWithinHalfACalorieArePresentAndOthersComeInRenamed) {
    // The built-in aluminium: AL 1, 0 cal/g, 0.0976 lb/in3.
    const auto file = write("al.daf", record("", "Aluminum (Pure Crystaline)", {{"1", "AL"}}, "0.4", ".0976") +
                                          record("", "ALUMINUM (PURE CRYSTALINE)", {{"1", "AL"}}, "0.5", ".0976"));
    const auto outcome = import(file);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome.result()["already_present"], 1);
    EXPECT_EQ(outcome.result()["renamed"], json::Value::array({"ALUMINUM (PURE CRYSTALINE) (imported)"}));
}

TEST_F(Qorcoded, AFileWithoutRecordsOrThatCannotBeReadFails) {
    // One message covers a file without record lines, an empty file and a file whose only record
    // names an unknown element; that record's own reason is not given.
    const std::string none = "No ingredient records were found. The file must be in QORCODED.DAF format.";
    EXPECT_EQ(import(write("notes.txt", "* only a header\n+ and a continuation\n")).error(), none);
    EXPECT_EQ(import(write("odd.daf", record("", "ODD", {{"1", "QQ"}}, "0", "0"))).error(), none);
    EXPECT_EQ(import(write("empty.daf", "")).error(), none);
    // The words after the colon are the system's own text for a missing file.
    EXPECT_EQ(import(root / "missing.daf").error(), "Could not read the file: No such file or directory");
    EXPECT_TRUE(stored().empty());
}

}  // namespace

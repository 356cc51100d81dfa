/*
 * Exercises the store of user-defined ingredients, from the commands that save, delete and list
 * them down to the JSON file that keeps them. Each test works in its own temporary folder, loads
 * the store from there and then compares three views: the command's answer, the list in the
 * session and the file on disk. Loading comes first because it gives the state its file path, and
 * tests of damaged or prepared files write them before that. Later tests cover failed writes,
 * several threads and two programs sharing one file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include "app/commands/commands.hpp"
#include "app/formulation/custom_store.hpp"
#include "app/formulation/formula.hpp"
#include "session.hpp"

#include "tavix_core/elements.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/ingredients.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel_lib;

// Clashes with custom and with built-in names give the same message.
const std::string NAME_TAKEN = "An ingredient with that name already exists.";

// Reads in binary mode so comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next step reads them. The parent folder must already exist.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The defaults form a valid submission, so a test spells out only the part it is about. A null id
// asks for a new ingredient; a number edits the one stored under it.
json::Value input(const std::string& name, const std::string& formula = "C6 H14 O6", double dhf = -1300.0,
                  double density = 1.49, const std::string& category = "Fuel", json::Value id = nullptr) {
    return {{"id", id},
            {"name", name},
            {"formula", formula},
            {"dhf_cal_g", dhf},
            {"density_g_cc", density},
            {"category", category}};
}

class CustomIngredients : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs in parallel out of each other's folders.
        // Leftovers under the same name are removed before use.
        root = fs::temp_directory_path() / ("ombrel-custom-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // The application data folder; missing until the first save creates it.
    fs::path folder() const { return root / "com.velmora.ombrel"; }
    fs::path file() const { return folder() / "custom_ingredients.json"; }
    // Not part of SetUp, because some tests must put a file in place before it is loaded.
    void start() { load_custom_ingredients(state, folder()); }

    Outcome call(std::string_view name, const json::Value& args) {
        return ombrel_cmd::run_once(table, state, name, args, [](std::string_view, const json::Value&) {});
    }
    // Gives the new id as a number, or the error as text, so one comparison can check either
    // outcome.
    json::Value save(const json::Value& custom_input) {
        const auto outcome = call("save_custom_ingredient", {{"input", custom_input}});
        return outcome.ok() ? outcome.result() : json::Value(outcome.error());
    }
    // Success is null; a failure is the error text.
    json::Value remove(std::uint64_t id) {
        const auto outcome = call("delete_custom_ingredient", {{"id", id}});
        return outcome.ok() ? outcome.result() : json::Value(outcome.error());
    }
    // Goes through the list command rather than the state, so the order and the custom flag are
    // those a caller would see.
    std::vector<std::uint64_t> listed_custom_ids() {
        std::vector<std::uint64_t> ids;
        const auto listed = call("list_ingredients", json::Value::object());
        for (const auto& entry : listed.result()) {
            if (entry["custom"].get<bool>()) ids.push_back(entry["index"].get<std::uint64_t>());
        }
        return ids;
    }
    // Looks at the file and not the session, so a change that was made in memory but never written
    // shows up.
    CustomFile on_disk() const { return read_custom_file(read_bytes(file())).value(); }

    fs::path root;
    const CommandTable table = command_table();
    AppState state;
};

// An id is 1000000 plus next_id, and deleting does not lower next_id. After ids 0 and 1 are given
// and deleted, the next save gets 1000002, and the save under the deleted id gets 1000003, leaving
// next_id at 4.
TEST_F(CustomIngredients, IdsCountFromAMillionAndAreNeverHandedOutTwice) {
    start();
    EXPECT_EQ(save(input("Sorbitol blend")), 1000000);
    EXPECT_EQ(save(input("Dextrose blend")), 1000001);
    EXPECT_EQ(remove(1000000), nullptr);
    EXPECT_EQ(remove(1000001), nullptr);
    EXPECT_EQ(save(input("Sorbitol blend")), 1000002);
    // Saving under the id of a deleted ingredient adds a new one.
    EXPECT_EQ(save(input("Erythritol blend", "C4 H10 O4", -1100, 1.45, "Fuel", 1000000)), 1000003);

    const CustomFile stored = on_disk();
    EXPECT_EQ(stored.next_id, 4u);
    ASSERT_EQ(stored.items.size(), 2u);
    EXPECT_EQ(stored.items[0].id, 1000002u);
    EXPECT_EQ(stored.items[1].name, "Erythritol blend");
    EXPECT_EQ(listed_custom_ids(), (std::vector<std::uint64_t>{1000002, 1000003}));
}

TEST_F(CustomIngredients, NamesAreUniqueUnderAsciiCaseFoldingAndApartFromBuiltInNames) {
    start();
    const std::string builtin = tavix_data::builtin_ingredients().at(10).name;
    ASSERT_EQ(save(input("Sorbitol Blend")), 1000000);
    ASSERT_EQ(save(input("Éclair")), 1000001);

    EXPECT_EQ(save(input("SORBITOL BLEND")), NAME_TAKEN);
    // Blanks are trimmed before names are compared, and the ideographic space counts as one.
    EXPECT_EQ(save(input("  sorbitol blend\u3000")), NAME_TAKEN);
    // Only A-Z fold: a name that differs in the case of a non-ASCII letter is another name.
    EXPECT_EQ(save(input("éclair")), 1000002);
    EXPECT_EQ(save(input(tavix_core::text::lower_ascii(builtin))), NAME_TAKEN);

    // Editing may keep the name, or change its case, but not take another ingredient's name or a built-in one.
    EXPECT_EQ(save(input("sorbitol BLEND", "C6 H14 O6", -1200, 1.5, "Fuel", 1000000)), 1000000);
    // Folding A-Z alone turns "ÉCLAIR" into "Éclair", which is the name held by 1000001, so this
    // edit is refused.
    EXPECT_EQ(save(input("ÉCLAIR", "C", 0, 0, "Fuel", 1000000)), NAME_TAKEN);
    EXPECT_EQ(save(input("Sorbitol blend 2", "C", 0, 0, "Fuel", 1000000)), 1000000);
    // An exact match with 1000002, which was accepted above as a name of its own.
    EXPECT_EQ(save(input("éclair", "C", 0, 0, "Fuel", 1000000)), NAME_TAKEN);
    EXPECT_EQ(save(input(builtin, "C", 0, 0, "Fuel", 1000001)), NAME_TAKEN);

    const CustomFile stored = on_disk();
    ASSERT_EQ(stored.items.size(), 3u);
    // The edits replaced the first record in place: it keeps its id and its position, and the
    // refused ones left no trace.
    EXPECT_EQ(stored.items[0].name, "Sorbitol blend 2");
    EXPECT_EQ(stored.items[0].id, 1000000u);
}

// Most rows are wrong in several ways at once, so the message shows which check ran first: name,
// formula, heat of formation, density, and last whether the name is taken.
TEST_F(CustomIngredients, ChecksComeInTheirOrderAndRefuseWithoutChangingAnything) {
    start();
    ASSERT_EQ(save(input("Taken")), 1000000);
    const double infinity = INFINITY;
    const std::string control = "An ingredient name cannot hold line breaks, tabs or other control characters.";
    const std::string too_long = "An ingredient name can be at most 120 characters long.";
    // Each "é" takes two bytes in UTF-8, so this is 121 characters in 242 bytes, one character
    // over the limit.
    std::string e_acute_121;
    for (int i = 0; i < 121; ++i) e_acute_121 += "é";
    // The control character rule reaches beyond ASCII: U+0085 and the line separator U+2028 are
    // refused as well. The NUL case needs its explicit length of 10, or the name would end at
    // "Nul".
    const std::pair<json::Value, std::string> cases[] = {
        {input(" \t", "co", infinity, -1), "Give the ingredient a name."},
        {input("Two\nlines", "co", infinity, -1), control},
        {input("Tab\tinside", "co", infinity, -1), control},
        {input(std::string("Nul\0inside", 10), "co", infinity, -1), control},
        {input("Delete\x7f", "co", infinity, -1), control},
        {input("C1 \u0085 next line", "co", infinity, -1), control},
        {input("Line\u2028separator", "co", infinity, -1), control},
        {input(std::string(121, 'x'), "co", infinity, -1), too_long},
        {input(e_acute_121, "co", infinity, -1), too_long},
        {input("Taken", "", infinity, -1), "Enter a formula, for example C6 H14 O6."},
        {input("Taken", "C6 Qq", infinity, -1), "Unknown element 'Qq'."},
        {input("Taken", "C", infinity, -1), "Heat of formation must be a number (cal/g)."},
        {input("Taken", "C", 0, -1), "Density must be zero or a positive number (g/cc)."},
        {input("Taken", "C", 0, infinity), "Density must be zero or a positive number (g/cc)."},
        {input("Taken", "C", 0, 0), NAME_TAKEN},
    };
    for (const auto& [submitted, message] : cases) EXPECT_EQ(save(submitted), message) << json::dump(submitted);
    // A refused save uses up no id, so next_id still counts the single accepted one.
    EXPECT_EQ(on_disk().next_id, 1u);
    EXPECT_EQ(on_disk().items.size(), 1u);

    // Negative zero is not below zero, so it passes the density check.
    EXPECT_EQ(save(input("Unknown density", "C", 0, -0.0)), 1000001);
    // Characters are counted, not bytes: 120 two-byte letters are a name; blanks around it are trimmed.
    EXPECT_EQ(save(input("  " + e_acute_121.substr(2) + " ", "C", 0, 0)), 1000002);
    // Arguments of the wrong shape are refused with the command's own wording, before the
    // ingredient checks have a say.
    EXPECT_EQ(call("save_custom_ingredient", {{"input", {{"name", "x"}}}}).error(),
              "invalid args `input` for command `save_custom_ingredient`: missing field `formula`");
    EXPECT_EQ(call("save_custom_ingredient", {{"input", "x"}}).error(),
              "invalid args `input` for command `save_custom_ingredient`: invalid type: string \"x\", expected "
              "struct CustomInput");
}

// Category names are matched with their case, so "oxidizer" is stored as "Other". Outer blanks go,
// including the no-break space, but the tab inside the formula stays.
TEST_F(CustomIngredients, FileHoldsTheTrimmedTextsAndAKnownCategoryName) {
    start();
    ASSERT_EQ(save(input("  Red gum \n", "  C10 H16\tO \u00a0", -400, 0, "oxidizer")), 1000000);
    ASSERT_EQ(save(input("KP", "K Cl O4", -735.5, 2.52, "Oxidizer")), 1000001);
    // Pins the layout byte for byte: two-space indents, the key order, whole numbers written as
    // -400.0, and no line break at the end.
    EXPECT_EQ(read_bytes(file()), R"({
  "next_id": 2,
  "items": [
    {
      "id": 1000000,
      "name": "Red gum",
      "formula": "C10 H16\tO",
      "dhf_cal_g": -400.0,
      "density_g_cc": 0.0,
      "category": "Other"
    },
    {
      "id": 1000001,
      "name": "KP",
      "formula": "K Cl O4",
      "dhf_cal_g": -735.5,
      "density_g_cc": 2.52,
      "category": "Oxidizer"
    }
  ]
})");
}

// Deleting is not an error when the id is unknown. The file removed just before comes back from
// the session's list, so a missing file is not read as an empty store.
TEST_F(CustomIngredients, DeletingAnUnknownIdStillWritesTheWholeList) {
    start();
    ASSERT_EQ(save(input("Kept")), 1000000);
    fs::remove(file());
    EXPECT_EQ(remove(4242), nullptr);
    EXPECT_EQ(on_disk().items.size(), 1u);
}

// Without a folder the store lives in the session alone, yet ids still count on: the second save
// gets 1000001 although the first was deleted.
TEST_F(CustomIngredients, WithoutAnApplicationDataFolderCommandsWorkAndWriteNothing) {
    load_custom_ingredients(state, std::nullopt);
    EXPECT_EQ(save(input("Anywhere")), 1000000);
    EXPECT_EQ(remove(1000000), nullptr);
    EXPECT_EQ(save(input("Elsewhere")), 1000001);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(state.custom_file_path(), std::nullopt);
}

TEST_F(CustomIngredients, AFailedWriteLeavesTheSessionAsTheFileIsAndARetrySaves) {
    start();
    // A folder with content in the file's place makes the final rename fail.
    fs::create_directories(file() / "blocker");
    const json::Value refused = save(input("Pending"));
    // A string here means an error; a successful save would have given a number.
    ASSERT_TRUE(refused.is_string());
    EXPECT_TRUE(refused.get<std::string>().starts_with("Could not save custom ingredients: ")) << refused;
    // The ingredient must be gone from the session too, or it would be listed without ever having
    // been stored.
    EXPECT_EQ(listed_custom_ids(), std::vector<std::uint64_t>{});

    // The same save once the file can be written: not taken for a name already there.
    fs::remove_all(file());
    // The failed attempt used up no id, so the retry gets the first one.
    EXPECT_EQ(save(input("Pending")), 1000000);
    EXPECT_EQ(on_disk().items.at(0).name, "Pending");

    // A folder that cannot be made reports the system's words alone.
    AppState blocked;
    // With a regular file where a parent folder is needed, creating the data folder fails with
    // not_a_directory.
    write_bytes(root / "plain-file", "x");
    load_custom_ingredients(blocked, root / "plain-file" / "data");
    blocked.change_custom([](CustomFile& store) { store.next_id = 1; });
    const auto persisted = persist(blocked);
    ASSERT_FALSE(persisted.has_value());
    // The whole message is compared, so this failure must not carry the "Could not save" prefix
    // seen in the rename failure above.
    EXPECT_EQ(persisted.error().message, std::make_error_code(std::errc::not_a_directory).message());
}

// Loading does not apply the checks a save does: the lower-case category and the formula "c h"
// stay as written. Unknown keys are skipped and the order of keys does not matter.
TEST_F(CustomIngredients, StartUpReadsTheFileWithItsRecordsTakenAsStored) {
    fs::create_directories(folder());
    write_bytes(file(), R"({"items": [{"category": "oxidizer", "density_g_cc": 1, "dhf_cal_g": -10,
        "formula": "c h", "name": "odd", "id": 1000007, "note": "skipped"}], "next_id": 9, "extra": [1]})");
    start();
    EXPECT_EQ(listed_custom_ids(), (std::vector<std::uint64_t>{1000007}));
    const auto list = call("list_ingredients", json::Value::object()).result();
    EXPECT_EQ(json::dump(list.back()),
              R"({"index":1000007,"name":"odd","category":"oxidizer","formula":"c h","dhf_cal_g":-10.0,)"
              R"("density_g_cc":1.0,"qor_id":null,"custom":true,"grade_of":null,"grade_microns":null,)"
              R"("cp_solid_j_kg_k":null,"cp_solid_source":""})");
    // The new id comes from the stored next_id of 9, not from the highest id in the list, which
    // would have given 1000008.
    EXPECT_EQ(save(input("Next")), 1000009);
    // A file that reads must stay where it is, with no copy set aside.
    EXPECT_FALSE(fs::exists(fs::path(file()) += ".damaged"));
}

// A file is taken whole or not at all: one bad record after a good one still leaves the store
// empty. The original bytes are kept under a ".damaged" name.
TEST_F(CustomIngredients, AFileThatDoesNotReadIsKeptAsideAndTheStoreStartsEmpty) {
    const std::string record = R"({"id": 1000000, "name": "a", "formula": "C", "dhf_cal_g": 1, "density_g_cc": 1,
        "category": "Fuel"})";
    // The reader is strict: next_id must be a whole number of zero or more written as one, so 1.5,
    // 1e3 and "1" fail. Repeated keys, missing fields, text after the end and invalid UTF-8 fail
    // too.
    const std::string unreadable[] = {
        "",
        R"({"items": []})",
        R"({"next_id": 1})",
        R"({"next_id": 1, "items": []} x)",
        R"({"next_id": -1, "items": []})",
        R"({"next_id": 1.5, "items": []})",
        R"({"next_id": 1e3, "items": []})",
        R"({"next_id": "1", "items": []})",
        R"({"next_id": 1, "next_id": 2, "items": []})",
        R"({"next_id": 1, "items": {}})",
        R"([1, []])",
        R"({"next_id": 1, "items": [{"id": 1000000, "name": "a", "formula": "C", "dhf_cal_g": 1, "category": "Fuel"}]})",
        R"({"next_id": 1, "items": [{"id": 1000000, "name": "a", "formula": "C", "dhf_cal_g": null,
            "density_g_cc": 1, "category": "Fuel"}]})",
        R"({"next_id": 1, "items": [{"id": 1000000, "name": "a", "name": "b", "formula": "C", "dhf_cal_g": 1,
            "density_g_cc": 1, "category": "Fuel"}]})",
        R"({"next_id": 1, "items": [)" + record + R"(, {"id": "1000001"}]})",
        "{\"next_id\": 1, \"items\": [{\"id\": 1000000, \"name\": \"\xff\", \"formula\": \"C\", \"dhf_cal_g\": 1, "
        "\"density_g_cc\": 1, \"category\": \"Fuel\"}]}",
        // Nesting deep enough to end the program if it were built as a value.
        R"({"extra": )" + std::string(100000, '[') + R"(, "next_id": 1, "items": []})",
    };
    for (const auto& text : unreadable) {
        // The folder is cleared in each round, or the second damaged file would be set aside as
        // ".damaged.2" and the check below would read the wrong one.
        fs::remove_all(root);
        fs::create_directories(folder());
        write_bytes(file(), text);
        AppState fresh;
        load_custom_ingredients(fresh, folder());
        EXPECT_TRUE(fresh.read_custom([](const CustomFile& store) {
            return store.items.empty() && store.next_id == 0;
        })) << text;
        EXPECT_FALSE(fs::exists(file())) << text;
        EXPECT_EQ(read_bytes(fs::path(file()) += ".damaged"), text);
        // The path stays set, so the next save writes a fresh file in the usual place.
        EXPECT_EQ(fresh.custom_file_path(), file());
    }
}

// Files set aside are numbered from the second on: ".damaged", then ".damaged.2" and ".damaged.3".
// An existing one is never written over.
TEST_F(CustomIngredients, ADamagedFileNeverReplacesAnEarlierOneAndTheNextSaveIsReadable) {
    fs::create_directories(folder());
    const fs::path first_aside = fs::path(file()) += ".damaged";
    write_bytes(first_aside, "the first damaged file");
    write_bytes(file(), R"({"next_id": 3, "items": [)");
    start();
    EXPECT_EQ(read_bytes(first_aside), "the first damaged file");
    EXPECT_EQ(read_bytes(fs::path(file()) += ".damaged.2"), R"({"next_id": 3, "items": [)");
    EXPECT_TRUE(listed_custom_ids().empty());

    // The next_id of 3 in the cut-off file is not rescued, so counting starts again at 1000000.
    EXPECT_EQ(save(input("After the damage")), 1000000);
    EXPECT_EQ(on_disk().items.at(0).name, "After the damage");

    // A file that cannot be read at all (here a folder in its place) is moved aside the same way.
    fs::remove(file());
    fs::create_directories(file() / "inside");
    AppState again;
    load_custom_ingredients(again, folder());
    // The first two names are in use by now, so the folder gets the third.
    EXPECT_TRUE(fs::exists(fs::path(file()) += ".damaged.3"));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(CustomIngredients, AnOlderSnapshotWrittenLastDoesNotReplaceANewerOne) {
    start();
    fs::create_directories(folder());
    state.change_custom([](CustomFile& store) { store.next_id = 1; });
    // A snapshot holds the state of this moment, so the change that follows does not reach it.
    const CustomSnapshot older = state.custom_snapshot();
    state.change_custom([](CustomFile& store) { store.next_id = 2; });
    const CustomSnapshot newer = state.custom_snapshot();
    ASSERT_TRUE(state.write_custom_file(file(), newer));
    // Writing the older snapshot reports success although the file is left alone; a caller that
    // was overtaken by a newer write has nothing to repair.
    ASSERT_TRUE(state.write_custom_file(file(), older));
    EXPECT_EQ(on_disk().next_id, 2u);
    // The same state may be written again, to restore a file removed meanwhile.
    fs::remove(file());
    ASSERT_TRUE(state.write_custom_file(file(), newer));
    EXPECT_EQ(on_disk().next_id, 2u);
}

// Six threads save and delete through one state, so their writes can finish in any order.
TEST_F(CustomIngredients, WritesFromSeveralThreadsLeaveTheNewestList) {
    start();
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> writers;
        for (int thread = 0; thread < 6; ++thread) {
            writers.emplace_back([this, round, thread] {
                for (int n = 0; n < 8; ++n) {
                    const CustomInput submitted{std::nullopt, fmt::format("r{} t{} n{}", round, thread, n), "C", 0, 0,
                                                "Fuel"};
                    const auto id = save_custom(state, submitted);
                    // A failed ASSERT leaves this lambda only. The other threads run on and are
                    // still joined below.
                    ASSERT_TRUE(id);
                    // Deletes at n = 0, 3 and 6, so each thread leaves five of its eight
                    // ingredients.
                    if (n % 3 == 0) {
                        ASSERT_TRUE(delete_custom(state, *id));
                    }
                }
            });
        }
        for (auto& writer : writers) writer.join();
        // With the threads joined, the file must equal the final state. A write that came late
        // with an older list would show up here.
        EXPECT_EQ(read_bytes(file()), state.custom_snapshot().bytes) << "round " << round;
    }
    // Each of the 144 saves used one id and the deletes gave none back.
    EXPECT_EQ(on_disk().next_id, 3u * 6 * 8);
}

// Two programs on one file (the window and an ombrel-cmd script): each change applies to the file as the
// other left it, so neither loses a save and ids are never handed out twice.
TEST_F(CustomIngredients, TwoProgramsSavingInTurnKeepEverySave) {
    start();
    // A second state on the same folder plays the other program; it was loaded before the first
    // save and has not seen it.
    AppState other;
    load_custom_ingredients(other, folder());
    ASSERT_EQ(save(input("First here")), 1000000);
    // The id is 1000001 because the change starts from the file, where next_id is already 1. Going
    // by its own empty list, this state would hand out 1000000 again.
    const auto there = save_custom(other, CustomInput{std::nullopt, "First there", "C", 0, 0, "Fuel"});
    EXPECT_EQ(there.value(), 1000001u);
    ASSERT_EQ(save(input("Second here")), 1000002);
    // This state did not save that ingredient itself; it knows it from the file.
    EXPECT_TRUE(delete_custom(other, 1000000));
    const CustomFile stored = on_disk();
    ASSERT_EQ(stored.items.size(), 2u);
    EXPECT_EQ(stored.items[0].name, "First there");
    EXPECT_EQ(stored.items[1].name, "Second here");
    EXPECT_EQ(stored.next_id, 3u);
    // A name the other program took meanwhile is refused here.
    EXPECT_EQ(save(input("first THERE")), NAME_TAKEN);
    // A damaged file written meanwhile is set aside and the store as this program holds it is written.
    write_bytes(file(), "{");
    // The damaged file has no count to offer, so next_id comes from this session, which stood at
    // 3. The list written holds the two earlier ingredients and the new one.
    EXPECT_EQ(save(input("Third here")), 1000003);
    EXPECT_EQ(read_bytes(fs::path(file()) += ".damaged"), "{");
    EXPECT_EQ(on_disk().items.size(), 3u);
}

TEST_F(CustomIngredients, ResolvesACustomIdToAnEngineIngredient) {
    fs::create_directories(folder());
    write_bytes(file(), R"({"next_id": 2, "items": [
        {"id": 1000000, "name": "Sorbitol mix", "formula": "C6 H14 O6", "dhf_cal_g": -1354.4, "density_g_cc": 1.49,
         "category": "oxidizer"},
        {"id": 1000001, "name": "Broken", "formula": "C6 Zz", "dhf_cal_g": 0, "density_g_cc": 0, "category": "Fuel"}]})");
    start();
    // Resolving is where a stored formula is read. The record with "Zz" loads without complaint
    // and fails only when it is asked for.
    const auto resolved = resolve_custom(state, 1000000);
    ASSERT_TRUE(resolved);
    const auto& ingredient = *resolved;
    EXPECT_EQ(ingredient.name, "Sorbitol mix");
    // Element counts are keyed by an element's row in the table, not its symbol, so the expected
    // formula looks the rows up.
    const auto row = [](const char* symbol) { return tavix_core::elements::lookup(symbol).value(); };
    EXPECT_EQ(ingredient.formula, (ElementCounts{{row("C"), 6}, {row("H"), 14}, {row("O"), 6}}));
    EXPECT_EQ(ingredient.dhf_cal_g, -1354.4);
    EXPECT_EQ(ingredient.density_g_cc, 1.49);
    // The stored "oxidizer" does not match a known category name because of its case, so it falls
    // back to Other.
    EXPECT_EQ(ingredient.category, tavix_core::ingredient::IngredientCategory::Other);
    EXPECT_EQ(ingredient.source, "User defined");
    // A custom ingredient carries none of the optional data that a built-in one may have.
    EXPECT_FALSE(ingredient.qor_id || ingredient.grade_of || ingredient.grade_microns || ingredient.cp_solid);

    EXPECT_EQ(resolve_custom(state, 1000001).error().message,
              "The formula of your ingredient \"Broken\" does not read: Unknown element 'Zz'.");
    EXPECT_EQ(resolve_custom(state, 1000002).error().message, "A custom ingredient in this recipe no longer exists.");
}

// Custom ingredients follow in the order they were saved, not by name: "Zeta" stays ahead of
// "Alpha".
TEST_F(CustomIngredients, ListGivesEveryBuiltInByPositionThenTheCustomOnesInStoredOrder) {
    start();
    ASSERT_EQ(save(input("Zeta")), 1000000);
    ASSERT_EQ(save(input("Alpha")), 1000001);
    const auto list = call("list_ingredients", json::Value::object()).result();
    const auto& builtin = tavix_data::builtin_ingredients();
    // The size is pinned because a built-in's index is its position: an entry added or removed in
    // the middle would shift the ids after it.
    ASSERT_EQ(builtin.size(), 1049u);
    ASSERT_EQ(list.size(), builtin.size() + 2);
    for (std::size_t index = 0; index < builtin.size(); ++index) {
        ASSERT_EQ(list[index]["index"], index);
        ASSERT_EQ(list[index]["name"], builtin[index].name);
        ASSERT_EQ(list[index]["custom"], false);
    }
    // Collects the keys as they come, so the comparison covers their order as well as their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : list[0].items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"index", "name", "category", "formula", "dhf_cal_g", "density_g_cc", "qor_id",
                                        "custom", "grade_of", "grade_microns", "cp_solid_j_kg_k", "cp_solid_source"}));
    EXPECT_EQ(list[builtin.size()]["name"], "Zeta");
    EXPECT_EQ(list[builtin.size()]["custom"], true);
    EXPECT_EQ(list[builtin.size() + 1]["index"], 1000001);
}

}  // namespace

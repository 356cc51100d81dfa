/*
 * Runs the recipe commands by name through the command table, with a scripted host in place of
 * real file dialogs, and calls the shelf functions directly on real files. A test queues the path
 * a dialog will answer, runs the command, then compares the Outcome, what the host recorded and
 * the bytes on disk. The fixture gives a test its own temporary folder and removes it afterwards.
 * Expected shelf bytes come from write_shelf itself, so the shelf tests prove that the other
 * routes agree with it and do not pin its layout.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/commands.hpp"
#include "app/formulation/app_state.hpp"
#include "app/storage/my_propellants.hpp"
#include "app/storage/recipe_files.hpp"
#include "tavix_core/text.hpp"

namespace {

using namespace ombrel_lib;
namespace fs = std::filesystem;

// A host whose dialogs answer queued paths (nothing once the queue is empty) and keep what they were asked.
class DialogHost : public Host {
public:
    explicit DialogHost(std::deque<std::optional<fs::path>> answers) : answers_(std::move(answers)) {}

    void emit(std::string_view, const json::Value&) override {}
    // Records the request before answering, so filters can be checked even for a cancelled dialog.
    // Open and save dialogs draw on one queue, so answers are used up in call order whichever
    // dialog asks.
    std::optional<fs::path> open_file(const OpenDialog& dialog) override {
        opened.push_back(dialog);
        return next();
    }
    std::optional<fs::path> save_file(const SaveDialog& dialog) override {
        saved.push_back(dialog);
        return next();
    }
    tavix_core::Result<void> print_page() override { return {}; }
    void quit(int) override {}
    void restart(const fs::path&) override {}
    void bring_to_front() override {}

    std::vector<OpenDialog> opened;
    std::vector<SaveDialog> saved;

private:
    std::optional<fs::path> next() {
        if (answers_.empty()) return std::nullopt;
        // Copied out before pop_front destroys the element. A queued nullopt reads as a cancelled
        // dialog, the same as an empty queue.
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    std::deque<std::optional<fs::path>> answers_;
};

// Reads in binary so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string, just as an empty file does.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class RecipeFiles : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ombrel-recipes-XXXXXX";
        // mkdtemp fills in the X characters in place, so the pattern has to be a writable array.
        // If it fails, the assertion ends SetUp before folder is set.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    // remove_all deletes a symbolic link itself and does not follow it, so links made by a test do
    // not widen what is removed.
    void TearDown() override { fs::remove_all(folder); }

    // The bytes `write_shelf` writes for the shelf.
    std::string shelf_text(const RecipeShelf& shelf) const {
        // Written under its own subfolder so the file under test is not disturbed. That folder
        // does not exist at first, so write_shelf has to create it. A test that counts the entries
        // of the fixture folder must allow for it after this call.
        const fs::path file = folder / "written" / "my_propellants.json";
        EXPECT_TRUE(write_shelf(file, shelf));
        return contents(file);
    }

    // The looked-up command is dereferenced directly, so the name must be one that command_table
    // registers. Runs within one test share the same AppState; googletest builds a new fixture,
    // and so a new state, for the next test.
    Outcome run(DialogHost& host, const std::string& name, const json::Value& args) {
        const CommandContext context{host, state};
        return table.find(name)->run(context, args);
    }

    const CommandTable table = command_table();
    AppState state;
    fs::path folder;
};

// A recipe with the three identity keys the copy rule deals with: id, revision and export_hash.
// The remaining keys are expected to survive a save whether or not it counts as a copy.
json::Value identified(const char* name) {
    return json::Value{{"format", "ombrel-recipe"},
                       {"id", "vmp_0123456789abcdef01234567"},
                       {"revision", 3},
                       {"export_hash", "1a47e90b"},
                       {"name", name},
                       {"items", json::Value::array()}};
}

// A save is a copy when the recipe has an identity, homes is a list with something in it, and no
// entry matches the target's key. With homes ["shelf:RED"] and a new target, copy is true and the
// three identity keys go. Adding the target's own key to the list makes copy false and they stay.
TEST_F(RecipeFiles, TheCopyRuleRemovesTheIdentityOnlyWhenTheRecipeIsStoredElsewhere) {
    const fs::path target = folder / "Red.omrec";
    const std::string home = recipe_home_file(target);
    std::string other_case = home;
    // toupper is undefined for negative char values, hence the cast. The prefix changes too, from
    // "file:" to "FILE:", so a match has to ignore case over the whole key.
    for (char& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        const char* what;
        json::Value recipe;
        std::optional<json::Value> homes;
        bool copy;
    } cases[] = {
        {"stored on the shelf, saved to a new file", identified("Red"), json::Value{"shelf:RED"}, true},
        {"no homes", identified("Red"), std::nullopt, false},
        {"null homes", identified("Red"), json::Value(), false},
        {"empty homes", identified("Red"), json::Value::array(), false},
        {"saved back to its own file, letters in other case", identified("Red"), json::Value{"shelf:RED", other_case},
         false},
        {"no identity", json::Value{{"name", "Red"}}, json::Value{"shelf:RED"}, false},
        {"not an object", json::Value{1, 2}, json::Value{"shelf:RED"}, false},
    };
    for (const auto& c : cases) {
        // The queue holds one answer, so a new host is needed for each case. The target is the
        // same throughout, so later cases also save over an existing file.
        DialogHost host({target});
        json::Value args{{"recipe", c.recipe}};
        // With nullopt the homes key is left out of the arguments altogether, which is a different
        // input from the null case, where the key is present with a null value.
        if (c.homes) args["homes"] = *c.homes;
        const Outcome outcome = run(host, "save_recipe", args);
        ASSERT_TRUE(outcome.ok()) << c.what << ": " << outcome.error();
        EXPECT_EQ(json::dump(outcome.result()),
                  json::dump(json::Value{{"path", target.string()}, {"home", home}, {"copy", c.copy}}))
            << c.what;
        const json::Value written = json::parse_document(contents(target))->value;
        if (c.recipe.is_object()) {
            for (const char* key : {"id", "revision", "export_hash"}) {
                // A key is expected in the file when the recipe had it and the save was not a
                // copy. For the recipe without identity this is false on both counts, so nothing
                // may be added either.
                EXPECT_EQ(written.contains(key), c.recipe.contains(key) && !c.copy) << c.what << ": " << key;
            }
            EXPECT_EQ(written["name"], c.recipe["name"]) << c.what;
        } else {
            EXPECT_EQ(written, c.recipe) << c.what;
        }
    }
}

TEST_F(RecipeFiles, TheFileIsPrettyWithSortedKeysAndNumbersAsTheyWere) {
    const fs::path target = folder / "mix.omrec";
    DialogHost host({target});
    // The keys are given out of order, in the nested batch object too, so the sorting shows. 3
    // must stay an integer and 12.0 must keep its fraction; the file ends at the closing brace,
    // without a newline.
    const json::Value recipe{
        {"name", "Red"},    {"notes", ""},      {"allow_ions", false}, {"batch", {{"round", "1"}, {"mass", "500"}}},
        {"chamber_psi", 3}, {"exit_psi", 12.5}, {"whole", 12.0},       {"items", json::Value::array()}};
    ASSERT_TRUE(run(host, "save_recipe", {{"recipe", recipe}}).ok());
    EXPECT_EQ(contents(target),
              "{\n"
              "  \"allow_ions\": false,\n"
              "  \"batch\": {\n"
              "    \"mass\": \"500\",\n"
              "    \"round\": \"1\"\n"
              "  },\n"
              "  \"chamber_psi\": 3,\n"
              "  \"exit_psi\": 12.5,\n"
              "  \"items\": [],\n"
              "  \"name\": \"Red\",\n"
              "  \"notes\": \"\",\n"
              "  \"whole\": 12.0\n"
              "}");
    // One save asks exactly one dialog. It offers omrec alone, while the open dialog also accepts
    // json.
    ASSERT_EQ(host.saved.size(), 1u);
    ASSERT_EQ(host.saved[0].filters.size(), 1u);
    EXPECT_EQ(host.saved[0].filters[0].name, "Ombrel recipe");
    EXPECT_EQ(host.saved[0].filters[0].extensions, std::vector<std::string>{"omrec"});
}

// The key is "file:" plus the path with its slashes turned and its letters lowered, beyond ASCII
// as well (É becomes é). Two spellings of a path that differ in case give one key, so a key serves
// for comparing and cannot be turned back into the path.
TEST(RecipeHomeFile, SeparatorsBecomeBackslashesAndEveryLetterIsLowerCased) {
    EXPECT_EQ(recipe_home_file("/home/Ann/Documents/Red Mix.omrec"), "file:\\home\\ann\\documents\\red mix.omrec");
    EXPECT_EQ(recipe_home_file("/tmp/ÉCLAIR.omrec"), "file:\\tmp\\éclair.omrec");
    EXPECT_EQ(recipe_home_file("/tmp/A/b.omrec"), recipe_home_file("/tmp/a/B.OMREC"));
    // Bytes that are not UTF-8 cannot make the key invalid text.
    EXPECT_EQ(recipe_home_file(fs::path(std::string("/tmp/\xff.omrec"))), "file:\\tmp\\\xef\xbf\xbd.omrec");
}

// A name that is missing, blank or not a string falls back to "propellant". Otherwise its spaces
// are kept, and slashes and line breaks become hyphens: "../../x\ny" gives "..-..-x-y.omrec", a
// single file name with no folder part.
TEST(SuggestedRecipeFileName, TheRecipesNameAsItStandsOrPropellant) {
    const struct {
        json::Value recipe;
        std::string name;
    } cases[] = {
        {{{"name", " Red "}}, " Red .omrec"},          {{{"name", "   "}}, "propellant.omrec"},
        {{{"notes", "no name"}}, "propellant.omrec"},  {{{"name", 5}}, "propellant.omrec"},
        {json::Value{1, 2}, "propellant.omrec"},       {{{"name", "a/b"}}, "a-b.omrec"},
        {{{"name", "../../x\ny"}}, "..-..-x-y.omrec"},
    };
    for (const auto& c : cases) EXPECT_EQ(suggested_recipe_file_name(c.recipe), c.name) << json::dump(c.recipe);
}

TEST_F(RecipeFiles, OpeningGivesAnyJsonValueWithItsHomeOrWordsWhyNot) {
    // The run of 100000 open brackets must end in an ordinary error, so the reader has to stop at
    // some depth before nesting exhausts the stack. In the cases that succeed, 2.0 keeps its
    // fraction and keys come back sorted at inner levels too.
    const struct {
        const char* what;
        std::string bytes;
        std::string answer;  // the result's JSON, or the error text's beginning
        bool ok;
    } cases[] = {
        {"any JSON value", "[1, 2]\n", R"({"recipe":[1,2],"home":"HOME"})", true},
        {"keys held in byte order", R"({"name": "R", "allow_ions": true, "x": {"b": 1, "a": 2.0}})",
         R"({"recipe":{"allow_ions":true,"name":"R","x":{"a":2.0,"b":1}},"home":"HOME"})", true},
        {"an empty file", "", "Not a valid recipe file: ", false},
        {"trailing text", "{} x", "Not a valid recipe file: ", false},
        {"nesting without end", std::string(100000, '['), "Not a valid recipe file: ", false},
        {"not UTF-8", "{\"name\": \"\xff\"}", "The file is not UTF-8 text.", false},
    };
    for (const auto& c : cases) {
        const fs::path file = folder / "Mix.omrec";
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before
        // the command opens the file. Opening it also truncates what the previous case left.
        std::ofstream(file, std::ios::binary) << c.bytes;
        DialogHost host({file});
        const Outcome outcome = run(host, "open_recipe", json::Value::object());
        ASSERT_EQ(outcome.ok(), c.ok) << c.what << ": "
                                      << (outcome.ok() ? json::dump(outcome.result()) : outcome.error());
        if (c.ok) {
            std::string expected = c.answer;
            // The 6 covers HOME and its two quotation marks. json::quote supplies new quotes and
            // doubles the backslashes that the key contains.
            expected.replace(expected.find("\"HOME\""), 6, json::quote(recipe_home_file(file)));
            EXPECT_EQ(json::dump(outcome.result()), expected) << c.what;
        } else {
            EXPECT_TRUE(outcome.error().starts_with(c.answer)) << c.what << ": " << outcome.error();
            // The reader's own words, with line and column, follow the prefix.
            if (c.answer.ends_with(": ")) {
                EXPECT_NE(outcome.error().find(" at line "), std::string::npos) << c.what;
            }
        }
        ASSERT_EQ(host.opened.size(), 1u);
        EXPECT_EQ(host.opened[0].filters[0].extensions, (std::vector<std::string>{"omrec", "json"}));
    }
    DialogHost missing({folder / "gone.omrec"});
    const Outcome gone = run(missing, "open_recipe", json::Value::object());
    ASSERT_FALSE(gone.ok());
    // A file that cannot be opened is reported in the system's own words, without the prefix used
    // for text that does not parse.
    EXPECT_EQ(gone.error(), "No such file or directory");
}

TEST_F(RecipeFiles, ACancelledDialogAnswersNullAndAFailedWriteKeepsTheOldFile) {
    // With nothing queued, both dialogs come back empty. Cancelling counts as success with a null
    // result, so a caller has to check for null before using the result.
    DialogHost cancelled({});
    for (const char* name : {"save_recipe", "open_recipe"}) {
        const Outcome outcome = run(cancelled, name, {{"recipe", identified("Red")}});
        ASSERT_TRUE(outcome.ok()) << name;
        EXPECT_TRUE(outcome.result().is_null()) << name;
    }
    EXPECT_TRUE(fs::is_empty(folder));

    const fs::path taken = folder / "taken.omrec";
    // A file cannot be renamed over a directory, so this makes the last step of the save fail
    // after the new text has been written.
    fs::create_directories(taken / "inside");
    DialogHost host({taken});
    const Outcome outcome = run(host, "save_recipe", {{"recipe", identified("Red")}});
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().starts_with("Could not finish writing " + taken.string() + ": ")) << outcome.error();
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    // The single entry left is the taken directory: a failed recipe save clears away its temporary
    // file, whereas a failed write_shelf leaves its own.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Saving over a link the user chose writes the file it leads to, in that file's folder, as text editors
// do: the link stays a link, and no temporary file is left in either folder.
TEST_F(RecipeFiles, SavingOverALinkWritesTheFileItLeadsTo) {
    fs::create_directories(folder / "kept" / "recipes");
    fs::create_directories(folder / "desk");
    const fs::path target = folder / "kept" / "recipes" / "red.omrec";
    std::ofstream(target) << "old";
    const fs::path link = folder / "desk" / "red.omrec";
    // A relative link is resolved from the folder that holds it, here desk, and not from the
    // working directory. read_symlink below returns this same text, which shows the link was not
    // rewritten.
    fs::create_symlink("../kept/recipes/red.omrec", link);
    DialogHost host({link});
    const Outcome outcome = run(host, "save_recipe", {{"recipe", identified("Red")}});
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../kept/recipes/red.omrec");
    EXPECT_NE(contents(target).find("\"name\": \"Red\""), std::string::npos) << contents(target);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "desk"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "kept" / "recipes"), fs::directory_iterator()), 1);
}

TEST_F(RecipeFiles, TheShelfIsWrittenThroughItsTemporaryFileWhichAFailedRenameLeaves) {
    const fs::path file = folder / "data" / "my_propellants.json";
    const fs::path temporary = folder / "data" / "my_propellants.json.tmp";
    const RecipeShelf shelf{2, {SavedRecipe{2, "Red", "2026-12-16", json::Value{{"name", "Red"}}}}};
    ASSERT_TRUE(write_shelf(file, shelf));
    EXPECT_FALSE(fs::exists(temporary));
    const auto read = read_shelf(file);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(shelf_text(*read), contents(file));

    // Whatever stands at the temporary name (a link, a second name of another file, a pipe with no reader)
    // is removed, never written through or waited on: the file it shares stays as it was, the save goes on.
    const fs::path elsewhere = folder / "elsewhere";
    std::ofstream(elsewhere) << "kept";
    // ASSERT_EQ returns from the function it stands in, which here is the lambda and not the test,
    // so the loop would carry on after a failed mkfifo.
    const std::function<void()> plants[] = {
        [&] { fs::create_symlink(elsewhere, temporary); },
        [&] { fs::create_hard_link(elsewhere, temporary); },
        [&] { ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0); },
    };
    for (const auto& plant : plants) {
        plant();
        EXPECT_TRUE(write_shelf(file, shelf));
        EXPECT_EQ(contents(elsewhere), "kept");
        EXPECT_EQ(contents(file), shelf_text(shelf));
        // symlink_status looks at the name itself, so a link left behind would be noticed even if
        // it led nowhere.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }

    // A rename that cannot happen keeps the earlier file and leaves what was written beside it.
    const fs::path taken = folder / "taken" / "my_propellants.json";
    fs::create_directories(taken / "inside");
    EXPECT_EQ(write_shelf(taken, shelf).error().message, "Could not save your propellants: Is a directory");
    EXPECT_EQ(contents(folder / "taken" / "my_propellants.json.tmp"), shelf_text(shelf));
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
}

// A file in the program's own form is listed and saved from its text; any other is read whole. Both ways must give
// the same answer and the same file, whatever the names and recipes hold.
TEST_F(RecipeFiles, TheShelfListsAndSavesTheSameFromItsOwnFormAndAnyOther) {
    // Holds values that are easy to alter when copying text: a control character, quotes, an empty
    // key, a surrogate pair, and 18446744073709551615, which is 2^64 - 1 and too large for a
    // signed 64-bit integer.
    const RecipeShelf own{
        7,
        {SavedRecipe{2, "Red \"é\"\t\\ / \x01", "2026-12-16",
                     json::parse_document(R"({"a": [1.5, -2, 1e300, 18446744073709551615, {}, [],
                                                 null, true, "\u00e9\ud83d\ude00"], "b": {"": 0.1, "z": {"y": []}}})")
                         ->value},
         SavedRecipe{5, "Blue", "", json::Value("not an object")}, SavedRecipe{6, "ünder", "d", json::Value::array()}}};
    const std::vector<std::string> texts = {
        shelf_text(own),
        shelf_text(RecipeShelf{3, {}}),
        // Read whole: written another way, keys out of order or given twice, fields in another order or more.
        json::dump(json::parse_document(shelf_text(own))->value),
        R"({"next_id": 3, "items": [{"id": 1, "name": "A", "saved": "d", "recipe": {"z": 1.50, "a": 1e2}}]})",
        R"({"next_id": 3, "items": [{"id": 1, "name": "A", "saved": "d", "recipe": {"a": 1, "a": {"y": 2, "x": 3}}}]})",
        R"({"items": [{"recipe": [], "saved": "d", "name": "A\u00e9", "id": 1, "more": 1}], "next_id": 3})",
    };
    const fs::path file = folder / "my_propellants.json";
    const json::Value recipe =
        json::parse_document(R"({"name": " RED \"é\"\t\\ / \u0001 ", "items": [3], "b": 1})")->value;
    const std::string name = "RED \"é\"\t\\ / \x01";  // the recipe's name trimmed
    for (const auto& given : texts) {
        // The save and delete of the previous round changed the file, so each round starts again
        // from its own text.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << given;
        auto read = read_shelf(file);
        ASSERT_TRUE(read) << given;
        // This copy is the model. The changes made to it by hand below are written out with
        // shelf_text and must equal what the storage functions leave in the file.
        RecipeShelf shelf = *read;
        json::Value list = json::Value::array();
        for (const auto& item : shelf.items) list.push_back(saved_recipe_json(item));
        const auto listed = list_my_propellants(file);
        ASSERT_TRUE(listed) << given;
        EXPECT_EQ(listed->json, json::dump(list)) << given;

        // Saved over the first entry when the names match, else added; then the entry of id 5 deleted.
        const auto same = std::find_if(shelf.items.begin(), shelf.items.end(), [&](const SavedRecipe& item) {
            return tavix_core::text::equal_ignoring_ascii_case(item.name, name);
        });
        // Worked out before push_back, which may invalidate the iterator. A replaced entry keeps
        // its id and its place in the list; its name, saved text and recipe are new.
        const bool replaces = same != shelf.items.end();
        if (replaces) {
            *same = SavedRecipe{same->id, name, "saved", json::sorted_keys(recipe)};
        } else {
            // next_id holds the last id given out, so it is raised before use: a shelf with
            // next_id 3 gives the new entry id 4 and then stores 4.
            shelf.items.push_back(SavedRecipe{++shelf.next_id, name, "saved", json::sorted_keys(recipe)});
        }
        const auto saved = save_my_propellant(file, "saved", recipe);
        ASSERT_TRUE(saved) << given;
        EXPECT_EQ(*saved, replaces) << given;
        EXPECT_EQ(contents(file), shelf_text(shelf)) << given;
        // Id 5 exists in just the texts made from the full shelf. For the others the delete must
        // still succeed and leave the bytes unchanged.
        std::erase_if(shelf.items, [](const SavedRecipe& item) { return item.id == 5; });
        EXPECT_TRUE(delete_my_propellant(file, 5)) << given;
        EXPECT_EQ(contents(file), shelf_text(shelf)) << given;
    }
}

}  // namespace

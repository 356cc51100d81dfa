/*
 * Runs add_to_library against a real folder and checks both its answer and the files left behind:
 * how the file name comes from the propellant's name, how the revision is chosen and which files
 * may be replaced. Earlier copies are recognised by id. A different id under the same name stops
 * the write and is reported, unless replacement is asked for. Files of other programs or older
 * runs are planted in the folder before the call.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/siblings/publish.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = tavix_core::json;
namespace brakel = ombrel_lib::brakel;
using namespace ombrel_lib::library;

constexpr std::string_view ID = "vmp_0123456789abcdef01234567";
constexpr std::string_view OTHER_ID = "vmp_fedcba9876543210fedcba98";
constexpr std::string_view GENERATOR = "Ombrel 0.67.2";

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The defaults give a record that carries ID and asks for no revision. Two calls with the same
// name count as unchanged content only because the numbers below are fixed.
brakel::Propellant record(std::string_view name, std::optional<std::uint32_t> revision = std::nullopt,
                          std::optional<std::string_view> id = ID) {
    brakel::Propellant p;
    p.name = std::string(name);
    p.density_g_cc = 1.8;
    p.a = 0.03;
    p.n = 0.35;
    p.gamma = 1.2;
    p.chamber_t_k = 2900;
    p.molar_mass = 25.5;
    p.min_pressure_psi = 100;
    p.max_pressure_psi = 1500;
    p.cstar_efficiency = 0.95;
    if (id) p.id = std::string(*id);
    p.revision = revision;
    return p;
}

// A library document another program (or an older run) left in the folder.
std::string foreign_document(std::optional<std::string_view> id, std::uint32_t revision, std::string_view generator) {
    // Only the name, the revision and an optional id go in, so the content differs from what
    // record() builds and a later add under the same id counts as a change.
    json::Value propellant = {{"name", "Other"}, {"revision", revision}};
    if (id) propellant["id"] = std::string(*id);
    return json::dump_pretty({{"format", "velmora.propellant"}, {"generator", generator}, {"propellant", propellant}});
}

class LibraryAdd : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs apart. The folder itself is not
        // created here, so an add may have to make it.
        folder = fs::temp_directory_path() /
                 ("ombrel-publish-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                 "Propellants";
        // Clearing the parent also removes anything written beside the library folder.
        fs::remove_all(folder.parent_path());
    }
    void TearDown() override { fs::remove_all(folder.parent_path()); }

    Published add(const brakel::Propellant& p, bool replace_other = false) {
        // An error is recorded without ending the test, which goes on with an empty answer.
        auto got = add_to_library(folder, p, GENERATOR, replace_other);
        if (!got) {
            ADD_FAILURE() << got.error().message;
            return {};
        }
        return *got;
    }
    std::string failure(const brakel::Propellant& p) {
        auto got = add_to_library(folder, p, GENERATOR, false);
        return got ? "added" : got.error().message;
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path folder;
};

TEST(PropellantFileName, IsTrimmedCleanedAndNeverEmpty) {
    // Each forbidden or control character becomes one underscore, U+0085 included, while the
    // no-break space at the end is trimmed like a blank. Trailing dots and blanks go, but leading
    // dots stay when other text follows: "../../x" becomes ".._.._x", a plain name without
    // separators. If nothing is left, the name is Propellant.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  AP/HTPB 80:20 ", "AP_HTPB 80_20.vmprop"},
        {"...", "Propellant.vmprop"},
        {". . .", "Propellant.vmprop"},
        {"../../x", ".._.._x.vmprop"},
        {"Mix. .", "Mix.vmprop"},
        {"a\\b*c?d\"e<f>g|h\ti\u0085j\u00a0", "a_b_c_d_e_f_g_h_i_j.vmprop"},
        {"Blå ström", "Blå ström.vmprop"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(propellant_file_name(name), expected) << name;
}

TEST_F(LibraryAdd, TheRevisionMovesOnlyWhenTheContentChanges) {
    const auto first = add(record("Blue"));
    EXPECT_EQ(first.revision, 1U);
    EXPECT_FALSE(first.name_taken_by);
    EXPECT_EQ(first.path, (folder / "Blue.vmprop").string());

    // Unchanged: the same revision, even when a higher one is asked for.
    const auto again = add(record("Blue", 5));
    EXPECT_EQ(again.revision, 1U);
    EXPECT_TRUE(again.replaced.empty());

    // Changed content takes the stored revision plus one or the one asked for, whichever is
    // higher: stored 1 with 1 asked gives 2, then stored 2 with 7 asked gives 7.
    auto changed = record("Blue", 1);
    changed.gamma = 1.25;
    EXPECT_EQ(add(changed).revision, 2U);
    changed.gamma = 1.3;
    changed.revision = 7;
    EXPECT_EQ(add(changed).revision, 7U);

    // The library copy: keys in byte order at every level, its revision, no final line break.
    const std::string text = read_bytes(folder / "Blue.vmprop");
    const auto document = json::parse_document(text)->value;
    // A parsed value keeps the key order of its text, so equal dumps mean the file itself was
    // sorted.
    EXPECT_EQ(json::dump(document), json::dump(json::sorted_keys(document)));
    EXPECT_EQ(document["propellant"]["revision"], 7);
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(files(), std::set<std::string>{"Blue.vmprop"});
}

TEST_F(LibraryAdd, RefusesToPassTheHighestRevision) {
    fs::create_directories(folder);
    // 4294967295 is the largest 32-bit unsigned value, and one more would wrap to 0. The refusal
    // leaves the file's revision as it was.
    write_bytes(folder / "Blue.vmprop", foreign_document(ID, 4294967295U, "Ombrel 0.67.1"));
    EXPECT_EQ(failure(record("Blue")), "This propellant has reached the highest revision the library can hold.");
    EXPECT_EQ(json::parse_document(read_bytes(folder / "Blue.vmprop"))->value["propellant"]["revision"], 4294967295U);
}

TEST_F(LibraryAdd, ARenameReplacesOnlyTheProgramsOwnOldCopies) {
    fs::create_directories(folder);
    EXPECT_EQ(add(record("Old name")).revision, 1U);
    // This copy has the same id but another program's generator, so the rename leaves it in place.
    write_bytes(folder / "Kept.vmprop", foreign_document(ID, 1, "Brakel 2.0"));
    const auto renamed = add(record("New name", 1));
    EXPECT_EQ(renamed.replaced, std::vector<std::string>{"Old name.vmprop"});
    // The new name is itself a change of content, so 1 becomes 2.
    EXPECT_EQ(renamed.revision, 2U);
    EXPECT_EQ(files(), (std::set<std::string>{"New name.vmprop", "Kept.vmprop"}));
}

TEST_F(LibraryAdd, ADifferentPropellantHoldingTheNameIsReplacedOnlyWhenAsked) {
    fs::create_directories(folder);
    const std::string theirs = foreign_document(OTHER_ID, 4, "Brakel 2.0");
    write_bytes(folder / "Mix.vmprop", theirs);
    const auto asked = add(record("Mix"));
    ASSERT_TRUE(asked.name_taken_by);
    EXPECT_EQ(asked.name_taken_by->id, OTHER_ID);
    EXPECT_EQ(asked.name_taken_by->revision, 4U);
    EXPECT_EQ(asked.name_taken_by->generator, "Brakel 2.0");
    // Revision 0 goes with an answer for which nothing was written; published revisions start at
    // 1.
    EXPECT_EQ(asked.revision, 0U);
    EXPECT_EQ(json::dump(to_json(asked)), R"({"name_taken_by":{"id":")" + std::string(OTHER_ID) +
                                              R"(","revision":4,"generator":"Brakel 2.0"},"path":")" +
                                              (folder / "Mix.vmprop").string() + R"(","revision":0,"replaced":[]})");
    EXPECT_EQ(read_bytes(folder / "Mix.vmprop"), theirs);

    const auto replaced = add(record("Mix"), true);
    EXPECT_FALSE(replaced.name_taken_by);
    // Revision 4 belonged to another id, so counting starts afresh.
    EXPECT_EQ(replaced.revision, 1U);
    EXPECT_EQ(json::parse_document(read_bytes(folder / "Mix.vmprop"))->value["propellant"]["id"], ID);
}

TEST_F(LibraryAdd, NamesThatDifferOnlyInLetterCaseAreOneFile) {
    fs::create_directories(folder);
    // An own copy written under the lower-case name.
    write_bytes(folder / "mix.vmprop", foreign_document(ID, 2, "Ombrel 0.67.1"));
    const auto own = add(record("Mix"));
    // The spelling already on disk wins; otherwise a case-sensitive file system would end up with
    // two files. Stored revision 2 with different content gives 3.
    EXPECT_EQ(own.path, (folder / "mix.vmprop").string());
    EXPECT_EQ(own.revision, 3U);
    EXPECT_EQ(files(), std::set<std::string>{"mix.vmprop"});

    // Another propellant under "MIX.vmprop" holds the name "Mix" too; replacing it leaves one file.
    fs::remove(folder / "mix.vmprop");
    write_bytes(folder / "MIX.vmprop", foreign_document(OTHER_ID, 1, "Brakel 2.0"));
    EXPECT_TRUE(add(record("Mix")).name_taken_by);
    EXPECT_FALSE(add(record("Mix"), true).name_taken_by);
    EXPECT_EQ(files(), std::set<std::string>{"MIX.vmprop"});
}

TEST_F(LibraryAdd, FilesWithoutAnIdAreOverwrittenAndNamesStayInside) {
    fs::create_directories(folder);
    // A file without an id is overwritten without asking, and its revision 9 is not carried over.
    // The one below that does not parse is treated the same way.
    write_bytes(folder / "Blue.vmprop", foreign_document(std::nullopt, 9, "Brakel 2.0"));
    write_bytes(folder / "Green.vmprop", "not a document");
    EXPECT_EQ(add(record("Blue")).revision, 1U);
    EXPECT_EQ(add(record("Green", std::nullopt, OTHER_ID)).revision, 1U);
    EXPECT_EQ(add(record("../../x", std::nullopt, "vmp_00000000000000000000abcd")).path,
              (folder / ".._.._x.vmprop").string());
    EXPECT_EQ(files(), (std::set<std::string>{"Blue.vmprop", "Green.vmprop", ".._.._x.vmprop"}));

    // 300 letters exceed the 255-byte name limit of common file systems, so the write itself
    // fails. The comparison stops before the extension and the reason that follow.
    const std::string long_name(300, 'x');
    EXPECT_TRUE(failure(record(long_name)).starts_with("Could not write " + (folder / long_name).string()));

    EXPECT_EQ(failure(record("Blue", std::nullopt, std::nullopt)),
              "A propellant must carry an id before it is published.");
    EXPECT_EQ(failure(record("Blue", 0)), "The propellant revision must start at 1.");
}

}  // namespace

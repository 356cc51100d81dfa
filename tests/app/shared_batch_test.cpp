/*
 * Checks that publishing a shared batch entry writes one JSON document named after its id, and
 * that the entry then carries the matching revision and content fingerprint. The fixture only
 * chooses a folder and never creates it, so a test can tell whether a refused entry touched the
 * disk. Version and time are fixed, which makes the document's bytes predictable. Refusals are
 * compared with a copy of the entry taken beforehand, since publishing changes the entry in place.
 * A last, separate test runs the print command against a host that cannot print.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/batches/shared_batch.hpp"
#include "app/commands/commands.hpp"
#include "app/formulation/app_state.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = tavix_core::json;
using namespace ombrel_lib;
using namespace ombrel_lib::exchange;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An entry that publishes as it stands. Its stored revision is 1 and its content fingerprint is
// empty, the state before a first publish. Rows hold the name, planned grams and actual grams; the
// actual ones add up to 65.25 + 34.5 = 99.75, the document's total_g.
BatchEntry shared_entry() {
    BatchEntry entry;
    entry.id = 3;
    entry.recipe = "Blue";
    entry.date = "2024-05-17";
    entry.batch = "B-3";
    entry.summary = "s";
    entry.rows = {{"KNO3", 65.0, 65.25}, {"SORBITOL", 35.0, 34.5}};
    entry.notes = "Cast at 120 °C.";
    entry.shared = SharedBatch{"vmb_0123456789abcdef01234567", {"vmp_00112233445566778899aabb", 2, "Blue"}, 1, ""};
    return entry;
}

class PublishEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("ombrel-shared-batch-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same name may have left. Neither root nor folder
        // is created here, so publishing has to make both levels below root itself.
        fs::remove_all(root);
        folder = root / "Velmora" / "Batches";
    }
    void TearDown() override { fs::remove_all(root); }

    // Turns the result round: nullopt means published, a string is the error message. The fixed
    // day converts to midnight, which appears in the document as 2024-05-17T00:00:00Z.
    std::optional<std::string> publish(BatchEntry& entry) {
        const auto published =
            publish_entry(entry, folder, "0.67.2", std::chrono::sys_days{std::chrono::year{2024} / 5 / 17});
        if (published) return std::nullopt;
        return published.error().message;
    }
    json::Value document() const {
        // The file name is spelled out, so this works just for entries that keep the id set by
        // shared_entry, and after a publish that succeeded.
        return json::parse_document(read_bytes(folder / "vmb_0123456789abcdef01234567.json"))->value;
    }

    fs::path root;
    fs::path folder;
};

TEST_F(PublishEntry, WritesTheDocumentAndRecordsItsRevisionAndFingerprint) {
    BatchEntry entry = shared_entry();
    ASSERT_EQ(publish(entry), std::nullopt);
    const std::string text = read_bytes(folder / "vmb_0123456789abcdef01234567.json");
    EXPECT_EQ(text,
              "{\n  \"format\": \"velmora.batch\",\n  \"version\": 1,\n  \"id\": \"vmb_0123456789abcdef01234567\",\n"
              "  \"revision\": 1,\n  \"generator\": \"Ombrel 0.67.2\",\n  \"label\": \"B-3\",\n"
              "  \"made_on\": \"2024-05-17\",\n  \"propellant\": {\n    \"id\": \"vmp_00112233445566778899aabb\",\n"
              "    \"revision\": 2,\n    \"name\": \"Blue\"\n  },\n  \"ingredients\": [\n    {\n"
              "      \"name\": \"KNO3\",\n      \"planned_g\": 65.0,\n      \"actual_g\": 65.25\n    },\n    {\n"
              "      \"name\": \"SORBITOL\",\n      \"planned_g\": 35.0,\n      \"actual_g\": 34.5\n    }\n  ],\n"
              "  \"total_g\": 99.75,\n  \"measured\": {},\n  \"notes\": \"Cast at 120 °C.\",\n"
              "  \"written_utc\": \"2024-05-17T00:00:00Z\"\n}");
    // The fingerprint, worked out by hand from the compact form without revision, generator and time.
    const std::string compact =
        R"({"format":"velmora.batch","version":1,"id":"vmb_0123456789abcdef01234567","revision":0,"generator":"",)"
        R"("label":"B-3","made_on":"2024-05-17","propellant":{"id":"vmp_00112233445566778899aabb","revision":2,)"
        R"("name":"Blue"},"ingredients":[{"name":"KNO3","planned_g":65.0,"actual_g":65.25},{"name":"SORBITOL",)"
        R"("planned_g":35.0,"actual_g":34.5}],"total_g":99.75,"measured":{},"notes":"Cast at 120 °C.","written_utc":""})";
    // FNV-1a: xor the byte in, then multiply, wrapping at 64 bits. The cast matters for the degree
    // sign, whose UTF-8 bytes would be negative as signed char and would disturb the upper bits.
    // The three fields left out are blanked, not removed, so a new program version or time alone
    // does not change the fingerprint.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : compact) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    // Sixteen hex digits, padded with zeros, and the terminating null.
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(hash));
    EXPECT_EQ(entry.shared->content, expected);
    // The fingerprint went from empty to a value, yet the revision stays 1: a first publish does
    // not count as a change.
    EXPECT_EQ(entry.shared->revision, 1u);
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
}

TEST_F(PublishEntry, TheRevisionMovesOnlyWhenTheContentChanges) {
    BatchEntry entry = shared_entry();
    entry.shared->revision = 0;
    ASSERT_EQ(publish(entry), std::nullopt);
    EXPECT_EQ(entry.shared->revision, 1u) << "a stored revision of 0 publishes as 1";
    const struct {
        const char* change;
        // Plain function pointers, so the lambdas below cannot capture and reach the entry through
        // their parameter alone.
        void (*apply)(BatchEntry&);
        std::uint32_t revision;
    } steps[] = {
        {"nothing", [](BatchEntry&) {}, 1},
        {"white space at the ends of notes and label",
         [](BatchEntry& e) {
             // U+3000 is the ideographic space, three bytes in UTF-8, so the trimming has to know
             // white space beyond ASCII.
             e.notes = "\n " + e.notes + "\u3000";
             e.batch = "\t" + e.batch + " ";
         },
         1},
        {"the recipe name and summary, which the document leaves out",
         [](BatchEntry& e) {
             e.recipe = "Other";
             e.summary = "other";
         },
         1},
        {"a weight", [](BatchEntry& e) { e.rows[0].actual_g = 65.5; }, 2},
        {"a planned weight", [](BatchEntry& e) { e.rows[1].planned_g = 36.0; }, 3},
        {"a measured density",
         [](BatchEntry& e) {
             e.measured["rho_p"] = {1700.0, "kg/m3", "measured", {}};
         },
         4},
        {"the same density again",
         [](BatchEntry& e) {
             e.measured["rho_p"] = {1700.0, "kg/m3", "measured", {}};
         },
         4},
    };
    for (const auto& step : steps) {
        // The changes pile up on one entry, so each revision is counted from the step before: the
        // two weights move it from 1 to 2 and 3, the density to 4, and setting the same density
        // again leaves it at 4.
        step.apply(entry);
        ASSERT_EQ(publish(entry), std::nullopt) << step.change;
        EXPECT_EQ(entry.shared->revision, step.revision) << step.change;
        EXPECT_EQ(document()["revision"], step.revision) << step.change;
    }
}

TEST_F(PublishEntry, RefusesBeforeAnyFolderIsTouchedAndLeavesTheEntryAlone) {
    const std::string no_propellant = "A batch must name a published propellant and its revision.";
    // The batch id must be lower-case hex after its prefix. The propellant id is held to a looser
    // shape, but 4 + 97 = 101 bytes is refused, as are a space, a dot and another prefix. The
    // density is stored in kg/m3, so 1.7 there is a g/cm3 figure that was not converted to 1700.
    const struct {
        const char* case_name;
        void (*apply)(BatchEntry&);
        std::string text;
    } cases[] = {
        {"a capital hex digit", [](BatchEntry& e) { e.shared->id = "vmb_0123456789Abcdef01234567"; },
         "vmb_0123456789Abcdef01234567 is not a batch id."},
        {"a path", [](BatchEntry& e) { e.shared->id = "../../x"; }, "../../x is not a batch id."},
        {"101 bytes", [](BatchEntry& e) { e.shared->propellant.id = "vmp_" + std::string(97, 'a'); }, no_propellant},
        {"a space", [](BatchEntry& e) { e.shared->propellant.id = "vmp_a b"; }, no_propellant},
        {"a dot", [](BatchEntry& e) { e.shared->propellant.id = "vmp_a.b"; }, no_propellant},
        {"another prefix", [](BatchEntry& e) { e.shared->propellant.id = "vmq_abc"; }, no_propellant},
        {"revision 0", [](BatchEntry& e) { e.shared->propellant.revision = 0; }, no_propellant},
        {"a density in g/cm3",
         [](BatchEntry& e) {
             e.measured["rho_p"] = {1.7, "kg/m3", "measured", {}};
         },
         "1.7 kg/m3 is not a propellant density. On the Batch log it is entered in g/cm3, for example 1.70."},
    };
    for (const auto& [case_name, apply, text] : cases) {
        BatchEntry entry = shared_entry();
        apply(entry);
        const BatchEntry before = entry;
        EXPECT_EQ(publish(entry), text) << case_name;
        EXPECT_EQ(entry, before) << case_name;
        EXPECT_FALSE(fs::exists(root)) << case_name;
    }
    // Has to follow the loop, because this publish succeeds and creates root, which the loop
    // expects not to exist.
    BatchEntry shortest = shared_entry();
    shortest.shared->propellant.id = "vmp_";
    EXPECT_EQ(publish(shortest), std::nullopt) << "the prefix alone has the shape of a propellant id";

    BatchEntry unshared = shared_entry();
    unshared.shared.reset();
    unshared.measured["mu_gas"] = {1.0, "Pa s", "measured", {}};
    // Without a shared part the call succeeds at once: neither the failed folder nor the measured
    // value is looked at.
    EXPECT_TRUE(publish_entry(unshared, tavix_core::fail("unused"), "0.67.2", {})) << "nothing to publish";
}

TEST_F(PublishEntry, AFailureToFindOrMakeTheFolderKeepsTheEntry) {
    BatchEntry entry = shared_entry();
    const BatchEntry before = entry;
    // The folder is passed as a result, so a failed lookup can be handed straight in, and its
    // message comes back unchanged.
    const auto unfound = publish_entry(entry, tavix_core::fail("Could not find the Documents folder."), "0.67.2", {});
    ASSERT_FALSE(unfound);
    EXPECT_EQ(unfound.error().message, "Could not find the Documents folder.");
    fs::create_directories(root);
    // A regular file where a parent folder is needed makes creating the Batches folder fail.
    std::ofstream(root / "Velmora") << "a file where the folder should be";
    // rfind with position 0 tests for a prefix, leaving the system's reason unpinned. If
    // publishing succeeded, value_or would give an empty string, which does not match, so the
    // check would still fail.
    EXPECT_EQ(publish(entry).value_or("").rfind("Could not create " + folder.string() + ": ", 0), 0u);
    EXPECT_EQ(entry, before);
}

// A host on which printing fails with a known message; its dialogs answer as if cancelled and its
// other calls do nothing.
class FailingPrinter : public Host {
public:
    void emit(std::string_view, const json::Value&) override {}
    std::optional<std::filesystem::path> open_file(const OpenDialog&) override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(const SaveDialog&) override { return std::nullopt; }
    tavix_core::Result<void> print_page() override { return tavix_core::fail("no printer here"); }
    void quit(int) override {}
    void restart(const std::filesystem::path&) override {}
    void bring_to_front() override {}
};

TEST(PrintPage, AHostThatCannotPrintGivesItsReason) {
    CommandTable table;
    // print_page is registered with the batch commands, so adding that group to an empty table is
    // enough to find it.
    add_batch_commands(table);
    FailingPrinter host;
    AppState state;
    const json::Value none = json::Value::object();
    const Outcome outcome = table.find("print_page")->run(CommandContext{host, state}, Arguments(none));
    ASSERT_FALSE(outcome.ok());
    // The command puts its own words in front and passes on the host's reason as given.
    EXPECT_EQ(outcome.error(), "Could not open the print dialog: no printer here");
}

}  // namespace

/*
 * Checks the store that keeps the batch log as a JSON file: what it writes byte for byte, which
 * looser forms it accepts, and what it answers when the text or the folder is bad. The fixture
 * gives each test a fresh folder and a file path inside a subfolder that does not exist yet. Most
 * tests put text or a log there, call read_batch_log or write_batch_log, and compare the log, the
 * bytes or the error text. The folder permission test does its work in a child process when run as
 * root, so its result comes back as an exit status.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "app/batches/batch_log.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = tavix_core::json;
using namespace ombrel_lib;
using exchange::Measured;
using tavix_eb::provenance::SourceKind;

// A file that cannot be opened gives an empty string, so a missing golden file shows up as a
// failed comparison and not as an exception.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class BatchLogStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of one
        // another's folders. Process ids are reused, which is why the folder is also emptied
        // first.
        root = fs::temp_directory_path() / ("ombrel-batch-log-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        // The `data` folder is left unmade on purpose of the tests below: reading must not create
        // it, and writing must.
        file = root / "data" / "batch_log.json";
    }
    void TearDown() override {
        std::error_code ignored;
        // A test that stops early can leave `data` without permissions, and then its contents
        // could not be removed. The error code keeps a missing folder from throwing.
        fs::permissions(root / "data", fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    // The log in `text`, or the store's error text.
    tavix_core::Result<BatchLog> read_text(const std::string& text) {
        fs::create_directories(file.parent_path());
        write_bytes(file, text);
        return read_batch_log(file);
    }
    // What the store writes back for a log given as text.
    std::string rewritten(const std::string& text) {
        // Reads, writes and reads the file's bytes again, then dumps them in compact form, so
        // expected texts need no line breaks or indents. A refused read returns its message, which
        // then shows in the caller's comparison.
        auto log = read_text(text);
        if (!log) return log.error().message;
        EXPECT_TRUE(write_batch_log(file, *log));
        return json::dump(json::parse_document(read_bytes(file))->value);
    }

    fs::path root;
    fs::path file;
};

// Two entries, newest first: a shared one with measured values and an unshared one.
BatchLog two_batches() {
    BatchEntry shared;
    shared.id = 2;
    shared.recipe = "Blue \"KN\" 65/35";
    shared.date = "2024-05-17";
    shared.batch = "B-2";
    shared.summary = "500.0 g of propellant, 3% waste, 515.0 g to mix";
    shared.rows = {{"KNO3", 334.75, 334.8}, {"SORBITOL", 180.25, 180.0}};
    shared.notes = "Cast at 120 °C.\nNo voids.";
    shared.shared =
        SharedBatch{"vmb_0123456789abcdef01234567", {"vmp_00112233445566778899aabb", 2, "Blue"}, 3, "0f1e2d3c4b5a6978"};
    shared.measured["rho_p"] = Measured{1794.5, "kg/m3", "measured", {SourceKind::Test, "T-7", "pycnometer"}};
    shared.measured["T_initial"] = Measured{293.15, "K", "measured", {}};
    BatchEntry plain;
    plain.id = 1;
    plain.recipe = "Red";
    plain.date = "2024-05-01";
    // Comparing doubles with == takes -0.0 for 0.0, so the equality checks cannot show a lost
    // sign. The comparisons of written text can, since they expect `-0.0`.
    plain.rows = {{"AP", 0.0, -0.0}};
    return BatchLog{7, {shared, plain}};
}

TEST_F(BatchLogStore, NoFileIsAnEmptyLogAndWritingItGivesTheBarePrettyForm) {
    const auto log = read_batch_log(file);
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, BatchLog{});
    EXPECT_FALSE(fs::exists(file.parent_path())) << "reading creates nothing";

    ASSERT_TRUE(write_batch_log(file, BatchLog{}));
    EXPECT_EQ(read_bytes(file), "{\n  \"next_id\": 0,\n  \"items\": []\n}");
    EXPECT_EQ(fs::directory_iterator(file.parent_path())->path(), file) << "no temporary file is left";
}

TEST_F(BatchLogStore, WritesTheGoldenFileAndReadsItBack) {
    ASSERT_TRUE(write_batch_log(file, two_batches()));
    const std::string golden = read_bytes(fs::path(OMBREL_SOURCE_DIR) / "tests/app/batch_log_golden.json");
    EXPECT_EQ(read_bytes(file), golden);
    const auto log = read_batch_log(file);
    ASSERT_TRUE(log) << log.error().message;
    EXPECT_EQ(*log, two_batches());
    // The unshared entry has neither a `shared` nor a `measured` key, while its empty batch,
    // summary and notes are still written as empty strings.
    EXPECT_EQ(json::dump(to_json(two_batches().items[1])),
              R"({"id":1,"recipe":"Red","date":"2024-05-01","batch":"","summary":"",)"
              R"("rows":[{"name":"AP","planned_g":0.0,"actual_g":-0.0}],"notes":""})");
}

TEST_F(BatchLogStore, ReadsTheWiderFormsAndWritesThemBackInItsOwn) {
    // Each pair is a text and its compact rewrite. Structs may come as arrays in field order, so
    // `[3, []]` is next_id 3 with no items. Unknown keys are dropped, a missing id becomes 0,
    // whole numbers in gram fields gain `.0`, measured values are sorted by key, and a null
    // `shared` or an empty `measured` is left out.
    const std::pair<std::string, std::string> cases[] = {
        {"  [3, []]\n", R"({"next_id":3,"items":[]})"},
        {R"({"items": [{"recipe": "R", "date": "d", "rows": [], "shared": null, "colour": "red"}], "next_id": 1, "x": 0})",
         R"({"next_id":1,"items":[{"id":0,"recipe":"R","date":"d","batch":"","summary":"","rows":[],"notes":""}]})"},
        {R"({"next_id": 4, "items": [[4, "R", "d", "b", "s", [["KNO3", 12, 12.5], {"actual_g": 1, "name": "S", "planned_g": 2, "why": 0}]]]})",
         R"({"next_id":4,"items":[{"id":4,"recipe":"R","date":"d","batch":"b","summary":"s","rows":[)"
         R"({"name":"KNO3","planned_g":12.0,"actual_g":12.5},{"name":"S","planned_g":2.0,"actual_g":1.0}],"notes":""}]})"},
        {R"({"next_id": 1, "items": [{"recipe": "R", "date": "d", "rows": [], "measured": {
             "z": {"value": 2, "unit": "K", "provenance": "measured"}, "a": [1700, "kg/m3", "measured"]}}]})",
         R"({"next_id":1,"items":[{"id":0,"recipe":"R","date":"d","batch":"","summary":"","rows":[],"notes":"",)"
         R"("measured":{"a":{"value":1700.0,"unit":"kg/m3","provenance":"measured","source":{"kind":"user","ref":""}},)"
         R"("z":{"value":2.0,"unit":"K","provenance":"measured","source":{"kind":"user","ref":""}}}}]})"},
        {R"({"next_id": 1, "items": [{"recipe": "R", "date": "d", "rows": [], "shared": ["vmb_x", ["vmp_y", 2, "Y"]]}]})",
         R"({"next_id":1,"items":[{"id":0,"recipe":"R","date":"d","batch":"","summary":"","rows":[],"notes":"",)"
         R"("shared":{"id":"vmb_x","propellant":{"id":"vmp_y","revision":2,"name":"Y"},"revision":0,"content":""}}]})"},
        {R"({"next_id": 1, "items": [{"recipe": "R", "date": "d", "rows": [], "measured": {}}]})",
         R"({"next_id":1,"items":[{"id":0,"recipe":"R","date":"d","batch":"","summary":"","rows":[],"notes":""}]})"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(rewritten(text), expected) << text;
}

TEST_F(BatchLogStore, ATextThatIsNotALogIsDamagedWithItsPlaceAndThePath) {
    // Columns count from 1 and point at the character where the fault was noticed. In the third
    // text the second `next_id` fills columns 16 to 24, so the duplicate is reported at 24. A
    // missing field is noticed at the closing brace of its entry, here column 53.
    const std::pair<std::string, std::string> cases[] = {
        {"", "unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
        {" \n\n ", "unexpected end of input; expected '[', '{', or a literal at line 3 column 1"},
        {R"({"next_id": 1, "next_id": 2, "items": []})", "duplicate field `next_id` at line 1 column 24"},
        {R"({"next_id": 1, "items": [{"recipe": "R", "date": "d", "rows": [{"name": "A", "planned_g": "12", "actual_g": 1}]}]})",
         "invalid type: string \"12\", expected f64 at line 1 column 94"},
        {R"({"next_id": 1, "items": [{"recipe": "R", "date": "d"}]})", "missing field `rows` at line 1 column 53"},
        {R"({"next_id": -1, "items": []})", "invalid value: integer `-1`, expected u64 at line 1 column 14"},
        {R"({"next_id": 1, "items": [{"recipe": "R", "date": "d", "rows": [], "notes": null}]})",
         "invalid type: unit value, expected a string at line 1 column 79"},
        {R"([3, [], 4])", "invalid length 3, expected fewer elements in array at line 1 column 10"},
        {R"({"next_id": 0, "items": []} x)", "expected end of input at line 1 column 29"},
    };
    for (const auto& [text, fault] : cases) {
        const auto log = read_text(text);
        ASSERT_FALSE(log) << text;
        const std::string& message = log.error().message;
        EXPECT_TRUE(message.starts_with("The batch log file is damaged (")) << message;
        EXPECT_TRUE(message.ends_with("): " + file.string())) << message;
        EXPECT_NE(message.find(fault), std::string::npos) << message;
    }
}

// Runs `check` as an ordinary user: as root it runs in a child process that has become "nobody", since
// root reads every folder whatever its mode. False when the check failed.
bool as_ordinary_user(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. If either call fails, `check` is not run and the child reports failure.
        const bool passed = ::setgid(65534) == 0 && ::setuid(65534) == 0 && check();
        // _exit skips the flushing of stdio buffers, so messages must be pushed out here. It also
        // keeps the child from going on to run the rest of the test program.
        std::fflush(nullptr);
        ::_exit(passed ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status and counts as a failed check.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(BatchLogStore, AFolderThatCannotBeReadIsNeverAnEmptyLog) {
    // A folder of the ordinary user's own, in the shared temporary folder.
    fs::permissions(root, fs::perms::all);
    const bool held = as_ordinary_user([this] {
        // Failures recorded by gtest in the child would stay in the child's memory. This prints to
        // stderr instead and hands the answer back for the exit status.
        const auto expect = [](bool holds, const std::string& what) {
            if (!holds) std::fprintf(stderr, "not so: %s\n", what.c_str());
            return holds;
        };
        // The write happens as the ordinary user, who thereby owns `data` and may change its
        // permissions below.
        if (!expect(bool(write_batch_log(file, two_batches())), "the first write")) return false;
        fs::permissions(file.parent_path(), fs::perms::none);
        const auto log = read_batch_log(file);
        const std::string* message = log ? nullptr : &log.error().message;
        bool passed = expect(message != nullptr && *message == "Could not read the batch log: Permission denied",
                             message != nullptr ? *message : "an empty log");
        const auto refused = write_batch_log(file, BatchLog{});
        // `expect` stands before `&& passed` so that it still runs, and prints, after an earlier
        // failure.
        passed = expect(!refused && refused.error().message.starts_with("Could not save the batch log: "),
                        "the write is refused") &&
                 passed;
        fs::permissions(file.parent_path(), fs::perms::owner_all);
        const auto after = read_batch_log(file);
        passed = expect(after && *after == two_batches(), "the failed write left the log alone") && passed;
        fs::remove_all(file.parent_path());
        return passed;
    });
    EXPECT_TRUE(held);
}

TEST_F(BatchLogStore, AFolderThatCannotBeMadeGivesTheSystemsTextAlone) {
    write_bytes(root / "data", "a file where the folder should be");
    // A plain file stands where the folder must go, so making the folder fails before the log is
    // written, and the message lacks the \"Could not save the batch log: \" prefix of the refused
    // write above.
    const auto written = write_batch_log(file, BatchLog{});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Not a directory");
    fs::remove(root / "data");
}

}  // namespace

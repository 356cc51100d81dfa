/*
 * Runs the "save_text" command from the command table against a fake host and a new temporary
 * folder, then checks what it answered, what it asked the dialog and what is on disk. A SavingHost
 * is built with the dialog's answer, save() passes it to the command, and the test reads the
 * Outcome, the host's recorded dialogs and the written file. The cases cover the choice of
 * extension and filter, replacing a file, cancelling, and writes that fail before or part way. The
 * last test calls suggested_file_name directly.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/commands.hpp"
#include "app/formulation/app_state.hpp"
#include "app/storage/text_export.hpp"
#include "tavix_core/text.hpp"

namespace {

using namespace ombrel_lib;
namespace fs = std::filesystem;

// A host whose save dialog answers one path and remembers what it was asked.
class SavingHost : public Host {
public:
    // The answer stays the same for the host's life, so repeated saves through one host reach the
    // same path. nullopt plays a cancelled dialog.
    explicit SavingHost(std::optional<fs::path> answer) : answer_(std::move(answer)) {}

    void emit(std::string_view, const json::Value&) override {}
    std::optional<fs::path> open_file(const OpenDialog&) override { return std::nullopt; }
    std::optional<fs::path> save_file(const SaveDialog& dialog) override {
        // Recorded before answering, so an empty `asked` proves that the command never got as far
        // as the dialog.
        asked.push_back(dialog);
        return answer_;
    }
    tavix_core::Result<void> print_page() override { return {}; }
    void quit(int) override {}
    void restart(const fs::path&) override {}
    void bring_to_front() override {}

    std::vector<SaveDialog> asked;

private:
    std::optional<fs::path> answer_;
};

// Binary mode keeps "\r\n" apart from "\n" in comparisons. A file that cannot be opened reads as
// an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class SaveText : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/ombrel-save-text-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Finds the command by its name in the table and runs it. The context refers to the caller's
    // host, which is why a test can read host.asked afterwards.
    Outcome save(SavingHost& host, const json::Value& args) {
        const CommandContext context{host, state};
        return table.find("save_text")->run(context, args);
    }

    const CommandTable table = command_table();
    AppState state;
    fs::path folder;
};

TEST_F(SaveText, WritesTheTextExactlyWhereTheDialogSaysWithOneFilterForTheExtension) {
    // The filter's name is the extension in upper case, while its extension list keeps the case
    // passed in: "Txt" gives "TXT" and {"Txt"}. A missing or null extension means csv, even when
    // the suggested name ends in .txt, as in the last case.
    const struct {
        const char* what;
        json::Value args;
        std::string filter;
        std::vector<std::string> extensions;
        std::string bytes;
    } cases[] = {
        {"no extension is csv",
         {{"suggested", "study.csv"}, {"text", "\"a\",\"b\"\r\n\"1\",\"2\""}},
         "CSV",
         {"csv"},
         "\"a\",\"b\"\r\n\"1\",\"2\""},
        {"null extension is csv", {{"suggested", "x.csv"}, {"text", "x"}, {"extension", nullptr}}, "CSV", {"csv"}, "x"},
        {"an extension in mixed case",
         {{"suggested", "x.Txt"}, {"text", "line\n"}, {"extension", "Txt"}},
         "TXT",
         {"Txt"},
         "line\n"},
        {"QORCODED records",
         {{"suggested", "x.daf"}, {"text", "r]\r\n"}, {"extension", "daf"}},
         "DAF",
         {"daf"},
         "r]\r\n"},
        {"an empty text", {{"suggested", "empty.txt"}, {"text", ""}, {"extension", "txt"}}, "TXT", {"txt"}, ""},
        {"text beyond ASCII, no byte-order mark",
         {{"suggested", "x.txt"}, {"text", "°C · µm"}},
         "CSV",
         {"csv"},
         "°C · µm"},
    };
    for (const auto& c : cases) {
        // The name typed without an extension is saved with the filter's, as it was passed.
        const fs::path target = folder / ("out." + c.extensions[0]);
        // The dialog answers "out" with no extension, so the expected files are "out.csv",
        // "out.Txt" and so on.
        SavingHost host(folder / "out");
        const Outcome outcome = save(host, c.args);
        ASSERT_TRUE(outcome.ok()) << c.what << ": " << outcome.error();
        // The result is the path really written, with the added extension, and not the dialog's
        // bare answer.
        EXPECT_EQ(outcome.result(), target.string()) << c.what;
        EXPECT_EQ(contents(target), c.bytes) << c.what;
        ASSERT_EQ(host.asked.size(), 1u) << c.what;
        ASSERT_EQ(host.asked[0].filters.size(), 1u) << c.what;
        EXPECT_EQ(host.asked[0].filters[0].name, c.filter) << c.what;
        EXPECT_EQ(host.asked[0].filters[0].extensions, c.extensions) << c.what;
        EXPECT_EQ(host.asked[0].suggested_name, c.args["suggested"].get<std::string>()) << c.what;
    }
}

// The extension ends the name the user chose; one that is no plain piece of a name, which would lead the
// text elsewhere, is refused before the dialog opens.
TEST_F(SaveText, AnExtensionThatIsNoPlainNameIsRefusedBeforeTheDialog) {
    fs::create_directory(folder / "out.");  // "out" + "./../x" would reach folder/x through it
    // The explicit length 4 keeps the NUL inside the last string. Built from the literal alone it
    // would end at "c", which is a plain name.
    const std::string refused[] = {"/../x", "../x", "/abs/y", "a/b", "", ".", std::string("c\0sv", 4)};
    for (const std::string& extension : refused) {
        SavingHost host(folder / "out");
        const Outcome outcome = save(host, {{"suggested", "x.csv"}, {"text", "t"}, {"extension", extension}});
        ASSERT_FALSE(outcome.ok()) << extension;
        EXPECT_EQ(outcome.error(), tavix_core::text::debug_quote(extension) + " cannot be used as a file extension.");
        EXPECT_TRUE(host.asked.empty()) << extension;
    }
    // Neither the path reached by climbing out of "out." nor the dialog's bare answer may have
    // been created.
    EXPECT_FALSE(fs::exists(folder / "x"));
    EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST_F(SaveText, SavingOverAFileReplacesItAndACancelledDialogWritesNothing) {
    const fs::path target = folder / "study.csv";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // save. It is longer than "new", so a write without truncation would leave a visible tail.
    std::ofstream(target) << "an older and much longer content";
    SavingHost host(target);
    ASSERT_TRUE(save(host, {{"suggested", "study.csv"}, {"text", "new"}}).ok());
    EXPECT_EQ(contents(target), "new");

    // Cancelling is a success with a null result, which a caller can tell from a path and from an
    // error.
    SavingHost cancelled(std::nullopt);
    const Outcome outcome = save(cancelled, {{"suggested", "study.csv"}, {"text", "other"}});
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome.result().is_null());
    EXPECT_EQ(contents(target), "new");
}

TEST_F(SaveText, AFailedWriteAnswersTheSystemsTextAndLeavesNoTemporaryFile) {
    // A folder already standing at the chosen name makes the write fail, whatever the permissions
    // are.
    const fs::path taken = folder / "a folder.csv";
    fs::create_directory(taken);
    SavingHost host(taken);
    const Outcome outcome = save(host, {{"suggested", "study.csv"}, {"text", "x"}});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Is a directory");
    EXPECT_TRUE(fs::is_directory(taken));
    // The one entry is the folder made above; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A folder that does not exist: nothing is created.
    SavingHost nowhere(folder / "missing" / "x.csv");
    const Outcome missing = save(nowhere, {{"suggested", "x.csv"}, {"text", "x"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(SaveText, AnExistingFileSurvivesAWriteThatIsCutShort) {
    const fs::path target = folder / "study.csv";
    std::ofstream(target) << "kept";
    SavingHost host(target);

    // Files may grow to 8 bytes only: the write stops part way, as on a full disk.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Passing the file size limit raises SIGXFSZ, which by default ends the process. Ignored, the
    // write fails with EFBIG instead, whose text is "File too large".
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Lowering just the soft limit lets an unprivileged process raise it again afterwards.
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The text has 30 bytes against a limit of 8. The checks wait until the limit and the handler
    // are restored, because a failing ASSERT returns at once and would leave both in force for
    // later tests.
    const Outcome outcome = save(host, {{"suggested", "study.csv"}, {"text", "a text longer than eight bytes"}});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "File too large");
    EXPECT_EQ(contents(target), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // Whatever stands at a name like a temporary file's is not the program's: it neither blocks the save
    // nor is removed.
    fs::create_directory(folder / "study.csv.tmp");
    const Outcome beside = save(host, {{"suggested", "study.csv"}, {"text", "x"}});
    ASSERT_TRUE(beside.ok()) << beside.error();
    EXPECT_EQ(contents(target), "x");
    EXPECT_TRUE(fs::is_directory(folder / "study.csv.tmp"));
}

// Each replaced character becomes one dash, so "../../.bashrc" gives "..-..-.bashrc", and 0x7f
// counts as a control character. Quotes, colons, angle brackets and letters beyond ASCII stay as
// they are.
TEST(SuggestedFileName, SlashesNulAndControlCharactersBecomeDashes) {
    const struct {
        std::string suggested;
        std::string name;
    } cases[] = {
        {"study.csv", "study.csv"},
        {"../../.bashrc", "..-..-.bashrc"},
        {"/etc/passwd", "-etc-passwd"},
        {std::string("a\0b.csv", 7), "a-b.csv"},
        {"line\nfeed\ttab\x7f.csv", "line-feed-tab-.csv"},
        {"Red: Mix \"7\" <b>.csv", "Red: Mix \"7\" <b>.csv"},
        {"Fläche.csv", "Fläche.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(suggested_file_name(c.suggested), c.name) << c.suggested;
}

}  // namespace

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/file_dialogs.hpp"

namespace {

using namespace ombrel_lib;
namespace fs = std::filesystem;

// A desktop-like host: queued answers, a replace question answered from its own queue, and a folder
// memory in the test's folder. It keeps every dialog it was asked to show.
class Desk : public Host {
public:
    Desk(fs::path memory, std::deque<std::optional<fs::path>> answers)
        : memory_(std::move(memory)), answers_(std::move(answers)) {}

    void emit(std::string_view, const tavix_core::json::Value&) override {}
    std::optional<fs::path> open_file(const OpenDialog& dialog) override {
        opened.push_back(dialog);
        return next();
    }
    std::optional<fs::path> save_file(const SaveDialog& dialog) override {
        saved.push_back(dialog);
        return next();
    }
    bool confirm_replace(const fs::path& file) override {
        asked_to_replace.push_back(file);
        const bool yes = replace_answers.front();
        replace_answers.pop_front();
        return yes;
    }
    std::optional<fs::path> folder_memory() const override { return memory_; }
    tavix_core::Result<void> print_page() override { return {}; }
    void quit(int) override {}
    void restart(const fs::path&) override {}
    void bring_to_front() override {}

    std::vector<OpenDialog> opened;
    std::vector<SaveDialog> saved;
    std::vector<fs::path> asked_to_replace;
    std::deque<bool> replace_answers;

private:
    std::optional<fs::path> next() {
        if (answers_.empty()) return std::nullopt;
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    fs::path memory_;
    std::deque<std::optional<fs::path>> answers_;
};

class FileDialogs : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("ombrel-dialogs-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "rockets");
        fs::create_directories(root / "sheets");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path memory() const { return root / "data" / file_dialogs::FOLDERS_FILE_NAME; }

    fs::path root;
};

const std::vector<FileFilter> RECIPE = {{"Ombrel recipe", {"omrec"}}};

TEST(FileDialogName, TheTypesExtensionIsAddedOnlyToANameWithoutOne) {
    const struct {
        const char* typed;
        std::vector<FileFilter> filters;
        const char* saved;
    } cases[] = {
        {"/f/knsb", RECIPE, "/f/knsb.omrec"},
        {"/f/KNSB 65-35", RECIPE, "/f/KNSB 65-35.omrec"},
        // A version number is no extension, nor is a dot that starts the name or ends it.
        {"/f/knsb v1.2", RECIPE, "/f/knsb v1.2.omrec"},
        {"/f/.hidden", RECIPE, "/f/.hidden.omrec"},
        {"/f/red mix.", RECIPE, "/f/red mix.omrec"},
        {"/f/red.mix 2", RECIPE, "/f/red.mix 2.omrec"},
        {"/f/knsb.omrec", RECIPE, "/f/knsb.omrec"},
        {"/f/KNSB.OMREC", RECIPE, "/f/KNSB.OMREC"},
        // A name with an extension of its own is kept as the user typed it.
        {"/f/knsb.json", RECIPE, "/f/knsb.json"},
        {"/f/notes.txt2", RECIPE, "/f/notes.txt2"},
        {"/f/summary", {{"TXT", {"Txt"}}}, "/f/summary.Txt"},
        {"/f/sheet", {{"PDF", {"pdf"}}}, "/f/sheet.pdf"},
        {"/f/motor", {{"BurnSim propellant list", {"xml"}}}, "/f/motor.xml"},
        // A dialog without a type adds nothing.
        {"/f/anything", {}, "/f/anything"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_dialogs::with_type_extension(c.typed, c.filters), fs::path(c.saved)) << c.typed;
    }
}

TEST_F(FileDialogs, ASavedNameGetsItsExtensionAndTheNextDialogOfThatKindStartsInItsFolder) {
    Desk desk(memory(), {root / "rockets" / "knsb", root / "sheets" / "knsb"});
    const auto saved = file_dialogs::choose_save(desk, SaveDialog{"", RECIPE, "KNSB.omrec"});
    EXPECT_EQ(saved.path, root / "rockets" / "knsb.omrec");
    EXPECT_EQ(saved.refusal, "");

    // Another kind still starts where it would have; the recipe's kind starts where the last one went,
    // for opening as for saving.
    const auto pdf = file_dialogs::choose_save(desk, SaveDialog{"", {{"PDF", {"pdf"}}}, "KNSB.pdf"});
    EXPECT_EQ(pdf.path, root / "sheets" / "knsb.pdf");
    file_dialogs::choose_open(desk, OpenDialog{"", {{"Ombrel recipe", {"omrec", "json"}}}});
    ASSERT_EQ(desk.saved.size(), 2u);
    ASSERT_EQ(desk.opened.size(), 1u);
    EXPECT_NE(desk.saved[1].folder, root / "rockets");
    EXPECT_EQ(desk.opened[0].folder, root / "rockets");

    // A folder that has gone is forgotten: the dialog starts in the usual place.
    fs::remove_all(root / "rockets");
    file_dialogs::choose_save(desk, SaveDialog{"", RECIPE, "KNSB.omrec"});
    EXPECT_EQ(desk.saved.back().folder, desk.saved[1].folder);
}

TEST_F(FileDialogs, OpenDialogsOfferAllFilesAfterTheirType) {
    Desk desk(memory(), {root / "rockets" / "Red Mix"});
    const auto opened = file_dialogs::choose_open(desk, OpenDialog{"", {{"Ombrel recipe", {"omrec", "json"}}}});
    // What is opened is the file chosen, whatever its name.
    EXPECT_EQ(opened.path, root / "rockets" / "Red Mix");
    ASSERT_EQ(desk.opened[0].filters.size(), 2u);
    EXPECT_EQ(desk.opened[0].filters[0].extensions, (std::vector<std::string>{"omrec", "json"}));
    EXPECT_EQ(desk.opened[0].filters[1].name, "All files");
    EXPECT_TRUE(desk.opened[0].filters[1].extensions.empty());
}

TEST_F(FileDialogs, AFileTheAddedExtensionWouldReplaceIsAskedAboutFirst) {
    std::ofstream(root / "rockets" / "knsb.omrec") << "kept";
    std::ofstream(root / "rockets" / "plain") << "chosen as it is";
    Desk desk(memory(), {root / "rockets" / "knsb", root / "rockets" / "knsb", root / "rockets" / "plain"});
    desk.replace_answers = {false, true};

    // No: the dialog again, in that folder, at the full name; yes: that file.
    const auto saved = file_dialogs::choose_save(desk, SaveDialog{"", RECIPE, "KNSB.omrec"});
    EXPECT_EQ(saved.path, root / "rockets" / "knsb.omrec");
    EXPECT_EQ(desk.asked_to_replace,
              (std::vector<fs::path>{root / "rockets" / "knsb.omrec", root / "rockets" / "knsb.omrec"}));
    ASSERT_EQ(desk.saved.size(), 2u);
    EXPECT_EQ(desk.saved[1].folder, root / "rockets");
    EXPECT_EQ(desk.saved[1].suggested_name, "knsb.omrec");

    // An existing file chosen by its own name was confirmed in the dialog, and is taken as it is.
    const auto plain = file_dialogs::choose_save(desk, SaveDialog{"", RECIPE, "KNSB.omrec"});
    EXPECT_EQ(plain.path, root / "rockets" / "plain");
    EXPECT_EQ(desk.asked_to_replace.size(), 2u);
}

TEST_F(FileDialogs, APlaceThatIsNoLocalFileIsRefusedInWords) {
    Desk desk(memory(),
              {fs::path("sftp://rig.local/home/ann/knsb.omrec"), fs::path("smb://nas/share/knsb.omrec"), std::nullopt});
    const auto saved = file_dialogs::choose_save(desk, SaveDialog{"", RECIPE, "KNSB.omrec"});
    EXPECT_EQ(saved.path, std::nullopt);
    EXPECT_EQ(saved.refusal,
              "Could not save to sftp://rig.local/home/ann/knsb.omrec: only files on this computer, or "
              "in a network folder mounted on it, can be used.");
    const auto opened = file_dialogs::choose_open(desk, OpenDialog{"", RECIPE});
    EXPECT_EQ(opened.refusal,
              "Could not open smb://nas/share/knsb.omrec: only files on this computer, or in a "
              "network folder mounted on it, can be used.");
    // Cancelling is neither a file nor a refusal.
    const auto cancelled = file_dialogs::choose_open(desk, OpenDialog{"", RECIPE});
    EXPECT_EQ(cancelled.path, std::nullopt);
    EXPECT_EQ(cancelled.refusal, "");
    EXPECT_FALSE(fs::exists(memory()));
}

}  // namespace

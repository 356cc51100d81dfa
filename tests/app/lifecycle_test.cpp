/*
 * Tests what surrounds the formulation work: links that open the program, the commands for closing
 * it, reading the library folder, and the manifest that describes the app to others. A link that
 * arrives is kept in PENDING_LINK while the window gets a bare event; the page then fetches it
 * with take_link, which adds the name found in the library. PENDING_LINK, CLOSE_GUARD and the
 * environment belong to the whole process, so what one test leaves there would be seen by another
 * in the same process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/commands/commands.hpp"
#include "app/formulation/app_state.hpp"
#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/lifecycle.hpp"
#include "app/platform/manifest.hpp"
#include "session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel_lib;
using exchange::Link;

// Records what the link handler asks of the window.
class RecordingHost : public Host {
public:
    // Joins the event and its payload as JSON, so an event without data is recorded as
    // "ombrel-link null".
    void emit(std::string_view event, const json::Value& payload) override {
        calls.push_back(std::string(event) + " " + json::dump(payload));
    }
    // The dialogs and the printing answer at once and leave nothing in calls.
    std::optional<fs::path> open_file(const OpenDialog&) override { return std::nullopt; }
    std::optional<fs::path> save_file(const SaveDialog&) override { return std::nullopt; }
    tavix_core::Result<void> print_page() override { return {}; }
    void quit(int status) override { calls.push_back("quit " + std::to_string(status)); }
    void restart(const std::filesystem::path& program) override { calls.push_back("restart " + program.string()); }
    void bring_to_front() override { calls.push_back("bring_to_front"); }

    // All recorded kinds share one list, so a test can check their order across kinds, such as an
    // event before bring_to_front.
    std::vector<std::string> calls;
};

void write_file(const fs::path& path, std::string_view text) {
    // Makes the parent folders first, so tests can write deep paths into an empty root.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string and gives no error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of its own for each test, removed afterwards.
class Folder : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("ombrel-lifecycle-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST(StartUpLink, ReportedLinksFirstThenArgumentsAfterTheProgramPath) {
    // The first argument is the program's own path and is skipped, even though it looks like a
    // link here. "a b" holds a space and is refused, so "second" is the first that counts.
    const std::vector<std::string> arguments{"ombrel://formulation/own_path", "--verbose", "ombrel://formulation/a b",
                                             "ombrel://formulation/second", "ombrel://formulation/third"};
    EXPECT_EQ(start_up_link(std::nullopt, arguments), (Link{"second", "formulation", {}}));
    // Reported links win over the arguments. The part after the id names the page; without it the
    // page is formulation.
    EXPECT_EQ(start_up_link(std::vector<std::string>{"file:///tmp/x", "ombrel://formulation/r/erosive"}, arguments),
              (Link{"r", "erosive", {}}));
    // Reported links without a program link send the search on to the arguments.
    EXPECT_EQ(start_up_link(std::vector<std::string>{"https://example.org/"}, arguments),
              (Link{"second", "formulation", {}}));
    // The byte FF never occurs in UTF-8. Such an argument is passed over, and the search goes on
    // to the next.
    const std::vector<std::string> not_utf8{"ombrel", "ombrel://formulation/\xff", "ombrel://formulation/ok"};
    EXPECT_EQ(start_up_link(std::nullopt, not_utf8), (Link{"ok", "formulation", {}}));
    // The escape is not decoded into a usable id, so the link is refused.
    EXPECT_EQ(start_up_link(std::nullopt, std::vector<std::string>{"ombrel", "ombrel://formulation/a%20b"}),
              std::nullopt);
    // An empty list lacks even the program path, so skipping the first argument must not run past
    // the end.
    EXPECT_EQ(start_up_link(std::nullopt, std::vector<std::string>{}), std::nullopt);
}

TEST(LinkHandler, KeepsTheFirstLinkTellsThePageAndRaisesTheWindow) {
    RecordingHost host;
    // The second link has no id, so neither counts: nothing is stored and the window is left
    // alone.
    EXPECT_FALSE(handle_links(std::vector<std::string>{"https://example.org/", "ombrel://formulation/"}, host));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(PENDING_LINK.take(), std::nullopt);

    EXPECT_TRUE(handle_links(
        std::vector<std::string>{"x", "ombrel://formulation/older", "ombrel://formulation/ignored"}, host));
    // The single link stands first and is still found: this list is read from its start, with no
    // program path to skip.
    EXPECT_TRUE(handle_links(std::vector<std::string>{"ombrel://formulation/newer/erosive?field=T_s"}, host));
    // The event carries null and not the link. The page has to take the link itself, so it does
    // not matter whether it was listening when the link came.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"ombrel-link null", "bring_to_front", "ombrel-link null", "bring_to_front"}));
    // A newer link replaces one the page has not taken.
    EXPECT_EQ(PENDING_LINK.take(), (Link{"newer", "erosive", "T_s"}));
    // Taking the link also clears it, so it cannot be opened twice.
    EXPECT_EQ(PENDING_LINK.take(), std::nullopt);
}

TEST(ShellCommands, ArmCloseGuardAndQuitApp) {
    const auto table = command_table();
    RecordingHost host;
    AppState state;
    // Runs a command straight from the table with empty arguments; the name must be one the table
    // holds.
    const auto run = [&](std::string_view name) {
        const auto* command = table.find(name);
        return command->run(CommandContext{host, state}, json::Value::object());
    };
    // Needs a process in which nothing has armed the guard before.
    EXPECT_FALSE(CLOSE_GUARD.load());
    // Arming twice must leave the guard on, so the command sets it and does not toggle it.
    for (int time = 0; time < 2; ++time) {
        const auto armed = run("arm_close_guard");
        ASSERT_TRUE(armed.ok());
        EXPECT_EQ(armed.result(), nullptr);
        EXPECT_TRUE(CLOSE_GUARD.load());
    }
    const auto quit = run("quit_app");
    ASSERT_TRUE(quit.ok());
    EXPECT_EQ(quit.result(), nullptr);
    // One call in all: arming asks nothing of the window, and quit_app goes through although the
    // guard is armed.
    EXPECT_EQ(host.calls, std::vector<std::string>{"quit 0"});
}

// The revision goes in as bare text and becomes a JSON number. The id and the name are not
// escaped, so they must not hold quotes or backslashes.
std::string propellant_document(std::string_view id, const std::string& revision, std::string_view name) {
    return R"({"generator": "Brakel 2.1", "propellant": {"id": ")" + std::string(id) + R"(", "revision": )" + revision +
           R"(, "name": ")" + std::string(name) + "\"}}";
}

// GLib reads HOME once per process; CTest runs each test in a process of its own.
TEST_F(Folder, TakeLinkAnswersOnceWithTheLibraryNameThenNull) {
    // Both must be set before the first call into GLib. The config folder is moved too, so that
    // the user's own folder settings are not read.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const fs::path library = root / "Documents" / "Velmora" / "Propellants";
    // If this led anywhere else, take_link would search another library, so the test stops here.
    ASSERT_EQ(folders::documents(), root / "Documents");
    // Revision 5 of red_1 has to win over 3, and its capital extension counts. The other two have
    // higher revisions, 9 and 7, and would win if the case of the id or the extension .json were
    // overlooked.
    write_file(library / "Red.vmprop", propellant_document("red_1", "3", "Red old"));
    write_file(library / "Red 2.VMPROP", propellant_document("red_1", "5", "Red"));
    write_file(library / "Other.vmprop", propellant_document("RED_1", "9", "Not this"));
    write_file(library / "Red.json", propellant_document("red_1", "7", "Not a document"));

    AppState state;
    const auto take = [&state] {
        // Each call builds a new command table but shares the state, and events are dropped. The
        // link itself waits in PENDING_LINK between calls.
        return ombrel_cmd::run_once(command_table(), state, "take_link", json::Value::object(),
                                    [](std::string_view, const json::Value&) {});
    };
    PENDING_LINK.store(Link{"red_1", "erosive", "T_s"});
    auto answer = take();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(json::dump(answer.result()), R"({"field":"T_s","id":"red_1","name":"Red","page":"erosive"})");
    answer = take();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.result(), nullptr);

    PENDING_LINK.store(Link{"unknown", "formulation", {}});
    // An id the library does not have is still answered, with a null name, so the page learns
    // which link was followed.
    EXPECT_EQ(json::dump(take().result()), R"({"field":null,"id":"unknown","name":null,"page":"formulation"})");
}

TEST_F(Folder, ReadEntriesKeepsOnlyPropellantDocuments) {
    write_file(root / "a.vmprop", R"({"generator": "Ombrel 0.67.2", "propellant": {"id": "a", "revision": 3}})");
    // Kept although its fields are of the wrong kind: a numeric id counts as none, a numeric
    // generator as empty, and 4294967297 keeps its low 32 bits, which is 1.
    write_file(root / "b.VMPROP", R"({"propellant": {"id": 12, "revision": 4294967297}, "generator": 5} )");
    write_file(root / "c.json", R"({"propellant": {"id": "c"}})");
    write_file(root / "d.vmprop", "[1]");
    write_file(root / "e.vmprop", R"({"x": 1})");
    write_file(root / "f.vmprop", "not json");
    // The object is whole, but text follows it, so the file does not parse as one document.
    write_file(root / "g.vmprop", R"({"propellant": 1} x)");
    write_file(root / "h.vmprop.bak", R"({"propellant": 1})");
    // A name that is just a dot and letters has no extension to the filesystem library, so this
    // file does not match.
    write_file(root / ".vmprop", R"({"propellant": 1})");
    write_file(root / "i.vmprop", "{\"propellant\": \"\xff\"}");
    write_file(root / "j.vmprop", R"({"propellant": {"id": "j", "revision": 3.0}})");
    write_file(root / "k.vmprop", R"({"propellant": {"id": "k", "revision": -1}})");

    auto entries = library::read_entries(root);
    // The folder is read in no fixed order; sorting by name puts a, b, j and k at the indexes
    // checked below.
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.file_name < y.file_name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].file_name, "a.vmprop");
    EXPECT_EQ(entries[0].generator, "Ombrel 0.67.2");
    EXPECT_EQ(entries[0].id, "a");
    EXPECT_EQ(entries[0].revision, 3u);
    EXPECT_EQ(entries[1].file_name, "b.VMPROP");
    EXPECT_EQ(entries[1].generator, "");
    EXPECT_EQ(entries[1].id, std::nullopt);
    EXPECT_EQ(entries[1].revision, 1u);
    // Neither 3.0 nor -1 is a whole number from zero up, so j and k have revision 0, yet both stay
    // in the list.
    EXPECT_EQ(entries[2].revision, 0u);
    EXPECT_EQ(entries[3].revision, 0u);
    EXPECT_TRUE(library::read_entries(root / "missing").empty());
}

TEST(Manifest, HasItsSevenKeysSortedAndPrettyPrinted) {
    using namespace std::chrono;
    // A fixed moment, midnight UTC plus twelve hours, makes the whole text predictable.
    const auto written = system_clock::time_point(sys_days(2026y / 12 / 16)) + 12h;
    // A missing scheme is written as null, so the key is there either way.
    EXPECT_EQ(json::dump_pretty(manifest::document("0.67.2", std::nullopt, written)),
              "{\n"
              "  \"accepts\": [\n"
              "    \"velmora.inbox-suggestion/1\",\n"
              "    \"velmora.inbox-suggestion/2\"\n"
              "  ],\n"
              "  \"app\": \"Ombrel\",\n"
              "  \"app_version\": \"0.67.2\",\n"
              "  \"deep_link_scheme\": null,\n"
              "  \"format\": \"velmora.app\",\n"
              "  \"version\": 1,\n"
              "  \"written_utc\": \"2026-12-16T12:00:00Z\"\n"
              "}");
    EXPECT_EQ(manifest::document("0.67.2", "ombrel", written)["deep_link_scheme"], "ombrel");
}

TEST_F(Folder, ManifestIsWrittenUnderDocumentsAndReplacedWhole) {
    const auto first = manifest::document("0.67.2", std::nullopt, std::chrono::system_clock::time_point{});
    const auto second = manifest::document("0.67.3", "ombrel", std::chrono::system_clock::now());
    // SetUp made the root alone, so the write has to create Velmora/Apps itself.
    ASSERT_TRUE(manifest::write(root, first));
    ASSERT_TRUE(manifest::write(root, second));
    const fs::path file = root / "Velmora" / "Apps" / "Ombrel.json";
    EXPECT_EQ(read_file(file), json::dump_pretty(second));
    // Counts the entries of the folder: one means that neither write left a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // Velmora/Apps taken by a plain file: no manifest, and no complaint.
    const fs::path blocked = root / "blocked";
    write_file(blocked / "Velmora" / "Apps", "a file");
    EXPECT_FALSE(manifest::write(blocked, first));
    EXPECT_EQ(read_file(blocked / "Velmora" / "Apps"), "a file");
}

TEST_F(Folder, DeepLinkSchemeOnlyForTheRegisteredProgram) {
    write_file(root / "ombrel", "program");
    // Has the same content as ombrel but is another file. The link below is another name for the
    // same file, so the match goes by file and not by path text or content.
    write_file(root / "other", "program");
    fs::create_symlink(root / "ombrel", root / "link");
    EXPECT_EQ(manifest::deep_link_scheme(root / "ombrel", root / "ombrel"), "ombrel");
    EXPECT_EQ(manifest::deep_link_scheme(root / "ombrel", root / "link"), "ombrel");
    EXPECT_EQ(manifest::deep_link_scheme(root / "ombrel", root / "other"), std::nullopt);
    EXPECT_EQ(manifest::deep_link_scheme(root / "ombrel", root / "missing"), std::nullopt);
    EXPECT_EQ(manifest::deep_link_scheme(root / "ombrel", std::nullopt), std::nullopt);
    EXPECT_EQ(manifest::deep_link_scheme(std::nullopt, root / "ombrel"), std::nullopt);
}

// The desktop's registration as GLib reads it, from data folders of the test's own: the entry, and the
// user's choice of it for ombrel links (what xdg-mime default records).
void register_handler(const fs::path& root, const std::string& exec) {
    // These take the place of the user's and the system's folders. The two system folders are
    // never created, so nothing installed on the machine can answer for the scheme. They must be
    // set before GLib first looks them up.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "system-config").c_str(), 1);
    write_file(
        root / "data" / "applications" / "com.velmora.ombrel.desktop",
        "[Desktop Entry]\nType=Application\nName=Ombrel\nExec=" + exec + " %u\nMimeType=x-scheme-handler/ombrel;\n");
    write_file(root / "config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/ombrel=com.velmora.ombrel.desktop\n");
}

TEST_F(Folder, DeepLinkSchemeWhenTheDesktopEntryStartsThisProgram) {
    // This link in /proc leads to the running test program, so the entry names the very process
    // that asks.
    register_handler(root, fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(manifest::deep_link_scheme(), "ombrel");
}

TEST_F(Folder, NoDeepLinkSchemeWhenTheDesktopEntryStartsAnotherCopy) {
    write_file(root / "elsewhere" / "ombrel", "#!/bin/sh\n");
    // GLib does not load an entry whose program it cannot find as an executable. Without this bit
    // the answer would be nullopt for that reason, and the comparison with this program would go
    // untested.
    fs::permissions(root / "elsewhere" / "ombrel", fs::perms::owner_all);
    register_handler(root, (root / "elsewhere" / "ombrel").string());
    EXPECT_EQ(manifest::deep_link_scheme(), std::nullopt);
}

}  // namespace

/*
 * Exercises the file layer on real folders: atomic replacement, store locks, backups, reading of
 * shared folders, and the comparison of JSON documents. The tests that touch the disk run on one
 * fixture, also used under the name ReadEntries, which hands each of them an empty folder. They
 * act through the library and then look at the disk with read and names_in, so a stray temporary
 * file fails a test even where the content is right. The remaining tests work on paths, ids and
 * JSON values alone and need no folder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/batches/batch_propellant.hpp"
#include "app/platform/library.hpp"
#include "app/platform/store_lock.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel_lib;
using library::temporary_path;
using library::write_atomic;

// The names a folder holds, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    // The iterator promises no order, so the sort is what lets a test compare the result with a
    // literal list. Folders, links and hidden names are counted too, and a missing folder throws.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test an empty folder whose name joins the process id and the test's name, so test
// processes running side by side do not meet in it.
class WriteAtomic : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("ombrel-library-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again, so a folder left by a run that died may already stand here.
        // Its files would turn up in names_in.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // remove_all deletes a link itself and does not follow it, so the links planted by tests
    // cannot lead the clean-up elsewhere.
    void TearDown() override { fs::remove_all(folder); }

    // Compares byte for byte, with no newline conversion. A file that cannot be opened gives an
    // empty string and no error, so a check against a text that is not empty also proves that the
    // file exists.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
};

// Four targets with 50 calls each put 200 paths into one set, so a name repeated between calls or
// between targets fails the insert.
TEST(TemporaryPath, IsANewNameBesideTheTargetAtEveryCall) {
    std::set<fs::path> seen;
    for (const char* target : {"/a/Ombrel.json", "/a/recipe", "/a/.hidden", "/a/b.c.d"}) {
        for (int call = 0; call < 50; ++call) {
            const fs::path temporary = temporary_path(target);
            // The temporary has to share the target's folder: a rename is atomic only within one
            // file system.
            EXPECT_EQ(temporary.parent_path(), fs::path("/a"));
            const std::string name = temporary.filename().string();
            // The whole file name is the prefix, extension and leading dot included: /a/b.c.d
            // gives names that start with b.c.d. and a dot.
            EXPECT_TRUE(name.starts_with(fs::path(target).filename().string() + ".")) << name;
            EXPECT_TRUE(name.ends_with(".tmp")) << name;
            EXPECT_TRUE(seen.insert(temporary).second) << name;
        }
    }
}

TEST_F(WriteAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    const fs::path target = folder / "Ombrel.json";
    ASSERT_TRUE(write_atomic(target, "first"));
    // The first write met no file, this one meets an existing target and has to replace it.
    ASSERT_TRUE(write_atomic(target, "second"));
    EXPECT_EQ(read(target), "second");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"Ombrel.json"});
}

// Links planted where a temporary file was once written, or at any name like it, lead nowhere: the write
// creates a file of its own, and the target ends up a plain file, never one of the links.
TEST_F(WriteAtomic, NeverWritesThroughALinkPlantedBesideTheTarget) {
    const fs::path victim = folder / "victim";
    // The stream is a temporary object, so it is flushed and closed at the end of the statement,
    // before anything reads the file.
    std::ofstream(victim) << "keep";
    const fs::path target = folder / "custom_ingredients.json";
    // Three shapes of temporary name: no middle part, an empty one, and one of twelve digits as in
    // the names the lock clears away further down.
    const std::vector<std::string> planted{"custom_ingredients.json.tmp", "custom_ingredients.json..tmp",
                                           "custom_ingredients.json.000000000000.tmp"};
    for (const auto& name : planted) fs::create_symlink(victim, folder / name);
    for (int n = 0; n < 20; ++n) ASSERT_TRUE(write_atomic(target, "new " + std::to_string(n)));
    EXPECT_EQ(read(victim), "keep");
    EXPECT_EQ(read(target), "new 19");
    EXPECT_FALSE(fs::is_symlink(target));
    // The planted links must survive as well. The list is exact, so a write that removed one of
    // them or left a name of its own would show.
    std::vector<std::string> expected{"custom_ingredients.json", "victim"};
    expected.insert(expected.end(), planted.begin(), planted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected);
}

// One holder at a time, threads of one process included; a holder that never lets go ends the wait with
// a text; a link or a pipe in the lock file's place is never used.
TEST_F(WriteAtomic, StoreLocksTakeTurnsAndGiveUpWithAText) {
    const fs::path store = folder / "settings.json";
    using std::chrono::milliseconds;
    {
        // The lock lives in the result: it is held for as long as this value keeps it.
        auto held = library::lock_store(store);
        ASSERT_TRUE(held);
        // This second request comes from the same process and thread. A POSIX record lock belongs
        // to the process and would be granted here, so a refusal shows that holders are told apart
        // within one process.
        auto waited = library::lock_store(store, milliseconds(100));
        ASSERT_FALSE(waited);
        // The wait is given in whole seconds, so 100 ms reads as 0.
        EXPECT_EQ(waited.error().message,
                  "another Ombrel process has been changing settings.json for more than 0 seconds.");
        // The waiter needs a thread of its own, because this one has yet to let the lock go. Its
        // limit of 20 seconds is far above the 50 ms pause, so a slow machine does not make it
        // give up.
        auto later = std::async(std::launch::async, [&] { return library::lock_store(store, milliseconds(20'000)); });
        std::this_thread::sleep_for(milliseconds(50));
        // Assigning an error destroys the lock the result held, which releases it while the
        // variable is still in scope.
        held = tavix_core::fail("released");
        EXPECT_TRUE(later.get());
    }
    // With no time to wait, the lock must be had at the first try. That works because the waiter's
    // lock was a temporary that ended with the check above.
    EXPECT_TRUE(library::lock_store(store, milliseconds(0)));

    const fs::path victim = folder / "victim";
    std::ofstream(victim) << "keep";
    // The lock file is the store's name with .lock added, so this link stands exactly where the
    // lock for prices.json would be opened.
    fs::create_symlink(victim, folder / "prices.json.lock");
    EXPECT_FALSE(library::lock_store(folder / "prices.json"));
    // Opening a pipe can block until its other end is opened, so this case must come back with an
    // error and not hang.
    ASSERT_EQ(::mkfifo((folder / "batches.json.lock").c_str(), 0600), 0);
    EXPECT_EQ(library::lock_store(folder / "batches.json").error().message,
              (folder / "batches.json.lock").string() + " is not a regular file.");
    EXPECT_EQ(read(victim), "keep");
}

// Covers the two steps that can fail: creating the temporary file, and renaming it over the
// target. The first error names the temporary file, the second names the target.
TEST_F(WriteAtomic, ReportsAFailedWriteAndAFailedRename) {
    const fs::path missing = folder / "no such folder" / "x.json";
    const auto written = write_atomic(missing, "x");
    ASSERT_FALSE(written);
    // Refers into the result, so written has to stay alive as long as the text is used.
    const std::string& write_error = written.error().message;
    // Stops at the dot after x.json because the part that follows changes from call to call; the
    // fixed ending is looked for separately.
    const std::string start = "Could not write " + (folder / "no such folder" / "x.json.").string();
    // rfind from position 0 can match at the start only, so this is a test for a prefix.
    EXPECT_EQ(write_error.rfind(start, 0), 0u) << write_error;
    EXPECT_NE(write_error.find(".tmp: No such file or directory"), std::string::npos) << write_error;

    // A folder standing where the target should be: the rename fails and the temporary file goes.
    const fs::path blocked = folder / "blocked.json";
    // A plain file cannot be renamed over a folder, while the temporary beside it can still be
    // written, so the failure falls on the second step.
    fs::create_directories(blocked / "inside");
    const auto renamed = write_atomic(blocked, "x");
    ASSERT_FALSE(renamed);
    const std::string& rename_error = renamed.error().message;
    EXPECT_EQ(rename_error.rfind("Could not finish writing " + blocked.string() + ": ", 0), 0u) << rename_error;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"blocked.json"});
    EXPECT_TRUE(fs::is_directory(blocked));
}

TEST_F(WriteAtomic, AnotherProgramsFileKeepsABackupAndNeverWritesThroughALink) {
    const fs::path list = folder / "list.xml";
    std::ofstream(list) << "old";
    // The second argument is the text for the backup, the third the new content of the file.
    EXPECT_TRUE(library::replace_keeping_backup(list, "old", "new"));
    EXPECT_EQ(read(list), "new");
    EXPECT_EQ(read(folder / "list.xml.bak"), "old");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"list.xml", "list.xml.bak"}));

    // A link or a second name of another file planted at the backup's name, or at the names the older
    // writer used, is replaced or passed over: the files they lead to stay as they were.
    const fs::path elsewhere = folder / "elsewhere";
    const fs::path shared = folder / "shared";
    std::ofstream(elsewhere) << "theirs";
    std::ofstream(shared) << "also theirs";
    fs::remove(folder / "list.xml.bak");
    fs::create_symlink(elsewhere, folder / "list.xml.bak");
    // A hard link is a second name for the same data: opening list.xml.tmp for writing would
    // change what shared holds, without any link to notice.
    fs::create_hard_link(shared, folder / "list.xml.tmp");
    EXPECT_TRUE(library::replace_keeping_backup(list, "new", "newer"));
    EXPECT_EQ(read(elsewhere), "theirs");
    EXPECT_EQ(read(shared), "also theirs");
    EXPECT_FALSE(fs::is_symlink(folder / "list.xml.bak"));
    EXPECT_EQ(read(folder / "list.xml.bak"), "new");
    EXPECT_EQ(read(list), "newer");

    // A failed rename leaves the target unchanged beside a fresh backup, and no temporary file.
    const fs::path taken = folder / "taken";
    fs::create_directories(taken / "inside");
    // The target is a folder and has no text to read, yet the backup below holds "was": the backup
    // is made from the argument, not from the file on disk.
    EXPECT_FALSE(library::replace_keeping_backup(taken, "was", "now"));
    EXPECT_EQ(read(folder / "taken.bak"), "was");
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    // list.xml.tmp is still listed, since a temporary has a middle part in its name and so never
    // lands on this one.
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"elsewhere", "list.xml", "list.xml.bak", "list.xml.tmp",
                                                          "shared", "taken", "taken.bak"}));
}

// A path the user chose may be a link: the file it leads to is written, in its own folder, and the link
// stays. Anywhere else a link at the target is replaced itself.
TEST_F(WriteAtomic, APathTheUserChoseFollowsItsLinks) {
    // The links stand in folder and the file in real below it, so a temporary written beside the
    // link and one written beside the file can be told apart.
    fs::create_directories(folder / "real");
    const fs::path file = folder / "real" / "sheet.csv";
    // The order counts: the third link leads to the first, which the first round has created by
    // then. That round also creates sheet.csv, as nothing has written it before.
    const struct {
        const char* what;
        fs::path link;
        fs::path leads_to;
    } cases[] = {
        {"a relative link", folder / "relative.csv", "real/sheet.csv"},
        {"an absolute link", folder / "absolute.csv", file},
        {"a link to a link", folder / "chain.csv", "relative.csv"},
    };
    for (const auto& [what, link, leads_to] : cases) {
        fs::create_symlink(leads_to, link);
        ASSERT_TRUE(write_atomic(link, what, {.follow_link = true})) << what;
        // Each round writes its own description, so the text proves that this round reached the
        // file and not an earlier one.
        EXPECT_EQ(read(file), what);
        EXPECT_TRUE(fs::is_symlink(link)) << what;
    }
    EXPECT_EQ(names_in(folder / "real"), std::vector<std::string>{"sheet.csv"});

    // A link to a file not there yet creates it; a loop of links is an error that writes nothing.
    fs::create_symlink("real/new.csv", folder / "dangling.csv");
    ASSERT_TRUE(write_atomic(folder / "dangling.csv", "made", {.follow_link = true}));
    EXPECT_EQ(read(folder / "real" / "new.csv"), "made");
    // A link to itself never ends, so resolving it fails with the system's ELOOP text.
    fs::create_symlink("loop.csv", folder / "loop.csv");
    const auto loop = write_atomic(folder / "loop.csv", "x", {.follow_link = true});
    ASSERT_FALSE(loop);
    EXPECT_NE(loop.error().message.find("Too many levels of symbolic links"), std::string::npos)
        << loop.error().message;

    // The same link as in the table, now without follow_link: the link gives way to a plain file,
    // and sheet.csv keeps the text of the last round.
    ASSERT_TRUE(write_atomic(folder / "absolute.csv", "own"));
    EXPECT_FALSE(fs::is_symlink(folder / "absolute.csv"));
    EXPECT_EQ(read(file), "a link to a link");
}

// What a save killed in the middle left beside a store, and only that, goes when the store is next locked.
TEST_F(WriteAtomic, TheStoresLockRemovesTheTemporariesOfKilledSaves) {
    // A leftover is the name of the store or of its backup, a dot, twelve lowercase hex digits and
    // .tmp.
    const std::vector<std::string> stale{"list.xml.0123456789ab.tmp", "list.xml.bak.00000000ffff.tmp"};
    // These stay: the store and its backup, and near misses with no middle part, another store's
    // name, capital letters, or four digits where twelve are needed.
    const std::vector<std::string> others{
        "list.xml",         "list.xml.tmp", "list.xml.bak", "other.xml.0123456789ab.tmp", "list.xml.0123456789AB.tmp",
        "list.xml.0123.tmp"};
    for (const auto& name : stale) std::ofstream(folder / name) << "half";
    for (const auto& name : others) std::ofstream(folder / name) << "keep";
    // The name fits the pattern, but it belongs to a folder, so it must stay too.
    fs::create_directories(folder / "list.xml.abcdefabcdef.tmp");
    {
        auto lock = library::lock_store(folder / "list.xml");
        ASSERT_TRUE(lock);
    }
    std::vector<std::string> expected = others;
    expected.push_back("list.xml.abcdefabcdef.tmp");
    // Releasing the lock does not delete its file, so list.xml.lock is expected after the block
    // has ended.
    expected.push_back("list.xml.lock");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected);
}

TEST_F(WriteAtomic, AReadForTextRefusesBytesThatAreNotUtf8) {
    // In Latin-1 the byte E9 is a whole letter. In UTF-8 it opens a sequence of three bytes, and
    // here the text ends after the first.
    std::ofstream(folder / "latin.txt") << "caf\xe9";
    const auto read_back = library::read_file(folder / "latin.txt", {.utf8 = true});
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error().message, "stream did not contain valid UTF-8");
    // Without the utf8 option the same bytes come back unchanged, so the check is a choice of the
    // caller.
    EXPECT_EQ(library::read_file(folder / "latin.txt").value(), "caf\xe9");
    std::ofstream(folder / "plain.txt") << "caf\xc3\xa9";
    EXPECT_EQ(library::read_file(folder / "plain.txt", {.utf8 = true}).value(), "caf\xc3\xa9");
}

// Four threads write 25 times each. The texts differ in letter and length, so a mix shows, and so
// does a short text written over a long one: it would leave 100000 letters a at the end.
TEST_F(WriteAtomic, ConcurrentWritesOfOneTargetNeverTearIt) {
    const fs::path target = folder / "shared.json";
    const std::string a(200000, 'a');
    const std::string b(100000, 'b');
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        // The index is copied because the loop goes on changing it. The target and both texts are
        // shared by reference, so the threads must be joined before the test returns.
        writers.emplace_back([&, i] {
            for (int n = 0; n < 25; ++n) EXPECT_TRUE(write_atomic(target, i % 2 ? a : b));
        });
    }
    for (auto& writer : writers) writer.join();
    const std::string last = read(target);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"shared.json"});
}

TEST_F(WriteAtomic, AKilledWriterNeverLeavesATornOrEmptyTarget) {
    const fs::path target = folder / "batch_log.json";
    const std::string one(300000, '1');
    const std::string two(150000, '2');
    // A whole file has to exist before the first kill, or a child stopped during its first write
    // could leave no target at all.
    ASSERT_TRUE(write_atomic(target, one));
    for (int round = 0; round < 8; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no end, so the child never returns into the test runner. SIGKILL cannot
            // be caught, which means that no clean-up of the child runs.
            for (int n = 0;; ++n) (void)write_atomic(target, n % 2 ? one : two);
        }
        // The pause grows from 20 ms to 69 ms over the eight rounds, so the kills fall at
        // different points of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Read only after waitpid, when the child has ended and can no longer replace the file.
        // The names in the folder are not checked, since a killed write may leave its temporary
        // behind.
        const std::string content = read(target);
        EXPECT_TRUE(content == one || content == two) << "round " << round << ": " << content.size() << " bytes";
    }
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The text goes in as it is, with no quoting or checking, so a test can pass any value:
// document("7") gives an object whose propellant is the number 7.
std::string document(std::string_view propellant) {
    return R"({"generator": "Brakel 2.1", "propellant": )" + std::string(propellant) + "}";
}

using ReadEntries = WriteAtomic;

TEST_F(ReadEntries, TakesRevisionsOnlyFromWholeNumbers) {
    // Anything but a whole number from zero up gives 0; 3.0 and 3e0 are floating point to the
    // parser. Larger numbers keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, while
    // 4294967295 still fits.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"3", 3},     {"3.0", 0},  {"3e0", 0},        {"-1", 0},
        {"\"3\"", 0}, {"null", 0}, {"4294967297", 1}, {"4294967295", 4294967295u},
    };
    for (const auto& [revision, expected] : cases) {
        // Each round overwrites the same file, so there is one entry to look at every time.
        write_file(folder / "a.vmprop", document(std::string(R"({"id": "a", "revision": )") + revision + "}"));
        const auto entries = library::read_entries(folder);
        ASSERT_EQ(entries.size(), 1u) << revision;
        EXPECT_EQ(entries[0].revision, expected) << revision;
    }
}

// Other programs and sync clients write the shared folders: nothing there may hang, crash or fill memory,
// and what cannot be read is passed over while the rest is read.
TEST_F(ReadEntries, PassesOverPipesLinksHugeAndDeepFiles) {
    write_file(folder / "a.vmprop", document(R"({"id": "a"})"));
    ASSERT_EQ(::mkfifo((folder / "fifo.vmprop").c_str(), 0600), 0);
    const fs::path elsewhere = folder / "elsewhere.json";
    write_file(elsewhere, document(R"({"id": "linked"})"));
    fs::create_symlink(elsewhere, folder / "link.vmprop");
    {
        // 100 MB that would read as a document if it were read at all.
        std::ofstream huge(folder / "huge.vmprop", std::ios::binary);
        huge << document(R"({"id": "huge"})");
        // Seeking past the end and writing one byte makes a file of 100,000,001 bytes without
        // writing the gap. The block closes the stream before the folder is listed.
        huge.seekp(100'000'000);
        huge << ' ';
    }
    write_file(folder / "deep.vmprop", document(std::string(10000, '[') + std::string(10000, ']')));
    // Objects take another way through a parser than arrays do. Each level has a second key after
    // the nested value, so the parser must also carry on after coming back up.
    write_file(folder / "deep object.vmprop", document([] {
                   std::string nested = "1";
                   for (int level = 0; level < 300; ++level) nested = R"({"a": )" + nested + R"(, "b": 2})";
                   return nested;
               }()));
    // 255 arrays inside the object that document adds make 256 levels, which must still be read.
    // The nested objects above make 301 and are passed over.
    write_file(folder / "deep 256.vmprop", document(std::string(255, '[') + std::string(255, ']')));
    fs::create_directory(folder / "folder.vmprop");

    // A thread of its own lets the test set a time limit. With launch::async the call cannot be
    // deferred, so wait_for can report ready.
    auto listing = std::async(std::launch::async, [&] { return library::read_entries(folder); });
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a pipe was waited on";
    auto entries = listing.get();
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.file_name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.vmprop", "deep 256.vmprop"}));
}

TEST(Content, LeavesOutRevisionAndSourceAtTheTopOnly) {
    using nlohmann::json;
    EXPECT_EQ(library::content(json::parse(R"({"id": "a", "revision": 3, "source": {"kind": "user"}, "name": "x"})")),
              json::parse(R"({"id": "a", "name": "x"})"));
    // A revision further down belongs to the content, and an array, a number or a string has no
    // keys to leave out.
    for (const char* same : {R"({"a": {"revision": 1}})", "[1, 2]", "7", R"("revision")"}) {
        EXPECT_EQ(library::content(json::parse(same)), json::parse(same)) << same;
    }
}

// The library's own comparison converts between whole and floating-point numbers and calls 1 and
// 1.0 equal; equal_values must keep them apart.
TEST(EqualValues, NumbersCountTheirKind) {
    using nlohmann::json;
    const auto equal_content = [](const char* a, const char* b) {
        return library::equal_values(library::content(json::parse(a)), library::content(json::parse(b)));
    };
    // The first pair differs in revision and source alone, which content drops. In the pair with
    // 18446744073709551615, -1 has the same 64 bits as that number, so a plain cast would wrongly
    // make them equal.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {R"({"id": "a", "revision": 1, "density": 1})", R"({"id": "a", "revision": 2, "source": "x", "density": 1})",
         true},
        {R"({"density": 1})", R"({"density": 1.0})", false},
        {R"({"a": 1, "b": [true, null, "x"]})", R"({"b": [true, null, "x"], "a": 1})", true},
        {R"({"a": [1, 2]})", R"({"a": [2, 1]})", false},
        {R"({"a": 1})", R"({"a": 1, "b": 1})", false},
        {R"({"a": {"revision": 1}})", R"({"a": {"revision": 2}})", false},
        {"-1", "-1", true},
        {"-1", "18446744073709551615", false},
        {"0.5", "0.5", true},
        {R"("1")", "1", false},
    };
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(equal_content(a, b), equal) << a << " / " << b;
        // Run both ways round, because a check that walks the keys of one side alone would miss
        // the extra "b" in one direction.
        EXPECT_EQ(equal_content(b, a), equal) << b << " / " << a;
    }
    // A value built in code holds 3 as a signed integer; the same number read from a file is unsigned.
    EXPECT_TRUE(library::equal_values(json{{"n", 3}}, json::parse(R"({"n": 3})")));
    EXPECT_FALSE(library::equal_values(json{{"n", 3}}, json::parse(R"({"n": 3.0})")));
}

TEST_F(ReadEntries, LibraryHasTheRevisionAskedFor) {
    const std::string not_there =
        "This recipe is not in Brakel's library. Add it on the Export page first, so Oskul and Brakel can find the "
        "propellant a batch is made of.";
    const auto has = [&](const std::string& id, std::uint32_t revision) {
        return library_has(folder / "Propellants", exchange::BatchPropellant{id, revision, "Red"});
    };
    // The folder does not exist yet, and that gives the same answer as an id the library does not
    // hold.
    EXPECT_EQ(has("vmp_a", 1).error().message, not_there);

    fs::create_directory(folder / "Propellants");
    write_file(folder / "Propellants" / "Red.vmprop", document(R"({"id": "vmp_a", "revision": 1})"));
    write_file(folder / "Propellants" / "Red 3.vmprop", document(R"({"id": "vmp_a", "revision": 3})"));
    // The id differs from vmp_a in case alone. If case were ignored, the request for revision 2 of
    // vmp_a would find this file and succeed.
    write_file(folder / "Propellants" / "Other.vmprop", document(R"({"id": "VMP_A", "revision": 2})"));
    // The library holds revisions 1 and 3 of vmp_a, and the text names the higher one.
    EXPECT_EQ(has("vmp_a", 2).error().message,
              "Brakel's library has revision 3 of this propellant, not 2. Add the recipe to the library again on "
              "the Export page, then log the batch.");
    EXPECT_TRUE(has("vmp_a", 3));
    // An older revision is accepted as long as its file is still there.
    EXPECT_TRUE(has("vmp_a", 1));
    EXPECT_TRUE(has("VMP_A", 2));
    EXPECT_EQ(has("Vmp_a", 1).error().message, not_there);
}

TEST(ChildPath, TakesOnePlainNameOnly) {
    const fs::path folder = "/docs/Velmora/Propellants";
    // A backslash is an ordinary character in a name here, and 255 bytes is the longest name
    // accepted; 256 is refused below.
    const std::vector<std::string> accepted{"Red Mix.vmprop",    "vmb_0123456789abcdef01234567.json",
                                            ".hidden",           "a\\b",
                                            "\xc3\xa9t\xc3\xa9", std::string(255, 'x')};
    for (const auto& name : accepted) {
        const auto path = library::child_path(folder, name);
        ASSERT_TRUE(path) << name;
        EXPECT_EQ(*path, folder / name);
    }
    // Joining a folder with an absolute path drops the folder, so /etc/passwd would come out
    // unchanged. The length 3 keeps the zero byte in the string, which would otherwise end after
    // "a".
    const std::vector<std::string> refused{"../x", "a/b",   "/etc/passwd",        "..", ".", "", std::string("a\0b", 3),
                                           "a\nb", "a\x7f", std::string(256, 'x')};
    for (const auto& name : refused) {
        const auto path = library::child_path(folder, name);
        ASSERT_FALSE(path) << name;
        EXPECT_TRUE(path.error().message.ends_with(" cannot be used as a file name.")) << path.error().message;
    }
}

TEST(IdShapes, TwentyFourLowercaseHexDigitsAfterTheKind) {
    const std::string digits = "0123456789abcdef01234567";
    EXPECT_TRUE(library::is_batch_id("vmb_" + digits));
    // Most of these break one rule each: another kind, 23 digits, 25 digits, capital digits, a
    // letter past f, a capital kind, a hyphen for the underscore. The one with slashes would climb
    // out of a folder if it were used as a file name.
    const std::vector<std::string> refused{"vmp_" + digits,
                                           "vmb_" + digits.substr(1),
                                           "vmb_" + digits + "8",
                                           "vmb_0123456789ABCDEF01234567",
                                           "vmb_0123456789abcdef0123456g",
                                           "VMB_" + digits,
                                           "vmb-" + digits,
                                           "vmb_../../../../../../x/y",
                                           std::string("")};
    for (const auto& id : refused) {
        EXPECT_FALSE(library::is_batch_id(id)) << id;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/storage/library.hpp"

namespace {

namespace fs = std::filesystem;
using ombrel_lib::library::temporary_path;
using ombrel_lib::library::write_atomic;

class WriteAtomic : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("ombrel-library-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
};

TEST(TemporaryPath, AddsTmpToTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/Ombrel.json", "/a/Ombrel.json.tmp"}, {"/a/Red.vmprop", "/a/Red.vmprop.tmp"},
        {"/a/recipe", "/a/recipe..tmp"},          {"/a/.hidden", "/a/.hidden..tmp"},
        {"/a/b.c.d", "/a/b.c.d.tmp"},
    };
    for (const auto& [target, expected] : cases) EXPECT_EQ(temporary_path(target), fs::path(expected)) << target;
}

TEST_F(WriteAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    const fs::path target = folder / "Ombrel.json";
    ASSERT_EQ(write_atomic(target, "first"), std::nullopt);
    ASSERT_EQ(write_atomic(target, "second"), std::nullopt);
    EXPECT_EQ(read(target), "second");
    EXPECT_FALSE(fs::exists(temporary_path(target)));
}

TEST_F(WriteAtomic, ReportsAFailedWriteAndAFailedRename) {
    const fs::path missing = folder / "no such folder" / "x.json";
    const auto write_error = write_atomic(missing, "x");
    ASSERT_TRUE(write_error);
    EXPECT_EQ(write_error->rfind("Could not write " + temporary_path(missing).string() + ": ", 0), 0u) << *write_error;

    // A folder standing where the target should be: the rename fails and the temporary file goes.
    const fs::path blocked = folder / "blocked.json";
    fs::create_directories(blocked / "inside");
    const auto rename_error = write_atomic(blocked, "x");
    ASSERT_TRUE(rename_error);
    EXPECT_EQ(rename_error->rfind("Could not finish writing " + blocked.string() + ": ", 0), 0u) << *rename_error;
    EXPECT_FALSE(fs::exists(temporary_path(blocked)));
    EXPECT_TRUE(fs::is_directory(blocked));
}

TEST_F(WriteAtomic, ConcurrentWritesOfOneTargetNeverTearIt) {
    const fs::path target = folder / "shared.json";
    const std::string a(200000, 'a');
    const std::string b(100000, 'b');
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&, i] {
            for (int n = 0; n < 25; ++n) EXPECT_EQ(write_atomic(target, i % 2 ? a : b), std::nullopt);
        });
    }
    for (auto& writer : writers) writer.join();
    const std::string last = read(target);
    EXPECT_TRUE(last == a || last == b);
}

TEST_F(WriteAtomic, AKilledWriterNeverLeavesATornOrEmptyTarget) {
    const fs::path target = folder / "batch_log.json";
    const std::string one(300000, '1');
    const std::string two(150000, '2');
    ASSERT_EQ(write_atomic(target, one), std::nullopt);
    for (int round = 0; round < 8; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int n = 0;; ++n) (void)write_atomic(target, n % 2 ? one : two);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string content = read(target);
        EXPECT_TRUE(content == one || content == two) << "round " << round << ": " << content.size() << " bytes";
    }
}

}  // namespace

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "app/platform/config.hpp"
#include "app/platform/context_thread.hpp"
#include "app/platform/folders.hpp"
#include "app/platform/window_attempts.hpp"

namespace {

using namespace ombrel_lib;

struct AttemptLog {
    std::vector<std::optional<std::filesystem::path>> folders;
    int waits = 0;
};

tavix_core::Result<void> create_failing(AttemptLog& log, int failures) {
    return create_with_retries([] { return std::filesystem::path("/local"); },
                               [&](const WindowAttempt& attempt) -> tavix_core::Result<void> {
                                   log.folders.push_back(attempt.data_folder);
                                   if (attempt.number <= failures)
                                       return tavix_core::fail("attempt " + std::to_string(attempt.number) + " failed");
                                   return tavix_core::ok();
                               },
                               [&] { ++log.waits; });
}

TEST(MainWindow, FifthAttemptUsesTheFirstSeparateWebViewFolder) {
    AttemptLog log;
    EXPECT_TRUE(create_failing(log, 4));
    ASSERT_EQ(log.folders.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(log.folders[i], std::nullopt);
    EXPECT_EQ(log.folders[4], std::filesystem::path("/local/webview-1"));
    EXPECT_EQ(log.waits, 4);
}

TEST(MainWindow, SevenFailuresEndWithTheSeventhErrorAfterSixWaits) {
    AttemptLog log;
    EXPECT_EQ(create_failing(log, 7).error().message, "attempt 7 failed");
    ASSERT_EQ(log.folders.size(), 7u);
    EXPECT_EQ(log.folders[5], std::filesystem::path("/local/webview-2"));
    EXPECT_EQ(log.folders[6], std::filesystem::path("/local/webview-3"));
    EXPECT_EQ(log.waits, 6);
}

TEST(MainWindow, NoLocalDataFolderStopsAtTheFifthAttempt) {
    int attempts = 0;
    const auto error = create_with_retries([] { return std::optional<std::filesystem::path>(); },
                                           [&](const WindowAttempt&) -> tavix_core::Result<void> {
                                               ++attempts;
                                               return tavix_core::fail("no");
                                           },
                                           [] {});
    EXPECT_EQ(error.error().message, "Could not find the local application data folder.");
    EXPECT_EQ(attempts, 4);
}

TEST(MainWindow, ConfiguredWindowIsTheOneMainWindow) {
    ASSERT_EQ(app_config().windows.size(), 1u);
    const auto& window = app_config().windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.page, "/index.html");
    EXPECT_TRUE(window.title.starts_with("Ombrel - "));
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 860);
    EXPECT_EQ(window.min_width, 960);
    EXPECT_EQ(window.min_height, 640);
}

TEST(ContextThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    char name[16] = {};
    const auto ran = run_on_thread("ombrel-context", context_stack_bytes, [&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    EXPECT_TRUE(ran);
    EXPECT_GE(stack, std::size_t{8} * 1024 * 1024);
    EXPECT_STREQ(name, "ombrel-context");
    EXPECT_THROW(run_on_thread("ombrel-context", context_stack_bytes, [] { throw std::runtime_error("bad"); }),
                 std::runtime_error);
}

TEST(Folders, DocumentsFallBackToTheHomeFolder) {
    EXPECT_EQ(folders::documents_from("/home/a/Dokumente", "/home/a"), std::filesystem::path("/home/a/Dokumente"));
    EXPECT_EQ(folders::documents_from(nullptr, "/home/a"), std::filesystem::path("/home/a/Documents"));
    EXPECT_EQ(folders::documents_from("", "/home/a"), std::filesystem::path("/home/a/Documents"));
    EXPECT_EQ(folders::documents_from(nullptr, nullptr), std::nullopt);
}

// GLib reads the environment once per process and keeps what it found, so the folders are asked in a
// new process of this program (a death test started afresh), whatever ran here before.
TEST(Folders, EveryFolderFollowsTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto root = std::filesystem::temp_directory_path() / ("ombrel-folders-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "config");
    {
        std::FILE* dirs = std::fopen((root / "config" / "user-dirs.dirs").c_str(), "w");
        ASSERT_NE(dirs, nullptr);
        std::fputs("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", dirs);
        std::fclose(dirs);
    }
    const auto in_fresh_process = [&root] {
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        const auto differs = [](const char* what, const auto& got, const std::filesystem::path& wanted) {
            if (got == wanted) return false;
            std::fprintf(stderr, "%s: %s, wanted %s\n", what, got ? got->c_str() : "nothing", wanted.c_str());
            return true;
        };
        bool wrong = differs("home", folders::home(), root);
        wrong |= differs("app data", folders::app_data(), root / "data" / "com.velmora.ombrel");
        wrong |= differs("local app data", folders::app_local_data(), root / "data" / "com.velmora.ombrel");
        wrong |= differs("documents", folders::documents(), root / "Papers");
        // The new process made its own folder (its own process id) before it came here.
        std::filesystem::remove_all(root);
        std::exit(wrong ? 1 : 0);
    };
    EXPECT_EXIT(in_fresh_process(), testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(root);
}

}  // namespace

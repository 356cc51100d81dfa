/*
 * Checks the column helpers and the run-once builder on their own, without the data files. Text is
 * split into lines, fields are cut from a line by byte columns counted from 1, and a number is
 * read from a short text. The builder tests count how often the build function runs, from one
 * thread and from six at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavix_data/built_once.hpp"
#include "tavix_data/columns.hpp"

namespace {

using namespace tavix_data;

TEST(Columns, LinesEndAtLineFeedsWithOrWithoutCarriageReturns) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(columns::lines("a\r\nb\nc"), (Lines{"a", "b", "c"}));
    EXPECT_EQ(columns::lines("a\n\nb\n"), (Lines{"a", "", "b"}));
    EXPECT_EQ(columns::lines("a\rb\r"), (Lines{"a\rb\r"}));  // a carriage return alone ends nothing
    EXPECT_TRUE(columns::lines("").empty());
}

TEST(Columns, FieldsAreByteColumnsCutAtTheLineEnd) {
    EXPECT_EQ(columns::field("ABCDEFG", 2, 4), "BCD");
    EXPECT_EQ(columns::field("ABC", 2, 9), "BC");
    EXPECT_EQ(columns::field("ABC", 4, 9), "");
    // "é" is two bytes at columns 2-3.
    EXPECT_EQ(columns::field("A\xC3\xA9Z", 2, 3), "\xC3\xA9");
    EXPECT_EQ(columns::field("A\xC3\xA9Z", 1, 2), "");
    EXPECT_EQ(columns::field("A\xC3\xA9Z", 3, 4), "");
}

// Stricter than cea::parse_d: an empty text and a D exponent give no value. Leaving the range of
// double is no failure: 1e999 becomes infinity and 1e-999 becomes 0.
TEST(Columns, NumbersInTheUsualNotationOnly) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"-776", -776.0},       {".1032", 0.1032},     {"+2.", 2.0},          {"1e3", 1000.0},
        {"1.5E-2", 0.015},      {"007", 7.0},          {"", std::nullopt},    {".", std::nullopt},
        {"1e", std::nullopt},   {"inf", std::nullopt}, {"NaN", std::nullopt}, {"1 2", std::nullopt},
        {"0x10", std::nullopt}, {"--1", std::nullopt}, {"1d3", std::nullopt}, {"1e999", HUGE_VAL},
        {"-1e999", -HUGE_VAL},  {"1e-999", 0.0},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(columns::number(text), expected) << text;
}

TEST(BuiltOnce, BuildsOnceAndRetriesAFailedBuild) {
    BuiltOnce<int> table;
    int builds = 0;
    EXPECT_THROW(table.get([&]() -> int {
        ++builds;
        throw std::runtime_error("broken");
    }),
                 std::runtime_error);
    EXPECT_EQ(table.get([&] { return ++builds; }), 2);
    // Returns the stored 2; running this lambda would make it 3.
    EXPECT_EQ(table.get([&] { return ++builds; }), 2);
    EXPECT_EQ(builds, 2);
}

TEST(BuiltOnce, CallersArrivingDuringTheBuildWaitForIt) {
    BuiltOnce<int> table;
    std::atomic<int> builds = 0;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each can write its own slot without moving the others.
    std::vector<const int*> seen(6, nullptr);
    for (std::size_t index = 0; index < seen.size(); ++index) {
        threads.emplace_back([&, index] {
            seen[index] = &table.get([&] {
                // Keeps the first build running long enough for the other threads to arrive while
                // it is in progress.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return ++builds;
            });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(builds, 1);
    for (const int* value : seen) EXPECT_EQ(value, seen.front());
}

}  // namespace

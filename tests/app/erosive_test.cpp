#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "app/commands/commands.hpp"
#include "app/erosive/fields.hpp"
#include "app/erosive/registry.hpp"
#include "app/platform/folders.hpp"
#include "session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel_lib;
using tavix_eb::fields::FieldRegistryState;

TEST(ErosiveFields, WithoutADocumentsFolderTheCommandSaysSo) {
    const auto state = erosive::field_registry(folders::documents_from(nullptr, nullptr));
    ASSERT_TRUE(std::holds_alternative<std::string>(state));
    EXPECT_EQ(std::get<std::string>(state), "Could not find the Documents folder.");
}

TEST(ErosiveFields, ReadsTheSharedFileUnderVelmoraAndCreatesNothing) {
    const fs::path documents = fs::temp_directory_path() / ("erosive-fields-" + std::to_string(::getpid()));
    fs::remove_all(documents);
    fs::create_directories(documents);
    const auto draft = erosive::field_registry(documents);
    ASSERT_TRUE(std::holds_alternative<FieldRegistryState>(draft));
    EXPECT_TRUE(std::get<FieldRegistryState>(draft).draft);
    EXPECT_FALSE(fs::exists(documents / "Velmora"));

    fs::create_directories(documents / "Velmora");
    std::ofstream(documents / "Velmora" / "eb-fields.json") << R"({"generator": "Brakel", "fields": []})";
    const auto shared = erosive::field_registry(documents);
    ASSERT_TRUE(std::holds_alternative<FieldRegistryState>(shared));
    const FieldRegistryState& state = std::get<FieldRegistryState>(shared);
    EXPECT_FALSE(state.draft);
    EXPECT_EQ(state.path, (documents / "Velmora" / "eb-fields.json").string());
    ASSERT_TRUE(state.registry);
    EXPECT_EQ(state.registry->generator, "Brakel");
    EXPECT_TRUE(state.registry->fields.empty());
    fs::remove_all(documents);
}

// The method registry is read on the task pool, from the same shared folder as the field registry.
TEST(ErosiveRegistry, RunsOnTheTaskPoolAndNeedsADocumentsFolder) {
    const CommandTable table = command_table();
    const Command* command = table.find("erosive_registry");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->mode, Mode::Async);

    const auto none = erosive::method_registry(folders::documents_from(nullptr, nullptr));
    ASSERT_TRUE(std::holds_alternative<std::string>(none));
    EXPECT_EQ(std::get<std::string>(none), "Could not find the Documents folder.");

    const fs::path documents = fs::temp_directory_path() / ("erosive-methods-" + std::to_string(::getpid()));
    const auto missing = erosive::method_registry(documents);
    ASSERT_TRUE(std::holds_alternative<tavix_eb::registry::RegistryState>(missing));
    const auto& state = std::get<tavix_eb::registry::RegistryState>(missing);
    EXPECT_FALSE(state.found);
    EXPECT_EQ(state.path, (documents / "Velmora" / "eb-methods.json").string());
    EXPECT_FALSE(fs::exists(documents));
}

// The help pop-over's command: the page of a key, narrowed to the chosen model.
TEST(ErosiveFieldHelp, TheCommandAnswersThePageNarrowedToTheModel) {
    const CommandTable table = command_table();
    AppState state;
    const auto call = [&](std::string_view key, std::string_view method) {
        const Outcome outcome =
            ombrel_cmd::run_once(table, state, "erosive_field_help", json::Value{{"key", key}, {"method", method}},
                                 [](std::string_view, const json::Value&) {});
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return outcome.ok() ? outcome.result() : json::Value();
    };
    const auto why = [&](std::string_view key, std::string_view method) {
        const json::Value help = call(key, method);
        for (const auto& section : help["sections"]) {
            if (section["title"] == "Why this model needs it") return section["body"].get<std::string>();
        }
        return std::string("no such section");
    };
    const std::string lenoir = why("T_flame", "M-LR");
    EXPECT_NE(lenoir.find("Lenoir"), std::string::npos) << lenoir;
    EXPECT_EQ(why("T_flame", "m-lr"), lenoir);
    const std::string fallback = why("T_flame", "default");
    EXPECT_NE(fallback, lenoir);
    for (const std::string_view method : {"M-MP", "DEFAULT", ""}) EXPECT_EQ(why("T_flame", method), fallback) << method;

    const json::Value density = call("rho_p", "");
    EXPECT_EQ(density["title"], "Propellant density");
    EXPECT_EQ(density["sections"].size(), 6u);
    EXPECT_EQ(why("rho_p", "").find("### default"), std::string::npos);
    for (const std::string_view key : {"RHO_P", "rho", "", "fields/rho_p", "../rho_p"}) {
        EXPECT_EQ(call(key, "M-LR"),
                  (json::Value{{"key", key}, {"title", key}, {"sections", json::Value::array()}, {"missing", true}}))
            << key;
    }
}

}  // namespace

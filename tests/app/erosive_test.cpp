#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "app/erosive/fields.hpp"
#include "app/platform/folders.hpp"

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

}  // namespace

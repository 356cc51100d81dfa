#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavix_core/json.hpp"

// The app manifest: Velmora/Apps/Ombrel.json under Documents, through which sibling programs learn that
// this program exists, which version runs, how links reach it and which suggestion formats it reads.
namespace ombrel_lib::manifest {

// The manifest's object, keys in sorted order.
tavix_core::json::Value document(std::string_view app_version, const std::optional<std::string>& deep_link_scheme,
                                 std::chrono::system_clock::time_point written);

// "ombrel" when the desktop's registered handler of ombrel links starts this very program (an installed
// package, or a build that scripts/run registered); nothing otherwise, so sibling programs never send
// links that would start some other copy, or nothing at all.
std::optional<std::string> deep_link_scheme();
// The same rule for given paths: both known and the same file.
std::optional<std::string> deep_link_scheme(const std::optional<std::filesystem::path>& running,
                                            const std::optional<std::filesystem::path>& registered_handler);

// Writes the manifest under `documents` (creating Velmora/Apps). Silent: false when nothing was written.
bool write(const std::filesystem::path& documents, const tavix_core::json::Value& manifest);

// The whole start-up step: this program's manifest, now, in the user's Documents folder. Never fails.
void write_app_manifest();

}  // namespace ombrel_lib::manifest

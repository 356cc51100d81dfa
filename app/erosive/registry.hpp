#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "tavix_eb/registry.hpp"

// The erosive method registry as the page asks for it: Brakel's shared file under Documents/Velmora.
namespace ombrel_lib::erosive {

// `read_methods` of `documents`/Velmora (neither created nor checked), or "Could not find the Documents
// folder." when there is no Documents folder.
std::variant<tavix_eb::registry::RegistryState, std::string> method_registry(
    const std::optional<std::filesystem::path>& documents);

}  // namespace ombrel_lib::erosive

#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "tavix_core/result.hpp"
#include "tavix_eb/registry.hpp"

// The erosive method registry as the page asks for it: Brakel's shared file under Documents/Velmora.
namespace ombrel_lib::erosive {

// `read_methods` of `documents`/Velmora (neither created nor checked), or "Could not find the Documents
// folder." when there is no Documents folder.
tavix_core::Result<tavix_eb::registry::RegistryState> method_registry(
    const std::optional<std::filesystem::path>& documents);

}  // namespace ombrel_lib::erosive

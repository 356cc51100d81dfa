#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "tavix_core/result.hpp"
#include "tavix_eb/fields.hpp"
#include "tavix_eb/registry.hpp"

// The erosive field and method registries as the page asks for them: Brakel's shared files under
// Documents/Velmora.
namespace ombrel_lib::erosive {

// `read_fields` of `documents`/Velmora (neither created nor checked), or "Could not find the Documents
// folder." when there is no Documents folder.
tavix_core::Result<tavix_eb::fields::FieldRegistryState> field_registry(
    const std::optional<std::filesystem::path>& documents);

// `read_methods` of `documents`/Velmora, the same way.
tavix_core::Result<tavix_eb::registry::RegistryState> method_registry(
    const std::optional<std::filesystem::path>& documents);

}  // namespace ombrel_lib::erosive

#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "tavix_core/result.hpp"
#include "tavix_eb/fields.hpp"

// The erosive field registry as the page asks for it: Brakel's shared file under Documents/Velmora.
namespace ombrel_lib::erosive {

// `read_fields` of `documents`/Velmora (neither created nor checked), or "Could not find the Documents
// folder." when there is no Documents folder.
tavix_core::Result<tavix_eb::fields::FieldRegistryState> field_registry(
    const std::optional<std::filesystem::path>& documents);

}  // namespace ombrel_lib::erosive

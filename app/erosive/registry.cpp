#include "app/erosive/registry.hpp"

namespace ombrel_lib::erosive {
namespace {

// What `read` gives for `documents`/Velmora.
template <class Read>
auto read_velmora(const std::optional<std::filesystem::path>& documents, Read read)
    -> tavix_core::Result<decltype(read({}))> {
    if (!documents) return tavix_core::fail("Could not find the Documents folder.", tavix_core::ErrorKind::NotFound);
    return read(*documents / "Velmora");
}

}  // namespace

tavix_core::Result<tavix_eb::fields::FieldRegistryState> field_registry(
    const std::optional<std::filesystem::path>& documents) {
    return read_velmora(documents, tavix_eb::fields::read_fields);
}

tavix_core::Result<tavix_eb::registry::RegistryState> method_registry(
    const std::optional<std::filesystem::path>& documents) {
    return read_velmora(documents, tavix_eb::registry::read_methods);
}

}  // namespace ombrel_lib::erosive

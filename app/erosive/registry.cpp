#include "app/erosive/registry.hpp"

namespace ombrel_lib::erosive {

tavix_core::Result<tavix_eb::registry::RegistryState> method_registry(
    const std::optional<std::filesystem::path>& documents) {
    if (!documents) return tavix_core::fail("Could not find the Documents folder.", tavix_core::ErrorKind::NotFound);
    return tavix_eb::registry::read_methods(*documents / "Velmora");
}

}  // namespace ombrel_lib::erosive

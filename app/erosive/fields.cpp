#include "app/erosive/fields.hpp"

namespace ombrel_lib::erosive {

tavix_core::Result<tavix_eb::fields::FieldRegistryState> field_registry(
    const std::optional<std::filesystem::path>& documents) {
    if (!documents) return tavix_core::fail("Could not find the Documents folder.", tavix_core::ErrorKind::NotFound);
    return tavix_eb::fields::read_fields(*documents / "Velmora");
}

}  // namespace ombrel_lib::erosive

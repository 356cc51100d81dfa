#include "app/erosive/fields.hpp"

namespace ombrel_lib::erosive {

std::variant<tavix_eb::fields::FieldRegistryState, std::string> field_registry(
    const std::optional<std::filesystem::path>& documents) {
    if (!documents) return std::string("Could not find the Documents folder.");
    return tavix_eb::fields::read_fields(*documents / "Velmora");
}

}  // namespace ombrel_lib::erosive

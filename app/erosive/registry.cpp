#include "app/erosive/registry.hpp"

namespace ombrel_lib::erosive {

std::variant<tavix_eb::registry::RegistryState, std::string> method_registry(
    const std::optional<std::filesystem::path>& documents) {
    if (!documents) return std::string("Could not find the Documents folder.");
    return tavix_eb::registry::read_methods(*documents / "Velmora");
}

}  // namespace ombrel_lib::erosive

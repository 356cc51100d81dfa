/*
 * Finds a compiled-in file by name; an unknown name throws ProgramFault, so callers have no absent
 * case to handle.
 */
#include "tavix_data/files.hpp"

#include <string>

#include "tavix_core/fault.hpp"
#include "tavix_data_files.hpp"

namespace tavix_data {

std::string_view data_file(std::string_view name) {
    if (const auto bytes = embedded::find(name)) return *bytes;
    throw tavix_core::ProgramFault("compiled-in data file " + std::string(name) + " is missing");
}

}  // namespace tavix_data

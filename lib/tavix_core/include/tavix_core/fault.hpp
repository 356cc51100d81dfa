#pragma once
#include <stdexcept>
#include <string>

namespace tavix_core {

// A condition that the compiled-in data and correct callers never produce (a compiled-in file that
// does not read, an empty interval list, an index outside a table). It is raised, never shown to a
// user as such: the command guard turns it into the command's own error text.
class ProgramFault : public std::logic_error {
public:
    explicit ProgramFault(const std::string& message) : std::logic_error(message) {}
};

}  // namespace tavix_core

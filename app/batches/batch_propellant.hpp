#pragma once
#include <cstdint>
#include <string>

namespace ombrel_lib {

// The propellant a logged batch names: an entry of the shared propellant library at one revision.
struct BatchPropellant {
    std::string id;              // the propellant id of the shared library ("vmp_" and 24 hex digits)
    std::uint32_t revision = 0;  // the library revision the batch was mixed to
    std::string name;
};

}  // namespace ombrel_lib

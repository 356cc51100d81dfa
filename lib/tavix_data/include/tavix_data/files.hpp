#pragma once
#include <string_view>

namespace tavix_data {

// The bytes of a compiled-in data file by its name ("thermo.inp", "trans.inp", ...). A name that is
// not compiled in is a program fault.
std::string_view data_file(std::string_view name);

}  // namespace tavix_data

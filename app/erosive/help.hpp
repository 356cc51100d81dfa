#pragma once
#include <string_view>

#include "tavix_eb/help.hpp"

namespace ombrel_lib {

// The help page of one field of the erosive registry, with "Why this model needs it" narrowed to `method`
// (a method code, or empty text when no model is chosen). An unknown key is a page marked missing.
tavix_eb::help::FieldHelp erosive_field_help(std::string_view key, std::string_view method);

}  // namespace ombrel_lib

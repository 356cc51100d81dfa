#include "app/erosive/help.hpp"

namespace ombrel_lib {

tavix_eb::help::FieldHelp erosive_field_help(std::string_view key, std::string_view method) {
    return tavix_eb::help::field_help(key, method);
}

}  // namespace ombrel_lib

#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "tavix_core/fault.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/files.hpp"

namespace tavix_data {

// The record `parse` makes of the compiled-in file `name`; a compiled-in file that does not read is
// a program fault ("embedded trans.inp must parse: ParseError { ... }").
template <class Parse>
auto read_embedded(std::string_view name, Parse parse) {
    auto result = parse(data_file(name));
    if (!result) {
        throw tavix_core::ProgramFault("embedded " + std::string(name) + " must parse: " + result.error().debug_text());
    }
    return std::move(result).value();
}

}  // namespace tavix_data

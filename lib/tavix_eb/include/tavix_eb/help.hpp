#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"

// The help pages of the erosive field registry's inputs: one Markdown page per field key, cut into its
// titled sections, with "Why this model needs it" narrowed to the model the user has chosen.
namespace tavix_eb::help {

struct Section {
    std::string title;  // the heading without its "## "
    std::string body;   // Markdown, trimmed
};

struct FieldHelp {
    std::string key;  // as asked
    std::string title;
    std::vector<Section> sections;  // in page order
    bool missing = false;           // no page has this key
};

// The page's Markdown, or empty text when no page has exactly this key (byte for byte).
std::string_view page_text(std::string_view key);

// Narrows a body that holds "### " subsections to `method`: the subsection whose heading equals it (ASCII
// letters in either case), else the "### default" one, else the body whole. Text before the first "### "
// line never survives; a later subsection of one heading replaces an earlier one.
std::string for_method(std::string_view body, std::string_view method);

// A page cut into its title and sections, every section narrowed to `method`. An unknown key answers
// `missing` with the key as its title and no sections.
FieldHelp field_help(std::string_view key, std::string_view method);

// {"key", "title", "sections": [{"title", "body"}], "missing"}, every key always written.
tavix_core::json::Value to_json(const FieldHelp& help);

}  // namespace tavix_eb::help

#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/result.hpp"

// BurnSim 4's propellant list, burnsim4_propellants.xml: entries found by a small scanner and changes
// spliced into the text, so everything else in the list stays byte for byte as BurnSim wrote it.
namespace ombrel_lib::burnsim {

// The list's file name in the Documents folder.
inline constexpr std::string_view LIST_NAME = "burnsim4_propellants.xml";
inline constexpr std::string_view NOT_IN_FORMAT =
    "BurnSim's propellant list is not in the expected format, so it was left untouched.";

// One propellant as BurnSim takes it; values in BurnSim's units, sent without conversion.
struct Propellant {
    std::string name;
    double cstar_ft_s = 0;
    // r = a·Pⁿ with r in in/s and P in psi; a and n of 0 stand for a propellant without a burn-rate fit.
    double a = 0;
    double n = 0;
    double density_lb_in3 = 0;
    double gamma = 0;
    // g/mol
    double molar_mass = 0;
    std::string notes;

    // The first check that fails, as the sentence for the user.
    tavix_core::Result<void> validate() const;
    // The entry as written into a list: one line, "<Propellant Name=… MolarMass=…><Notes>…</Notes></Propellant>".
    std::string element() const;
};

tavix_core::Result<Propellant> read_propellant(const tavix_core::json::Node& node);

// Text for an attribute value or element content: & < > " ' escaped, a line feed as "&#10;", carriage
// returns and the other control characters XML does not allow (and U+FFFE, U+FFFF) dropped.
std::string escape(std::string_view text);

// The value with `decimals` decimals, rounded, less trailing zeros and a trailing point: 250.0/1 is "250".
std::string number(double value, int decimals);

// One entry of the list: its decoded name, where its "<Propellant" begins and where the ">" closing its
// start tag stands.
struct Found {
    std::string name;
    std::size_t start = 0;
    std::size_t tag_end = 0;

    bool operator==(const Found&) const = default;
};

// Every entry of the list in text order, or NOT_IN_FORMAT for a start tag without its end or an entry
// without "</Propellant>".
tavix_core::Result<std::vector<Found>> propellants(std::string_view list);

// Where the value of the attribute `name` lies in a start tag (between its quotes), matching attribute
// names only, never text inside a quoted value; nothing when the tag has no such attribute.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};
std::optional<Span> attribute(std::string_view tag, std::string_view name);

struct Merged {
    std::string text;
    // An entry of the same name got the new numbers; otherwise the entry was added.
    bool updated = false;
};

// The list with the propellant added, or with the numbers of the first entry of its name replaced (A and N
// kept when the propellant has no burn-rate fit); NOT_IN_FORMAT when the list has no place for it.
tavix_core::Result<Merged> merge(std::string_view list, const Propellant& propellant);

// Names are the same entry when, trimmed of white space, they are equal ignoring the case of A-Z.
bool same_name(std::string_view a, std::string_view b);

}  // namespace ombrel_lib::burnsim

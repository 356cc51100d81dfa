#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_core/result.hpp"

// openMotor's files: its propellant library (propellants.yaml), edited as text so that every other entry
// stays as openMotor wrote it, and a motor file (.ric) read into one test firing of the Burn Rate page.
namespace ombrel_lib::openmotor {

// ---- The propellant library ----

inline constexpr std::string_view LIBRARY_NAME = "propellants.yaml";
inline constexpr std::string_view NOT_IN_FORMAT =
    "openMotor's propellant library is not in the expected format, so it was left untouched.";

// One propellant as the page sends it, in its working units.
struct Propellant {
    std::string name;
    // 0 when the solve does not know the density.
    double density_g_cc = 0;
    // r = a·Pⁿ with r in in/s and P in psi.
    double a = 0;
    double n = 0;
    double gamma = 0;
    double chamber_t_k = 0;
    // g/mol
    double molar_mass = 0;
    // The pressures the burn-rate law is valid between, psi.
    double min_pressure_psi = 0;
    double max_pressure_psi = 0;

    // The first check that fails, as the sentence for the user: what openMotor cannot take, or would
    // silently drop.
    tavix_core::Result<void> validate() const;
    // a in m/s with P in Pa, as openMotor holds it.
    double a_si() const;
    // The entry's ten lines, without line endings.
    std::vector<std::string> entry_lines() const;
};

// An object by key, or the nine values in field order as an array.
tavix_core::Result<Propellant> read_propellant(const tavix_core::json::Node& node);

// The names of the library's propellants in file order, or NOT_IN_FORMAT. A name is read as text
// whatever it spells ("1e5" stays "1e5"); only a missing or null name is refused.
tavix_core::Result<std::vector<std::string>> names(std::string_view library);

struct Merged {
    std::string text;
    // The first entry of the same name was replaced; otherwise the entry was appended to the list.
    bool replaced = false;
};

// The library with the propellant spliced in as ten lines, every line ending as the file's first "\r\n"
// (or "\n") says, read back before it is answered; NOT_IN_FORMAT when the lines and the YAML disagree.
// An emptied list ("data: []") is opened as a block list for the first entry.
tavix_core::Result<Merged> merge(std::string_view library, const Propellant& propellant);

// A finite number as YAML reads a float, never an integer or text: "1750.0", "1.0e-5", "1.0e+16".
std::string float_text(double value);

// Names are one propellant when, trimmed of white space, they are equal ignoring the case of A-Z.
bool same_name(std::string_view a, std::string_view b);

// ---- Motor files ----

// One firing read from a motor file, in inches.
struct OpenMotorImport {
    // The file's name without its last extension.
    std::string label;
    double od_in = 0;
    // 0 for end burners.
    double core_in = 0;
    // One grain's length for BATES grains; the stack's whole length for end burners.
    double length_in = 0;
    // The number of BATES grains; 1 for end burners.
    double count = 0;
    double throat_in = 0;
    bool end_burner = false;
    // The motor's propellant name, or empty.
    std::string propellant;
};

// "This is not an openMotor motor file."
inline constexpr std::string_view NOT_A_MOTOR = "This is not an openMotor motor file.";

// The firing a motor file's text describes (every field but `label`), or the text that says why the
// motor cannot be one: only identical BATES grains burning on both ends, or end burners of one diameter,
// are taken. Tags are inert labels; only the paths a firing needs are read, so aliases are never expanded.
tavix_core::Result<OpenMotorImport> firing(std::string_view text);

// The firing's label for a file: its name without the last extension (a name whose only dot leads it
// stays whole), bytes that are not UTF-8 replaced by U+FFFD; empty when the path has no file name.
std::string import_label(const std::filesystem::path& path);

tavix_core::json::Value to_json(const OpenMotorImport& firing);

}  // namespace ombrel_lib::openmotor

#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"

// The erosive method registry: the erosive-burning models Brakel publishes as eb-methods.json in the
// shared folder. No model is built into the program and the file is only ever read.
//
// Method, MethodParam, RequiredInput and Validity keep the members they do not name in `extra` and write
// them back after their own, so members a newer Brakel adds travel to the page and back unchanged. The
// other records drop what they do not name.
namespace tavix_eb::registry {

namespace json = tavix_core::json;
using tavix_core::Result;

// Whether an estimated value serves a model for one input. Any kind the program does not know reads as
// Unknown.
struct Estimate {
    enum class Kind { NotAcceptable, Acceptable, Unknown };
    Kind kind = Kind::Unknown;
    std::string formula;  // how the estimate is made; Acceptable only

    bool operator==(const Estimate&) const = default;
};

struct RequiredInput {
    std::string key;  // a key of the erosive field registry
    std::string unit;
    Estimate estimate;
    json::Value extra = json::Value::object();

    bool operator==(const RequiredInput&) const = default;
};

// The parameter `param` of the same method equals `equals` (any JSON value; null is a value).
struct RequiredWhen {
    std::string param;
    json::Value equals;

    bool operator==(const RequiredWhen&) const = default;
};

struct MethodParam {
    std::string name;  // the key an erosive set stores its value under
    std::string unit;
    std::optional<std::string> kind;  // "choice": a setting picked from `allowed`
    std::vector<std::string> allowed;
    std::string note;
    std::optional<RequiredWhen> required_when;
    std::optional<json::Value> default_value;  // the member "default", the literature default; null is none
    std::optional<std::string> default_provenance;
    bool fitted_only = false;
    json::Value extra = json::Value::object();

    bool operator==(const MethodParam&) const = default;
};

struct Verification {
    bool goldens = false;
    bool citation_checked = false;

    bool operator==(const Verification&) const = default;
};

// [low, high]
using Range = std::pair<double, double>;

// What a model was developed on.
struct Validity {
    std::optional<Range> g;      // port mass flux, kg/(m² s)
    std::optional<Range> p_pa;   // chamber pressure, Pa
    std::optional<Range> d_h_m;  // port hydraulic diameter, m
    std::vector<std::string> propellant_classes;
    std::string note;
    json::Value extra = json::Value::object();

    bool operator==(const Validity&) const = default;
};

struct Method {
    std::string code;  // "M-LR"; the page treats "M-SRV" as the no-erosion control
    std::string name;
    std::string summary;
    std::string citation;
    std::vector<RequiredInput> required_inputs;
    std::vector<MethodParam> params;
    std::optional<bool> has_threshold;  // true, false or not stated
    bool provisional = false;
    std::optional<std::string> characterized_requires;  // "validation" or "calibration"
    std::optional<Verification> verification;
    std::optional<Validity> validity;
    std::optional<std::string> help_id;
    std::optional<std::string> flux_convention;
    json::Value extra = json::Value::object();

    bool operator==(const Method&) const = default;
};

struct Registry {
    std::string format;  // read and returned, never tested
    std::uint32_t version = 0;
    std::string generator;
    std::string notice;
    std::vector<Method> methods;  // in file order

    bool operator==(const Registry&) const = default;
};

// The records inside a registry are read with it, each from the one list of its fields.
Result<Estimate> read_estimate(const json::Node& node);
Result<Registry> read_registry(const json::Node& node);
// The whole file: the first fault stops reading and ends " at line L column C".
Result<Registry> read_registry_text(std::string_view text);

// Every field under its canonical name in declaration order, none as null, then `extra` in byte order of
// its keys. Objects inside raw values (`extra`, a default, `equals`) list their keys in byte order.
json::Value to_json(const Estimate& estimate);
json::Value to_json(const RequiredInput& input);
json::Value to_json(const MethodParam& param);
json::Value to_json(const Method& method);
json::Value to_json(const Registry& registry);

// What reading the shared file gave.
struct RegistryState {
    bool found = false;                // the file's text was read, whether or not it parsed
    std::string path;                  // where the file was looked for
    std::optional<Registry> registry;  // the text parsed
    std::optional<std::string> error;  // "The method registry could not be read: ..." when it did not
};

inline constexpr std::string_view METHODS_FILE = "eb-methods.json";

// Reads `folder`/eb-methods.json anew on every call. A file that cannot be read as UTF-8 text for any
// reason is not found; there is no built-in copy to fall back on. Writes and creates nothing.
RegistryState read_methods(const std::filesystem::path& folder);

// "found", "path", then "registry" or "error" when there is one, never null.
json::Value to_json(const RegistryState& state);

}  // namespace tavix_eb::registry

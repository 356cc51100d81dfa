#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavix_core/json.hpp"
#include "tavix_core/species.hpp"

namespace tavix_core::performance {
struct StateResult;
}

// Viscosity and thermal conductivity of gases from NASA's transport fits, and of the gas of one
// equilibrium state by the mixing rules NASA CEA uses.
namespace tavix_core::transport {

// One fit over [t_low, t_high] K: ln(property) = a ln T + b/T + c/T^2 + d, the property being
// viscosity in micropoise or thermal conductivity in microwatts per centimetre and kelvin.
struct TransFit {
    double t_low = 0.0;
    double t_high = 0.0;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;

    friend bool operator==(const TransFit&, const TransFit&) = default;
};

// The fits for one gas, or, with a partner, for the interaction of two gases (viscosity only in
// NASA's data). Names are written as in NASA's thermo.inp, with chlorine as "CL" ("HCL", "CCL4").
struct TransRecord {
    std::string name;
    std::optional<std::string> partner;
    std::string comment;
    std::vector<TransFit> viscosity;     // file order
    std::vector<TransFit> conductivity;  // file order
};

struct TransportDb;

// What a database's records hold for one gas: its own record and the interaction records that name
// it, found once for each gas (of each species set) and kept, so that the transport of a state
// compares no names. Any number of threads may use one at the same time. A copy, or a database
// assigned to, starts empty, since the records it pointed into are another database's; a change to
// the number of records or their storage empties it too. Records changed in place are not noticed:
// change them before the first state's transport is asked for.
class GasMatches {
public:
    struct Match {
        // The gas it belongs to: a species of this name, formula and charge.
        std::string name;
        std::vector<species::FormulaTerm> formula;
        std::int32_t charge = 0;

        const TransRecord* record = nullptr;  // record_for's answer
        // The interaction records that name the gas, in file order.
        struct Role {
            const TransRecord* record;
            std::uint8_t names;  // FIRST, PARTNER or both
        };
        std::vector<Role> roles;
    };
    static constexpr std::uint8_t FIRST = 1;    // the record's own name names the gas
    static constexpr std::uint8_t PARTNER = 2;  // its partner does

    GasMatches();
    ~GasMatches();
    GasMatches(const GasMatches&) noexcept;
    GasMatches& operator=(const GasMatches&) noexcept;

    // The match of `gas` to the records of `db`, the database this belongs to.
    const Match& of(const TransportDb& db, const species::Species& gas) const;
    // The first interaction record, in file order, of two gases in either order; nothing when none.
    static const TransRecord* pair(const Match& left, const Match& right);

private:
    struct Table;
    mutable std::shared_mutex mutex_;
    mutable std::unique_ptr<Table> table_;
};

struct TransportDb {
    std::vector<TransRecord> records;  // file order
    GasMatches matches;                // made by of_state as it meets each gas

    // The first single-gas record whose name equals `name`, both trimmed and with a-z upper-cased,
    // so "cl2" finds CL2; nothing when there is none. Never a record of a pair.
    const TransRecord* pure(std::string_view name) const;
};

// The transport properties of the gas of one state: the gases only, with the reactions frozen.
struct Transport {
    double viscosity_mp = 0.0;     // millipoise
    double conductivity_mw = 0.0;  // mW/(cm K), without the heat that shifting reactions carry
    double prandtl = 0.0;          // 0 when the conductivity is not positive
    double cp_gas_j_kg_k = 0.0;
    double gas_mol_weight = 0.0;         // g/mol
    double gas_mass_g = 0.0;             // for the whole recipe
    double coverage = 0.0;               // mole fraction of the gas whose viscosity is tabulated
    std::vector<std::string> estimated;  // gases whose viscosity was estimated, largest amount first, at most 5
    bool extrapolated = false;           // some fit was used outside its temperature range

    friend bool operator==(const Transport&, const Transport&) = default;
};

// The JSON object of a Transport, keys in field order: the text written straight, or the value read
// back from it.
void write_json(json::Writer& out, const Transport& transport);
using json::to_json;

// The database record of a gas: the single-gas record of the same name, or one whose name differs
// only in letter case when it names a species of the same formula and charge (CL2 for Cl2, but not
// CO for cobalt Co). Nothing when there is none.
const TransRecord* record_for(const TransportDb& db, const species::Species& gas);

// True when `record_name`, a name as the database writes it, names `gas`: the same text, or the
// same text in other letter case with the same formula and charge.
bool names_species(std::string_view record_name, const species::Species& gas);

// Mixture viscosity, conductivity, heat capacity and Prandtl number of the gas of `state` (its
// temperature, composition and gas heat capacity), among the `species` admitted to its solve. Gases
// without database fits are estimated from molecular weight, temperature and heat capacity; gases
// the species list lacks, the electron and condensed species are left out. Nothing when the state
// allows no result (temperature not above 0, no gas to count).
std::optional<Transport> of_state(std::span<const species::Species* const> species,
                                  const performance::StateResult& state, const TransportDb& db,
                                  bool use_legacy_weights);

}  // namespace tavix_core::transport

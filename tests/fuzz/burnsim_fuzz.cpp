// BurnSim 4's propellant list as `burnsim_add` reads it: the scanner, and the merge of a propellant into
// it. A merge that succeeds must give a list the scanner reads, with the propellant's entry in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/siblings/burnsim.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace burnsim = ombrel_lib::burnsim;
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    (void)burnsim::propellants(list);
    static const burnsim::Propellant propellant{"Blue & <gold>", 2990.5, 0.0665, 0.319,
                                                0.0667,          1.1368, 35.41,  "From Ombrel.\nTwo lines."};
    const auto merged = burnsim::merge(list, propellant);
    if (merged) {
        const auto entries = burnsim::propellants(merged->text);
        if (!entries) std::abort();
        bool named = false;
        for (const auto& entry : *entries) named = named || burnsim::same_name(entry.name, propellant.name);
        if (!named) std::abort();
    }
    return 0;
}

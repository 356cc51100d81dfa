// openMotor's files as the program reads them: the propellant library (its names, and the merge of a
// propellant into it, which checks its own result) and a motor file read for one firing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/siblings/openmotor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace openmotor = ombrel_lib::openmotor;
    if (size == 0) return 0;
    // The first byte picks the reader, so one corpus serves both.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        (void)openmotor::names(text);
        static const openmotor::Propellant propellant{"Tom's Mix", 1.841, 0.0665, 0.319, 1.1361, 1520, 39.9, 0, 1500};
        (void)openmotor::merge(text, propellant);
    } else {
        (void)openmotor::firing(text);
    }
    return 0;
}

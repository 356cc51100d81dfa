#pragma once

// Minimum and maximum in which a NaN operand is ignored (as std::fmin and std::fmax), written out so
// that the compiler keeps them inline in the solver's hot loops.
namespace tavix_core {

inline double max_ignoring_nan(double a, double b) {
    return (a >= b || b != b) ? a : b;
}
inline double min_ignoring_nan(double a, double b) {
    return (a <= b || b != b) ? a : b;
}

}  // namespace tavix_core

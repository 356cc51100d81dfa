#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include "tavix_core/constants.hpp"

// Heat capacity, enthalpy and entropy of one species from its polynomial fits, in calories:
// cal/(mol K) for cp and s, cal/mol for h (absolute, heat of formation included).
namespace tavix_core::thermo {

inline constexpr double R = constants::R;  // cal/(mol K)

// Below this temperature a Legacy fit is continued with constant heat capacity.
inline constexpr double LEGACY_FLOOR_K = 298.16;

struct ThermoValues {
    double cp;
    double h;
    double s;
};

// Powers and logarithms of one temperature, worked out once for every species evaluated at it.
struct TemperatureTerms {
    explicit TemperatureTerms(double t);

    double t, t2, t3, t4, log_t;
    double tau, tau2, tau3, tau4, log_tau;  // tau = T/1000, for Legacy fits
};

// The fit of one temperature interval, in one of two forms:
// - Cea: a1..a7, b1, b2 of the NASA 9-coefficient form (cp/R a polynomial in T, exponents -2..4);
// - Legacy: A..G of a Shomate-form polynomial in tau = T/1000, in calories (the last two unused).
struct ThermoFit {
    enum class Form { Cea, Legacy };

    Form form = Form::Cea;
    std::array<double, 9> coefficients{};

    static ThermoFit cea(const std::array<double, 9>& a) { return {Form::Cea, a}; }
    static ThermoFit legacy(const std::array<double, 7>& c) {
        return {Form::Legacy, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], 0.0, 0.0}};
    }

    ThermoValues eval(double t) const { return eval(TemperatureTerms(t)); }
    ThermoValues eval(const TemperatureTerms& terms) const;
};

struct Interval {
    ThermoFit fit;
    double t_low;   // K
    double t_high;  // K
};

struct ThermoPoint {
    double cp;
    double h;
    double s;  // standard entropy; the solver applies the pressure term itself
    bool in_range;
};

// An open temperature range in which a species' values are those of one interval's fit alone (no
// blend, no continuation), with that fit.
struct PlainSpan {
    const ThermoFit* fit = nullptr;
    double low = 0.0;   // K, exclusive
    double high = 0.0;  // K, exclusive
};

struct SpeciesThermo {
    std::vector<Interval> intervals;  // ascending in temperature, never empty once read

    // Chooses the interval holding t, blends within 10 K of a joint between adjoining intervals,
    // and continues beyond the data with constant heat capacity (a Legacy fit: its polynomial above
    // 298.16 K). An empty list is a program fault.
    ThermoPoint eval(double t) const { return eval(TemperatureTerms(t)); }
    ThermoPoint eval(const TemperatureTerms& terms) const;

    // The same, for one temperature after another: `span` keeps the range in which the last
    // temperature's fit serves alone (no blend, no continuation), and a temperature within it is
    // worked out from that fit without choosing again.
    ThermoPoint eval(const TemperatureTerms& terms, PlainSpan& span) const;

private:
    ThermoPoint eval_chosen(const TemperatureTerms& terms, std::size_t chosen) const;
};

}  // namespace tavix_core::thermo

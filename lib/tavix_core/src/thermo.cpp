#include "tavix_core/thermo.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tavix_core/fault.hpp"

namespace tavix_core::thermo {

TemperatureTerms::TemperatureTerms(double temperature) : t(temperature) {
    t2 = t * t;
    t3 = t2 * t;
    t4 = t3 * t;
    log_t = std::log(t);
    tau = t / 1000.0;
    tau2 = tau * tau;
    tau3 = tau2 * tau;
    tau4 = tau3 * tau;
    log_tau = std::log(tau);
}

ThermoValues ThermoFit::eval(const TemperatureTerms& terms) const {
    const auto& c = coefficients;
    if (form == Form::Cea) {
        const double t = terms.t;
        const double t2 = terms.t2;
        const double t3 = terms.t3;
        const double t4 = terms.t4;
        const double log_t = terms.log_t;
        const double cp = R * (c[0] / t2 + c[1] / t + c[2] + c[3] * t + c[4] * t2 + c[5] * t3 + c[6] * t4);
        const double h = R * t *
                         (-c[0] / t2 + c[1] * log_t / t + c[2] + c[3] * t / 2 + c[4] * t2 / 3 + c[5] * t3 / 4 +
                          c[6] * t4 / 5 + c[7] / t);
        const double s = R * (-c[0] / (2 * t2) - c[1] / t + c[2] * log_t + c[3] * t + c[4] * t2 / 2 +
                              c[5] * t3 / 3 + c[6] * t4 / 4 + c[8]);
        return {cp, h, s};
    }
    const double tau = terms.tau;
    const double tau2 = terms.tau2;
    const double tau3 = terms.tau3;
    const double tau4 = terms.tau4;
    const double cp = c[0] + c[1] * tau + c[2] * tau2 + c[3] * tau3 + c[4] / tau2;
    const double h = 1000.0 * (c[0] * tau + c[1] * tau2 / 2 + c[2] * tau3 / 3 + c[3] * tau4 / 4 - c[4] / tau + c[5]);
    const double s = c[0] * terms.log_tau + c[1] * tau + c[2] * tau2 / 2 + c[3] * tau3 / 3 - c[4] / (2 * tau2) + c[6];
    return {cp, h, s};
}

namespace {

constexpr double JOINT_GAP_K = 1.0;     // bounds this close make a joint
constexpr double BLEND_HALF_K = 10.0;   // blend over tj - 10 .. tj + 10

bool adjoin(const Interval& lower, const Interval& upper) {
    return std::abs(lower.t_high - upper.t_low) <= JOINT_GAP_K;
}

bool contains(const std::vector<Interval>& intervals, std::size_t index, double t) {
    const Interval& interval = intervals[index];
    return index == 0 ? (interval.t_low <= t && t <= interval.t_high)
                      : (interval.t_low < t && t <= interval.t_high);
}

ThermoValues blend(const Interval& lower, const Interval& upper, const TemperatureTerms& terms) {
    const double joint = lower.t_high;
    const double w = (terms.t - (joint - BLEND_HALF_K)) / (2 * BLEND_HALF_K);
    const ThermoValues below = lower.fit.eval(terms);
    const ThermoValues above = upper.fit.eval(terms);
    return {w * above.cp + (1 - w) * below.cp, w * above.h + (1 - w) * below.h, w * above.s + (1 - w) * below.s};
}

bool near_joint(const Interval& lower, double t) {
    return lower.t_high - BLEND_HALF_K <= t && t <= lower.t_high + BLEND_HALF_K;
}

std::size_t choose(const std::vector<Interval>& intervals, double t) {
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        if (contains(intervals, i, t)) return i;
    }
    return intervals.size();
}

// The open range around t within which t's values are interval `chosen`'s fit alone: above every
// earlier interval (the first that holds t is chosen), clear of the blends at the joints, above a
// Legacy fit's floor. Empty where t itself is not within such a range.
PlainSpan plain_span(const std::vector<Interval>& intervals, std::size_t chosen, double t) {
    if (chosen >= intervals.size()) return {};
    const Interval& interval = intervals[chosen];
    double low = interval.t_low;
    double high = interval.t_high;
    for (std::size_t i = 0; i < chosen; ++i) low = std::max(low, intervals[i].t_high);
    if (chosen > 0 && adjoin(intervals[chosen - 1], interval))
        low = std::max(low, intervals[chosen - 1].t_high + BLEND_HALF_K);
    if (chosen + 1 < intervals.size() && adjoin(interval, intervals[chosen + 1]))
        high = std::min(high, interval.t_high - BLEND_HALF_K);
    if (interval.fit.form == ThermoFit::Form::Legacy) low = std::max(low, LEGACY_FLOOR_K);
    if (!(low < t && t < high)) return {};
    return {&interval.fit, low, high};
}

ThermoPoint plain(const PlainSpan& span, const TemperatureTerms& terms) {
    const ThermoValues values = span.fit->eval(terms);
    return {values.cp, values.h, values.s, !(values.cp < 0)};
}

}  // namespace

ThermoPoint SpeciesThermo::eval(const TemperatureTerms& terms) const {
    if (intervals.empty()) throw ProgramFault("species with no thermo intervals");
    return eval_chosen(terms, choose(intervals, terms.t));
}

ThermoPoint SpeciesThermo::eval(const TemperatureTerms& terms, PlainSpan& span) const {
    const double t = terms.t;
    if (!(span.low < t && t < span.high)) {
        if (intervals.empty()) throw ProgramFault("species with no thermo intervals");
        const std::size_t chosen = choose(intervals, t);
        span = plain_span(intervals, chosen, t);
        if (!span.fit) return eval_chosen(terms, chosen);
    }
    return plain(span, terms);
}

ThermoPoint SpeciesThermo::eval_chosen(const TemperatureTerms& terms, std::size_t chosen) const {
    const double t = terms.t;

    ThermoValues values{};
    bool in_range = true;
    if (chosen < intervals.size()) {
        const Interval& interval = intervals[chosen];
        const bool lower_joint = chosen > 0 && adjoin(intervals[chosen - 1], interval) &&
                                 near_joint(intervals[chosen - 1], t);
        const bool upper_joint = chosen + 1 < intervals.size() && adjoin(interval, intervals[chosen + 1]) &&
                                 near_joint(interval, t);
        if (lower_joint) {
            values = blend(intervals[chosen - 1], interval, terms);
        } else if (upper_joint) {
            values = blend(interval, intervals[chosen + 1], terms);
        } else {
            values = interval.fit.eval(terms);
        }
    } else {
        in_range = false;
        chosen = (t <= LEGACY_FLOOR_K || t < intervals.front().t_low) ? 0 : intervals.size() - 1;
        const Interval& interval = intervals[chosen];
        if (interval.fit.form == ThermoFit::Form::Cea) {
            const double bound = t < interval.t_low ? interval.t_low : interval.t_high;
            const ThermoValues at_bound = interval.fit.eval(bound);
            values = {at_bound.cp, at_bound.h + at_bound.cp * (t - bound), at_bound.s + at_bound.cp * std::log(t / bound)};
            if (values.cp < 0) in_range = false;
            return {values.cp, values.h, values.s, in_range};
        }
        values = interval.fit.eval(terms);
    }

    if (intervals[chosen].fit.form == ThermoFit::Form::Legacy && t < LEGACY_FLOOR_K) {
        const ThermoValues floor = intervals[chosen].fit.eval(LEGACY_FLOOR_K);
        values = {floor.cp, floor.h - floor.cp * (LEGACY_FLOOR_K - t), floor.s - floor.cp * std::log(LEGACY_FLOOR_K / t)};
    }
    if (values.cp < 0) in_range = false;
    return {values.cp, values.h, values.s, in_range};
}

}  // namespace tavix_core::thermo

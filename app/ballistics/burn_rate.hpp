#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/platform/dispatcher.hpp"
#include "tavix_core/burnrate.hpp"
#include "tavix_core/result.hpp"
#include "tavix_eb/fit.hpp"

// Burn-rate laws from the user's firings (in/s at psi) and from measured points (SI), and the readers
// of the records the page sends for them.
namespace ombrel_lib {

// Firings, each as {"pressure_psi", "rate_in_s"} or [pressure, rate].
Result<std::vector<tavix_core::burnrate::BurnTest>> read_burn_tests(const json::Value& value);

// A law as the page sends it back: all six keys (others, such as the page's own, are passed over) or a
// six-element array; `fitted` may be empty.
Result<tavix_core::burnrate::BurnFit> read_burn_fit(const json::Value& value);
// The same, with null for no law.
Result<std::optional<tavix_core::burnrate::BurnFit>> read_optional_burn_fit(const json::Value& value);

// The least-squares line through ln r against ln P over the firings whose pressure and rate are finite
// and above zero; every firing given, used or not, gets its `fitted` rate. The error text for the user
// when fewer than two firings are usable or their pressures cannot give an exponent.
tavix_core::Result<tavix_core::burnrate::BurnFit> fit_burn_rate(std::span<const tavix_core::burnrate::BurnTest> tests);

// Points, each as {"p_pa", "r_m_s", "test"}; `test` may be absent but not null.
Result<std::vector<tavix_eb::fit::Point>> read_points(const json::Value& value);

}  // namespace ombrel_lib

#include "tavix_core/burnrate.hpp"

namespace tavix_core::burnrate {

void to_json(json::Value& value, const BurnFit& fit) {
    json::Value fitted = json::Value::array();
    for (const double rate : fit.fitted) fitted.push_back(json::number(rate));
    value = json::Value::object();
    value["a"] = json::number(fit.a);
    value["n"] = json::number(fit.n);
    value["a_si"] = json::number(fit.a_si);
    value["r_squared"] = json::number(fit.r_squared);
    value["fitted"] = std::move(fitted);
    value["tests_used"] = fit.tests_used;
}

}  // namespace tavix_core::burnrate

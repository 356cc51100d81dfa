#include "tavix_core/balance.hpp"

namespace tavix_core::balance {

json::Value to_json(const Balance& balance) {
    json::Value value = json::Value::object();
    value["oxygen_balance_pct"] = json::number(balance.oxygen_balance_pct);
    value["equivalence_ratio"] =
        balance.equivalence_ratio ? json::number(*balance.equivalence_ratio) : json::Value(nullptr);
    value["unknown"] = balance.unknown;
    return value;
}

}  // namespace tavix_core::balance

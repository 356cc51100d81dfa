#include "tavix_core/burnrate.hpp"

namespace tavix_core::burnrate {

void to_json(json::Value& value, const BurnFit& fit) {
    value = json::to_value(fit);
}

}  // namespace tavix_core::burnrate

#pragma once
#include "tavix_core/json.hpp"
#include "tavix_core/record.hpp"
#include "tavix_eb/fields.hpp"
#include "tavix_eb/readiness.hpp"

// The readiness of one erosive-burning method, as the page asks for it: everything the rules need comes
// in the request, and nothing is read from disk or kept between calls.
namespace ombrel_lib {

namespace json = tavix_core::json;

struct ReadinessRequest {
    json::Value method;  // the method's object as the method registry delivered it, every member kept
    tavix_eb::fields::FieldRegistry fields;
    tavix_eb::readiness::Document document;
    bool from_document = false;  // the answer says it came from a document rather than the live recipe
};

// An object by member name, or the array [method, fields, document, from_document].
tavix_core::Result<ReadinessRequest> read_readiness_request(const json::Node& node);

// All seventeen members but "value" when there is none, "allowed" when empty and "choice" when there is
// none; "provenance" and "estimator" as null when there is none.
json::Value to_json(const tavix_eb::readiness::Row& row);
// All twelve members.
json::Value to_json(const tavix_eb::readiness::Readiness& readiness);

// The method's specification evaluated against the request's registry and document.
tavix_eb::readiness::Readiness erosive_readiness(const ReadinessRequest& request);

}  // namespace ombrel_lib

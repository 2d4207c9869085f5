// The JSON value type of the settings store and the texts that explain why a value cannot be
// read (the "reason" of a rejection): the shared ones of core/json, named here for the store's
// code. Internal to the settings area and its tests.
#pragma once

#include "core/json/json.h"

namespace nuvra::settings::internal {

using json::Conversion;
using json::Json;
using json::reject;

using json::compact_json;
using json::describe_found;
using json::duplicate_field;
using json::invalid_length;
using json::invalid_type;
using json::invalid_value;
using json::json_f32;
using json::json_integer;
using json::missing_field;
using json::same_json;

}  // namespace nuvra::settings::internal

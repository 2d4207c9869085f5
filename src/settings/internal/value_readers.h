// Conversions of one JSON value into the kinds that settings hold, each giving the value or the
// reason for refusing it in the wording of a rejection message: the shared ones of core/json.
#pragma once

#include "core/json/json.h"
#include "settings/internal/json.h"

namespace nuvra::settings::internal {

using json::as_bool;
using json::as_enum;
using json::as_f32;
using json::as_integer;
using json::as_string;
using json::as_string_list;
using json::enum_id;
using json::EnumAlias;
using json::EnumTable;
using json::read_enum_member;
using json::unknown_variant;

}  // namespace nuvra::settings::internal

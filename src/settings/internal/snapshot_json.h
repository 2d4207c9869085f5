// A snapshot to and from its JSON object and the normalisation after reading. Internal to the
// settings area and its tests.
#pragma once

#include <vector>

#include "settings/internal/fields.h"
#include "settings/internal/json.h"
#include "settings/settings.h"

namespace nuvra::settings::internal {

// Builds a snapshot from `object` key by key over the defaults, logging each value it refuses,
// then normalises it. Keys it does not read are dropped. Never fails.
SettingsSnapshot settings_from_json(Json object);

// Prunes members after every key has been read (each number key's codec has already applied its
// range and step): repeated profiles, dangling assignments, empty device entries, blank list
// entries and unusable servers, in a fixed order of steps.
void normalise_settings(SettingsSnapshot& settings);

// The object that the writer saves for `settings`: every member under its key (unset optional
// members left out or null as their kind says), numbers rounded to their keys' steps, image profiles
// thinned to their differences from the default picture settings. Fails as Serialize when a
// member cannot be written.
SettingsResult<Json> settings_to_json_object(const SettingsSnapshot& settings);

// The limits of every top-level number key that has some (range or written step), as the keys'
// codecs state them, in member order.
std::vector<FieldLimits> field_limits();

}  // namespace nuvra::settings::internal

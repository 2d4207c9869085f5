// A snapshot to and from its JSON object, the normalisation after reading and the rounding before
// writing. Internal to the settings area and its tests.
#pragma once

#include <span>
#include <string_view>

#include "settings/internal/json.h"
#include "settings/settings.h"

namespace nuvra::settings::internal {

// Builds a snapshot from `object` key by key over the defaults, logging each value it refuses,
// then normalises it. Keys it does not read are dropped. Never fails.
SettingsSnapshot settings_from_json(Json object);

// Clamps, rounds and prunes members after every key has been read, in a fixed order of steps.
void normalise_settings(SettingsSnapshot& settings);

// The object that the writer saves for `settings`: every member under its key (unset optional
// members left out or null as their kind says), numbers rounded to their steps, image profiles
// thinned to their differences from the default picture settings. Fails as Serialize when a
// member cannot be written.
SettingsResult<Json> settings_to_json_object(const SettingsSnapshot& settings);

// A key whose number is written rounded to a whole multiple of `step`.
struct RoundingStep {
    std::string_view key;
    double step;
};
std::span<const RoundingStep> rounding_steps();

// Rounds the numbers of `object`'s own keys that rounding_steps() lists (nested objects are not
// entered): v becomes round(v / step) / round(1 / step), halves away from zero, as a double.
// A result that would not be finite leaves the value alone.
void round_settings_numbers(Json& object);

}  // namespace nuvra::settings::internal

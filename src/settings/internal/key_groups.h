// The key groups of SettingsSnapshot: each reads its keys out of the settings object (with its
// older keys) and writes them into a new one. Called in member order by snapshot_json.cpp.
#pragma once

#include "settings/internal/fields.h"
#include "settings/snapshot.h"

namespace nuvra::settings::internal {

void read_display(FieldReader& fields, DisplaySettings& display);
void write_display(FieldWriter& fields, const DisplaySettings& display);

// Ambient, visualizer and depth keys, with the Test Lab's keys read right after
// `experimental_unlocked`.
void read_ambient_and_depth(FieldReader& fields, SettingsSnapshot& settings);
void write_ambient_and_depth(FieldWriter& fields, const SettingsSnapshot& settings);

// The picture settings' keys in `fields`' object: the snapshot's own copy or one image profile.
void read_image_settings(FieldReader& fields, ImageSettings& image);
void write_image_settings(FieldWriter& fields, const ImageSettings& image);

}  // namespace nuvra::settings::internal

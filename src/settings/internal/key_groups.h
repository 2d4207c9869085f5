// The key groups of SettingsSnapshot: each reads its keys out of the settings object (with its
// older keys) and writes them into a new one. snapshot_json.cpp lists them in member order.
#pragma once

#include "settings/internal/fields.h"
#include "settings/snapshot.h"

namespace nuvra::settings::internal {

void read_display(FieldReader& fields, SettingsSnapshot& settings);
void write_display(FieldWriter& fields, const SettingsSnapshot& settings);

void read_headset(FieldReader& fields, SettingsSnapshot& settings);
void write_headset(FieldWriter& fields, const SettingsSnapshot& settings);

void read_input(FieldReader& fields, SettingsSnapshot& settings);
void write_input(FieldWriter& fields, const SettingsSnapshot& settings);

// Ambient, visualizer and depth keys, with the Test Lab's keys read right after
// `experimental_unlocked`.
void read_ambient_and_depth(FieldReader& fields, SettingsSnapshot& settings);
void write_ambient_and_depth(FieldWriter& fields, const SettingsSnapshot& settings);

void read_layout(FieldReader& fields, SettingsSnapshot& settings);
void write_layout(FieldWriter& fields, const SettingsSnapshot& settings);

// The control bar's arrangement; an entry that cannot be read is dropped with a warning.
Conversion<ControlLayout> read_control_layout(const Json& value);
Json write_control_layout(const ControlLayout& layout);

void read_browser(FieldReader& fields, SettingsSnapshot& settings);
void write_browser(FieldWriter& fields, const SettingsSnapshot& settings);

// Media servers, the default convergence, then the snapshot's picture settings, then the image
// profiles, screen assignments, playlist and slideshow keys.
void read_library_and_image(FieldReader& fields, SettingsSnapshot& settings);
void write_library_and_image(FieldWriter& fields, const SettingsSnapshot& settings);

// The picture settings' keys in `fields`' object: the snapshot's own copy or one image profile.
void read_image_settings(FieldReader& fields, ImageSettings& image);
void write_image_settings(FieldWriter& fields, const ImageSettings& image);

// Languages, window, subtitles and audio.
void read_interface(FieldReader& fields, SettingsSnapshot& settings);
void write_interface(FieldWriter& fields, const SettingsSnapshot& settings);

void read_capture_and_export(FieldReader& fields, SettingsSnapshot& settings);
void write_capture_and_export(FieldWriter& fields, const SettingsSnapshot& settings);

}  // namespace nuvra::settings::internal

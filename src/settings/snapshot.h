// SettingsSnapshot: every user setting as one plain value, copied and compared as a whole.
// Members are grouped by concern; each member is named after its key in settings.json.
// A value-initialised snapshot holds every default.
#pragma once

#include "settings/depth_settings.h"
#include "settings/display_settings.h"
#include "settings/image_settings.h"

namespace nuvra::settings {

struct SettingsSnapshot {
    DisplaySettings display;   // output modes, eye swap, flips, Leia and scene view
    AmbientSettings ambient;   // around the picture, transparency backdrop, visualizer
    DepthSettings depth;       // depth models, shaping, Test Lab unlock, per-file storage
    TestLabSettings test_lab;  // keys at the top level, beside the depth keys
    ImageSettings image;       // the "Standard" picture settings; keys at the top level
    bool operator==(const SettingsSnapshot&) const = default;
};

}  // namespace nuvra::settings

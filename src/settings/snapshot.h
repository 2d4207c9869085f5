// SettingsSnapshot: every user setting as one plain value, copied and compared as a whole.
// Members are grouped by concern; each member is named after its key in settings.json.
// A value-initialised snapshot holds every default.
#pragma once

#include "settings/audio_settings.h"
#include "settings/browser_settings.h"
#include "settings/capture_settings.h"
#include "settings/depth_settings.h"
#include "settings/display_settings.h"
#include "settings/export_settings.h"
#include "settings/headset_settings.h"
#include "settings/image_settings.h"
#include "settings/input_settings.h"
#include "settings/interface_settings.h"
#include "settings/layout_settings.h"
#include "settings/library_settings.h"

namespace nuvra::settings {

struct SettingsSnapshot {
    DisplaySettings display;       // output modes, eye swap, flips, Leia and scene view
    HeadsetSettings headset;       // OpenXR output, render-resolution and upscale limits
    InputSettings input;           // system-wide hotkeys, pointer size and colour
    AmbientSettings ambient;       // around the picture, transparency backdrop, visualizer
    DepthSettings depth;           // depth models, shaping, Test Lab unlock, per-file storage
    TestLabSettings test_lab;      // keys at the top level, beside the depth keys
    LayoutSettings layout;         // editor choices, side panels, control-bar arrangement
    BrowserSettings browser;       // save folders, file dialog, file browser memory
    LibrarySettings library;       // media servers, image profiles, playlists, slideshow
    ImageSettings image;           // the "Standard" picture settings; keys at the top level
    InterfaceSettings interface;   // second launches, languages, main window placement
    SubtitleSettings subtitles;
    AudioSettings audio;
    CaptureSettings capture;       // capture devices, depth pacing, streams, graphics adapter
    ExportSettings video_export;   // last choices of the video export dialog
    bool operator==(const SettingsSnapshot&) const = default;
};

}  // namespace nuvra::settings

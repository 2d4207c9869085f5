// The display outputs as X11's RandR extension describes them: connector name, position and
// mode, the monitor's EDID and preferred mode, and the primary flag. Any thread (each call uses
// a display connection of its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/displays.h"

namespace nuvra::platform::window {

struct OutputFacts {
    std::string name;                  // the connector, e.g. "HDMI-1"
    Rect bounds;                       // where its picture lies on the desktop
    std::optional<DisplayMode> mode;   // the current mode; absent when the output is off
    std::optional<DisplayMode> preferred;
    std::vector<std::uint8_t> edid;    // empty when the monitor gives none
    std::string provider;              // the graphics device driving it, when RandR names one
    bool primary = false;
};

// Every connected output with a picture; empty when the display system is not X11 or has no
// RandR 1.3.
std::vector<OutputFacts> list_output_facts();

// What an EDID block says about its monitor.
struct EdidFacts {
    std::optional<std::string> manufacturer;  // three capitals
    std::optional<std::uint16_t> product_code;
    std::uint32_t serial = 0;
    std::optional<std::string> monitor_name;  // the display-name descriptor
};
// Reads the 128-byte base block; nothing for a block without the EDID header.
std::optional<EdidFacts> read_edid(const std::vector<std::uint8_t>& edid);

// What an EDID says about the monitor's colour: its primaries and white point (CIE xy), the
// bits per colour of a digital input (EDID 1.4), and from a CTA-861 extension's HDR static
// metadata whether it takes SMPTE ST 2084 signals and its luminance figures (cd/m2).
struct Chromaticity {
    float x = 0, y = 0;
    bool operator==(const Chromaticity&) const = default;
};
struct EdidColour {
    Chromaticity red, green, blue, white;
    std::optional<std::uint8_t> bits_per_colour;
    bool takes_st2084 = false;
    std::optional<float> max_luminance, max_frame_average_luminance, min_luminance;
};
// Nothing for a block without the EDID header; extension blocks that do not fit are skipped.
std::optional<EdidColour> read_edid_colour(const std::vector<std::uint8_t>& edid);

// The EDID of the monitor on the DRM connector whose name ends in `output_name` ("card0-HDMI-A-1"
// for "HDMI-A-1"), else of the only connected connector that has one, under `drm_root`
// (/sys/class/drm); empty when none can be read.
std::vector<std::uint8_t> read_drm_edid(const std::string& output_name, const std::string& drm_root = "/sys/class/drm");

}  // namespace nuvra::platform::window

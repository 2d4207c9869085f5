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

}  // namespace nuvra::platform::window

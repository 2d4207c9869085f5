// The display outputs as the rest of the program sees them: one OutputDescription per attached
// display, with its connector, its monitor's identity and modes, and whether it is the primary
// display or the one that shows the window. The token identifies a monitor across restarts
// (the setting `fullscreen_monitor` keeps it). Any thread; every call enumerates afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/displays.h"
#include "platform/window/outputs.h"

namespace nuvra::native::display {

struct OutputDescription {
    std::string gdi_device_name;               // the output's system name ("HDMI-1")
    std::optional<std::string> friendly_name;  // the monitor's own name
    std::optional<std::string> adapter_name;   // the graphics device driving it
    // "<output>#<maker><product, 4 hex digits>#<serial, 8 hex digits>" when the monitor has an
    // EDID, else the output's name alone.
    std::optional<std::string> token;
    bool has_mode = false;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0, refresh_hz = 0;
    std::optional<std::uint32_t> stereo_modes;  // never known on this platform
    std::string connector;
    std::uint32_t preferred_width = 0, preferred_height = 0;
    std::optional<std::uint16_t> product_code;
    std::optional<std::string> manufacturer;
    std::uint32_t preferred_refresh_hz = 0;
    bool primary = false;
    bool current = false;  // shows the window
    bool operator==(const OutputDescription&) const = default;
};

// The connection kind of an output, from its name: "HDMI", "DisplayPort", "DisplayPort
// (embedded)", "DVI", "VGA", "LVDS", "Indirect (virtual)"; "unknown" otherwise.
std::string connector_name(std::string_view output_name);

// The descriptions from the outputs' facts; the one whose bounds hold most of `window_display`
// is `current`. Without outputs (no RandR), one entry per display with connector "unknown"
// and no token.
std::vector<OutputDescription> describe_outputs_from(const std::vector<platform::window::OutputFacts>& outputs,
                                                     const std::vector<platform::window::DisplayInfo>& displays,
                                                     const std::optional<platform::window::Rect>& window_display);

// The outputs of this desktop now.
std::vector<OutputDescription> describe_outputs(const std::vector<platform::window::DisplayInfo>& displays,
                                                const std::optional<platform::window::Rect>& window_display);

// The monitor's hardware id in a name: the segment after its first "#" up to the second "#" or
// the end, when that is three ASCII letters and four hexadecimal digits ("GSM5B08").
std::optional<std::string_view> display_hardware_id(std::string_view name);

// The output named by `wanted`: the first whose token equals it (ASCII case ignored); failing
// that, the one whose token carries the same hardware id, unless two do. An empty name or list
// matches nothing.
std::optional<std::size_t> find_display(std::string_view wanted, const std::vector<OutputDescription>& outputs);

}  // namespace nuvra::native::display

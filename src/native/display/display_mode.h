// Display modes of the X11 outputs through RandR: the modes an output lists, its current mode, a
// mode change and the way back, and a custom mode added for a timing the output does not list.
// Plain functions without state of their own; any thread (each call opens its own connection to
// the X server). Where RandR is missing (Wayland, no X server) every call reports that and
// changes nothing. Log target `nuvra::native::display::display_mode`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace nuvra::native::display {

// A mode to set: 0 as the refresh leaves the rate to the driver (the first listed mode of that size).
struct DisplayModeRequest {
    std::uint32_t width = 0, height = 0, refresh_hz = 0;
    bool operator==(const DisplayModeRequest&) const = default;
};

// One mode with its refresh rate in millihertz.
struct CandidateMode {
    std::uint32_t width = 0, height = 0, refresh_mhz = 0;
    bool operator==(const CandidateMode&) const = default;
};

// What RandR says about one output now.
struct OutputModes {
    std::string output;                    // the connector, e.g. "HDMI-1"
    std::optional<CandidateMode> current;  // absent when the output shows no picture
    std::int32_t x = 0, y = 0;             // where the output's picture lies on the desktop
    std::vector<CandidateMode> modes;      // every mode the output lists, in its order
    bool has_edid = false;                 // the monitor identified itself
};

// A custom timing for a mode the output does not list (the CEA-861 frame-packing timings).
struct CustomTiming {
    std::uint32_t width, height, refresh_mhz;
    std::uint32_t pixel_clock_10khz;
    std::uint32_t h_front_porch, h_sync, h_total;
    std::uint32_t v_front_porch, v_sync, v_total;
};

// "{w}x{h}@{hz}Hz" and "{w}x{h}@{mhz} mHz", the mode texts of every message about modes.
std::string mode_text_hz(std::uint32_t width, std::uint32_t height, std::uint32_t refresh_hz);
std::string mode_text_mhz(std::uint32_t width, std::uint32_t height, std::uint32_t refresh_mhz);

// The output's modes; an error when the X server or its RandR cannot be reached or the output is
// not connected ("display modes: {output} is not a connected output").
Result<OutputModes> read_output_modes(std::string_view output);

// Sets the output to the first listed mode of that size and rate (the desktop grows when the mode
// does not fit it). True on success; a zero size is refused with the warning "display mode:
// refusing a zero-sized mode"; other failures log a warning naming the output and the mode.
bool apply_display_mode(std::string_view output, const DisplayModeRequest& mode);

// Adds a mode with `timing` to the output (and to the server when it has none of that name).
// The error says why the server refused it.
Result<void> add_custom_mode(std::string_view output, const CustomTiming& timing);
// Takes the custom mode of `timing` off the output and out of the server; failures are logged.
void remove_custom_mode(std::string_view output, const CustomTiming& timing);

// The change between two readings of one output's mode: "{output} now runs {mode}, was {old
// mode}" (a missing mode reads "no picture"); none when nothing changed.
std::optional<std::string> mode_change_text(std::string_view output, const std::optional<CandidateMode>& before,
                                            const std::optional<CandidateMode>& after);

// After a display mode was handed back: the thread "display-mode-watch" reads the output's mode
// every 100 ms for 10 s and logs each change as "display mode read anew: {change}" with the
// fields `after_ms` and `phase`, to make late mode switches of the display visible in the log.
// A watch that cannot start is logged and skipped.
void start_display_mode_watch(std::string output);

}  // namespace nuvra::native::display

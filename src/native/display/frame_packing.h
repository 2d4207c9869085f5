// Frame packing: the HDMI transport frame that carries the left eye on top, a blank gap and the
// right eye below (1920x2205 for 1080p eyes, 1280x1470 for 720p), and putting a display into such
// a mode when the window goes fullscreen with the frame-packed output: a transport mode the
// output lists, else a custom mode with the CEA-861 timing tried on the output and taken back at
// once when the output does not come up in it. `revert_frame_packing` hands the display back.
// Window thread (the calls change the desktop); the choice functions are pure.
// Log target `nuvra::native::display::frame_packing`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "native/display/display_mode.h"

namespace nuvra::native::display {

struct TransportFrame {
    std::uint32_t eye_width, eye_height;  // one eye's picture
    std::uint32_t width, height;          // the whole transport frame
    std::uint32_t gap_lines;              // blank lines between the eyes
};

// The transport of an eye size (1920x1080, 1280x720), or of a transport size (1920x2205,
// 1280x1470); none for any other size.
std::optional<TransportFrame> transport_for_eye(std::uint32_t width, std::uint32_t height);
std::optional<TransportFrame> transport_for_frame(std::uint32_t width, std::uint32_t height);
// round(height x 24 / 49): 2205 -> 1080, 1470 -> 720.
std::uint32_t eye_height_of_transport(std::uint32_t transport_height);

// Among the candidates of a transport size with a refresh: with a media rate (millihertz) the
// one closest to it, ties to the taller frame and then the higher refresh; without one (0) the
// tallest frame with the highest refresh. None when no candidate qualifies.
std::optional<CandidateMode> choose_transport_mode(std::span<const CandidateMode> candidates, std::uint32_t media_rate_mhz);

// The CEA-861 frame-packing timings, and the one for a media rate: 59.94 Hz, 60 Hz, 23.976 Hz or
// 24 Hz by the closest rate (24 Hz without a rate), with 50 Hz only when strictly closer than all.
std::span<const CustomTiming> custom_timings();
const CustomTiming& choose_custom_timing(std::uint32_t media_rate_mhz);

// How the display was made to carry the transport frame (the shared window state keeps the code).
enum class FramePackingMethod : std::uint8_t {
    None = 0,
    OwnMode = 1,         // a transport mode the output lists (already set, or switched to)
    CustomMode = 2,      // a custom mode with the CEA-861 timing is running
    NotPossible = 3,     // no transport mode, and no custom mode can be tried, or the switch failed
    CustomRefused = 4,   // the server refused the custom mode
    CustomTakenBack = 6, // the output did not come up in the custom mode; taken back
    // The display shows Katanga's fullscreen as a frame-packed picture; a system dialog leaves
    // that fullscreen first. This display output never reports it: Katanga keeps the display's mode.
    KatangaFramePacked = 7,
};

// True for the methods after which the display carries the transport frame.
constexpr bool carries_transport(FramePackingMethod method) {
    return method == FramePackingMethod::OwnMode || method == FramePackingMethod::CustomMode;
}

struct FramePackingOutcome {
    FramePackingMethod method = FramePackingMethod::None;
    std::optional<CandidateMode> transport;       // the transport mode in force (methods 1, 2)
    std::optional<CandidateMode> previous;        // the mode to hand back (when the mode was changed)
    std::optional<CustomTiming> custom;           // the custom mode to take off again (method 2)
    std::string report;                           // why frame packing is not possible (methods 3, 4, 6)
};

// The operations on the display that frame packing needs; `x11_display_modes` is the real one.
class DisplayModes {
public:
    virtual ~DisplayModes() = default;
    virtual Result<OutputModes> read(std::string_view output) = 0;
    virtual bool apply(std::string_view output, const DisplayModeRequest& mode) = 0;
    virtual Result<void> add_custom(std::string_view output, const CustomTiming& timing) = 0;
    virtual void remove_custom(std::string_view output, const CustomTiming& timing) = 0;
    // After the mode was handed back: keeps an eye on the output for a while (log only).
    virtual void watch_after_handback(std::string_view) {}
};
DisplayModes& x11_display_modes();

// Puts `output` into a transport mode for media at `media_rate_mhz` (0: unknown). Never fails
// hard: every refusal is an outcome with its method and report, and logged.
FramePackingOutcome try_frame_packing(DisplayModes& modes, std::string_view output, std::uint32_t media_rate_mhz);

// Hands the display back after `try_frame_packing`: the previous mode, and the custom mode taken
// off. Nothing when the mode was not changed.
void revert_frame_packing(DisplayModes& modes, std::string_view output, const FramePackingOutcome& outcome);

}  // namespace nuvra::native::display

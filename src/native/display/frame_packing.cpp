#include "native/display/frame_packing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "logging/logging.h"

namespace nuvra::native::display {
namespace {

constexpr const char* kLogTarget = "nuvra::native::display::frame_packing";

constexpr std::array<TransportFrame, 2> kTransports{{
    {.eye_width = 1920, .eye_height = 1080, .width = 1920, .height = 2205, .gap_lines = 45},
    {.eye_width = 1280, .eye_height = 720, .width = 1280, .height = 1470, .gap_lines = 30},
}};

constexpr std::array<CustomTiming, 5> kTimings{{
    {1920, 2205, 24000, 14850, 638, 44, 2750, 4, 5, 2250},
    {1920, 2205, 23976, 14835, 638, 44, 2750, 4, 5, 2250},
    {1280, 1470, 60000, 14850, 110, 40, 1650, 5, 5, 1500},
    {1280, 1470, 59940, 14835, 110, 40, 1650, 5, 5, 1500},
    {1280, 1470, 50000, 14850, 440, 40, 1980, 5, 5, 1500},
}};

std::uint64_t distance(std::uint32_t a, std::uint32_t b) {
    return a > b ? a - b : b - a;
}

bool is_transport_size(const CandidateMode& mode) {
    return transport_for_frame(mode.width, mode.height).has_value() && mode.refresh_mhz != 0;
}

// Whether `a` is a better choice than `b` for the media rate.
bool better(const CandidateMode& a, const CandidateMode& b, std::uint32_t rate) {
    if (rate != 0) {
        const std::uint64_t da = distance(a.refresh_mhz, rate), db = distance(b.refresh_mhz, rate);
        if (da != db) return da < db;
    }
    if (a.height != b.height) return a.height > b.height;
    return a.refresh_mhz > b.refresh_mhz;
}

const CustomTiming& timing_of(std::uint32_t refresh_mhz) {
    for (const CustomTiming& timing : kTimings)
        if (timing.refresh_mhz == refresh_mhz) return timing;
    return kTimings[0];
}

FramePackingOutcome refused(FramePackingMethod method, std::string report) {
    return {.method = method, .report = std::move(report)};
}

// The custom-mode trial: add the mode, switch to it, read back; taken back when the output did
// not come up in it.
FramePackingOutcome try_custom_mode(DisplayModes& modes, std::string_view output, const OutputModes& facts,
                                    std::uint32_t media_rate_mhz) {
    const CustomTiming& timing = choose_custom_timing(media_rate_mhz);
    const std::string wanted = mode_text_mhz(timing.width, timing.height, timing.refresh_mhz);
    if (auto added = modes.add_custom(output, timing); !added) {
        NUVRA_LOG_WARN(kLogTarget, "frame packing: the custom mode {} was refused on {}: {}", wanted, output,
                       added.error().text());
        return refused(FramePackingMethod::CustomRefused, "the display's driver refused the custom mode " + wanted);
    }
    NUVRA_LOG_INFO(kLogTarget, "frame packing: trialling {} on display {}", wanted, output);
    const DisplayModeRequest request{timing.width, timing.height, (timing.refresh_mhz + 999) / 1000};
    const bool switched = modes.apply(output, request);
    const auto after = modes.read(output);
    const bool came_up = switched && after && after->current && after->current->width == timing.width &&
                         after->current->height == timing.height;
    if (!came_up) {
        const std::string came_up_as =
            after && after->current ? mode_text_hz(after->current->width, after->current->height, after->current->refresh_mhz / 1000)
                                    : std::string("unreadable");
        NUVRA_LOG_WARN_F(kLogTarget, ({{"display", std::string(output)}, {"wanted", wanted}, {"came_up_as", came_up_as}}),
                         "frame packing: the driver accepted the timing but the display did not switch to it; taking the trial back");
        if (switched && facts.current)
            modes.apply(output, {facts.current->width, facts.current->height, (facts.current->refresh_mhz + 500) / 1000});
        modes.remove_custom(output, timing);
        return refused(FramePackingMethod::CustomTakenBack, "the display did not switch to the custom mode " + wanted);
    }
    return {.method = FramePackingMethod::CustomMode,
            .transport = CandidateMode{timing.width, timing.height, timing.refresh_mhz},
            .previous = facts.current,
            .custom = timing};
}

}  // namespace

std::optional<TransportFrame> transport_for_eye(std::uint32_t width, std::uint32_t height) {
    for (const TransportFrame& frame : kTransports)
        if (frame.eye_width == width && frame.eye_height == height) return frame;
    return std::nullopt;
}

std::optional<TransportFrame> transport_for_frame(std::uint32_t width, std::uint32_t height) {
    for (const TransportFrame& frame : kTransports)
        if (frame.width == width && frame.height == height) return frame;
    return std::nullopt;
}

std::uint32_t eye_height_of_transport(std::uint32_t transport_height) {
    return static_cast<std::uint32_t>(std::lround(transport_height * 24.0 / 49.0));
}

std::optional<CandidateMode> choose_transport_mode(std::span<const CandidateMode> candidates, std::uint32_t media_rate_mhz) {
    std::optional<CandidateMode> best;
    for (const CandidateMode& mode : candidates)
        if (is_transport_size(mode) && (!best || better(mode, *best, media_rate_mhz))) best = mode;
    return best;
}

std::span<const CustomTiming> custom_timings() {
    return kTimings;
}

const CustomTiming& choose_custom_timing(std::uint32_t r) {
    if (r == 0) return timing_of(24000);
    const std::uint64_t d24 = distance(r, 24000), d23 = distance(r, 23976), d60 = distance(r, 60000),
                        d59 = distance(r, 59940), d50 = distance(r, 50000);
    std::uint32_t pick = 24000;
    if (d59 < std::min({d24, d23, d60})) pick = 59940;
    else if (d60 < std::min(d24, d23)) pick = 60000;
    else if (d23 < d24) pick = 23976;
    if (d50 < std::min({d24, d23, d60, d59})) pick = 50000;
    return timing_of(pick);
}

FramePackingOutcome try_frame_packing(DisplayModes& modes, std::string_view output, std::uint32_t media_rate_mhz) {
    auto facts = modes.read(output);
    if (!facts) {
        NUVRA_LOG_INFO(kLogTarget, "frame packing: {}; leaving the display alone", facts.error().text());
        return refused(FramePackingMethod::NotPossible, facts.error().text());
    }
    if (const auto chosen = choose_transport_mode(facts->modes, media_rate_mhz)) {
        const std::uint32_t hz = (chosen->refresh_mhz + 500) / 1000;
        const auto& now = facts->current;
        if (now && now->width == chosen->width && now->height == chosen->height && (now->refresh_mhz + 500) / 1000 == hz)
            return {.method = FramePackingMethod::OwnMode, .transport = *chosen};
        if (modes.apply(output, {chosen->width, chosen->height, hz}))
            return {.method = FramePackingMethod::OwnMode, .transport = *chosen, .previous = now};
        return refused(FramePackingMethod::NotPossible,
                       "the display did not switch to " + mode_text_mhz(chosen->width, chosen->height, chosen->refresh_mhz));
    }
    // A custom timing is only tried on a monitor that identified itself: without an EDID there
    // is no monitor behind the output that could take the signal (virtual and headless servers).
    if (facts->has_edid) return try_custom_mode(modes, output, *facts, media_rate_mhz);
    NUVRA_LOG_INFO_F(kLogTarget, ({{"display", std::string(output)}}),
                     "frame packing: the display offers no transport frame and its driver creates none, leaving its mode alone");
    return refused(FramePackingMethod::NotPossible, "the display offers no transport frame and its driver creates none");
}

void revert_frame_packing(DisplayModes& modes, std::string_view output, const FramePackingOutcome& outcome) {
    if (outcome.previous) {
        const CandidateMode& back = *outcome.previous;
        if (!modes.apply(output, {back.width, back.height, (back.refresh_mhz + 500) / 1000}))
            NUVRA_LOG_WARN(kLogTarget, "frame packing: {} could not be handed back to {}", output,
                           mode_text_mhz(back.width, back.height, back.refresh_mhz));
        else
            NUVRA_LOG_INFO(kLogTarget, "display mode handed back to {}", mode_text_hz(back.width, back.height, (back.refresh_mhz + 500) / 1000));
    }
    if (outcome.custom) modes.remove_custom(output, *outcome.custom);
    if (outcome.previous) modes.watch_after_handback(output);
}

}  // namespace nuvra::native::display

namespace nuvra::native::display {
namespace {

class X11DisplayModes final : public DisplayModes {
public:
    Result<OutputModes> read(std::string_view output) override { return read_output_modes(output); }
    bool apply(std::string_view output, const DisplayModeRequest& mode) override { return apply_display_mode(output, mode); }
    Result<void> add_custom(std::string_view output, const CustomTiming& timing) override {
        return add_custom_mode(output, timing);
    }
    void remove_custom(std::string_view output, const CustomTiming& timing) override { remove_custom_mode(output, timing); }
    void watch_after_handback(std::string_view output) override { start_display_mode_watch(std::string(output)); }
};

}  // namespace

DisplayModes& x11_display_modes() {
    static X11DisplayModes modes;  // stateless
    return modes;
}

}  // namespace nuvra::native::display

#include "native/shell/fullscreen.h"

#include <cmath>

#include "logging/logging.h"
#include "platform/window/window.h"

namespace nuvra::native::shell {
namespace pw = platform::window;

namespace {

constexpr const char* kLogTarget = "nuvra::native::shell::fullscreen";
constexpr std::size_t kMaxDeviceNameUnits = 31;

bool wants_leia_variant(const SharedWindowState* state) {
    return state && (state->calibration.calibration_active || state->output.fullscreen_output_mode == OutputMode::LeiaSr);
}

std::optional<std::string> token_of(SharedWindowState& state) { return state.output.fullscreen_monitor.get(); }

// The number of UTF-16 units of a UTF-8 text.
std::size_t utf16_length(const std::string& text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

FullscreenTarget target_of(const pw::Rect& rect, const std::string& name) {
    FullscreenTarget target{rect, std::nullopt};
    if (!name.empty() && utf16_length(name) <= kMaxDeviceNameUnits) target.device_name = name;
    return target;
}

}  // namespace

std::optional<LeiaRefusal> leia_fullscreen_refusal(const SharedWindowState& state) {
    if (state.output.stereo_webcam_source) return LeiaRefusal::StereoWebcam;
    return LeiaRefusal::RuntimeMissing;  // no SR runtime exists for this platform
}

Fullscreen::Fullscreen(pw::WindowOps& window, OutputSource outputs, display::DisplayModes& modes)
    : window_(window), outputs_(std::move(outputs)), modes_(modes) {}

Fullscreen::~Fullscreen() {
    if (frame_packing_) display::revert_frame_packing(modes_, frame_packing_->first, frame_packing_->second);
}

pw::Rect Fullscreen::enter_frame_packing(SharedWindowState& state, const FullscreenTarget& target) {
    // The output whose picture holds the target's middle names the display for RandR.
    const std::int32_t mid_x = target.rect.left + target.rect.width() / 2, mid_y = target.rect.top + target.rect.height() / 2;
    std::optional<std::string> output;
    for (const OutputDescription& o : outputs_())
        if (o.has_mode && mid_x >= o.x && mid_y >= o.y && mid_x < o.x + static_cast<std::int64_t>(o.width) &&
            mid_y < o.y + static_cast<std::int64_t>(o.height))
            output = o.gdi_device_name;
    display::FramePackingOutcome outcome{.method = display::FramePackingMethod::NotPossible,
                                         .report = "the window's display could not be named"};
    if (output) outcome = display::try_frame_packing(modes_, *output, state.output.media_rate_mhz.load());
    state.output.frame_packing_outcome = outcome.method;
    state.output.frame_packing_refused = !display::carries_transport(outcome.method);
    if (!display::carries_transport(outcome.method)) {
        NUVRA_LOG_WARN(kLogTarget, "frame packing: stereo route refused - {}", outcome.report);
        return target.rect;
    }
    const display::CandidateMode transport = *outcome.transport;
    NUVRA_LOG_INFO_F(kLogTarget, ({{"display", *output}, {"transport", display::mode_text_mhz(transport.width, transport.height, transport.refresh_mhz)}}),
                     "frame packing: the display carries the transport frame");
    const auto placed = modes_.read(*output);
    const std::int32_t x = placed ? placed->x : target.rect.left, y = placed ? placed->y : target.rect.top;
    if (outcome.previous) frame_packing_.emplace(*output, std::move(outcome));
    return pw::rect_at(x, y, transport.width, transport.height);
}

std::optional<FullscreenTarget> Fullscreen::fullscreen_target(SharedWindowState* state) const {
    if (state) {
        if (const auto token = token_of(*state)) {
            const std::vector<OutputDescription> outputs = outputs_();
            if (const auto index = find_display(*token, outputs)) {
                const OutputDescription& output = outputs[*index];
                if (output.has_mode)
                    return target_of(pw::rect_at(output.x, output.y, output.width, output.height), output.gdi_device_name);
                NUVRA_LOG_INFO_F(kLogTarget, ({{"token", *token}}),
                                 "fullscreen target monitor reports no mode; using the window's monitor");
            } else {
                NUVRA_LOG_INFO_F(kLogTarget, ({{"token", *token}}),
                                 "fullscreen target monitor is not attached; using the window's monitor");
            }
        }
    }
    const auto display = window_.window_display();
    if (!display) return std::nullopt;
    return target_of(display->bounds, display->name);
}

void Fullscreen::set_fullscreen(SharedWindowState* state) {
    if (active_) leave(state);
    else enter(state);
}

void Fullscreen::enter(SharedWindowState* state) {
    if (wants_leia_variant(state)) {
        // The picture goes to the output window; this one only gets out of the way.
        window_.set_opacity(0.0f);
        saved_frame_ = was_maximized_ = false;
        active_ = true;
        state->output.fullscreen = true;
        return;
    }
    const pw::Rect windowed = window_.window_rect();
    const auto target = fullscreen_target(state);
    if (!target) return;
    pw::Rect cover = target->rect;
    if (state) {
        state->output.frame_packing_refused = false;
        if (state->output.fullscreen_output_mode == OutputMode::FramePacked && !state->calibration.calibration_active)
            cover = enter_frame_packing(*state, *target);
    }
    was_maximized_ = window_.is_maximized();
    normal_rect_.reset();
    if (was_maximized_ && state && state->window.window_placement_known) {
        const Point position = state->window.window_position;
        const Extent extent = state->window.window_extent;
        normal_rect_ = pw::rect_at(position.x, position.y, extent.width, extent.height);
    }
    if (was_maximized_) window_.show(pw::WindowOps::Show::Restore);
    window_.set_frame(false);
    windowed_rect_ = windowed;
    saved_frame_ = true;
    active_ = true;
    if (state) state->output.fullscreen = true;
    window_.move_resize(cover);
}

pw::Rect Fullscreen::restore_rect() const {
    const std::vector<pw::DisplayInfo> displays = window_.displays();
    const pw::DisplayInfo* home = pw::display_for_rect(displays, windowed_rect_, false);
    if (home && pw::is_visible_on(windowed_rect_, *home)) return windowed_rect_;
    const auto nearest = window_.window_display();
    if (!nearest) return windowed_rect_;
    NUVRA_LOG_INFO(kLogTarget, "windowed rect is off every connected monitor; restoring onto the current one");
    const pw::Rect& work = nearest->work_area;
    return pw::rect_at(work.left, work.top, std::min(work.width(), windowed_rect_.width()),
                       std::min(work.height(), windowed_rect_.height()));
}

void Fullscreen::leave(SharedWindowState* state) {
    if (frame_packing_) {
        display::revert_frame_packing(modes_, frame_packing_->first, frame_packing_->second);
        frame_packing_.reset();
    }
    if (saved_frame_) {
        window_.set_frame(true);
        window_.move_resize(was_maximized_ && normal_rect_ ? *normal_rect_ : restore_rect());
        if (was_maximized_) window_.show(pw::WindowOps::Show::Maximize);
    }
    window_.set_opacity(1.0f);  // also ends the Leia variant's transparency
    saved_frame_ = was_maximized_ = false;
    normal_rect_.reset();
    windowed_rect_ = {};
    active_ = false;
    if (state) state->output.fullscreen = false;
}

void Fullscreen::toggle_on_window_thread(SharedWindowState* state) {
    const auto start = std::chrono::steady_clock::now();
    if (!active_ && wants_leia_variant(state)) {
        if (const auto refusal = leia_fullscreen_refusal(*state)) {
            state->output.leia_refusal = *refusal;
            return;
        }
    }
    set_fullscreen(state);
    const double took_ms =
        std::round(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() * 10) / 10;
    NUVRA_LOG_DEBUG_F(kLogTarget, ({{"took_ms", took_ms}}), "fullscreen toggle on the window thread");
}

void Fullscreen::reapply(SharedWindowState* state) {
    if (!active_) return;
    set_fullscreen(state);
    toggle_on_window_thread(state);
}

void Fullscreen::retarget(SharedWindowState* state) {
    if (!active_ || !saved_frame_) return;
    if (const auto target = fullscreen_target(state)) window_.move_resize(target->rect);
}

}  // namespace nuvra::native::shell

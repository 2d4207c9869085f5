#include "native/shell/linux_shell.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>

#include "logging/logging.h"
#include "native/fatal_error/stalled_start.h"
#include "native/shell/app_message.h"
#include "native/shell/internal/render_thread.h"
#include "platform/window/outputs.h"

namespace nuvra::native::shell {
namespace pw = platform::window;

namespace {

constexpr const char* kLogTarget = "nuvra::native::shell";
constexpr float kFallbackRefreshHz = 60.0f;

std::int32_t rounded_i32(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::round(value));
}

// The display's colour as its EDID gives it. The monitor's HDR signal support counts as HDR
// capability; the surface's formats decide whether HDR is ever presented.
std::optional<DisplayColourReport> colour_report_of(const std::vector<std::uint8_t>& edid) {
    const auto colour = pw::read_edid_colour(edid);
    if (!colour) return std::nullopt;
    DisplayColourReport report;
    if (colour->max_luminance) {
        report.luminance = DisplayColourReport::Luminance::Present;
        report.peak_nits = *colour->max_luminance;
        report.full_frame_nits = colour->max_frame_average_luminance;
        report.black_nits = colour->min_luminance;
    }
    const auto point = [](const pw::Chromaticity& c) { return Chromaticity{c.x, c.y}; };
    report.primaries = DisplayPrimaries{point(colour->red), point(colour->green), point(colour->blue), point(colour->white)};
    report.bits_per_colour = colour->bits_per_colour;
    report.hdr_capable = colour->takes_st2084;
    return report;
}

class LinuxShell final : public Win32Shell {
public:
    explicit LinuxShell(ShellWindowLink link) : link_(std::move(link)) {}

    SDL_Window* window_handles() const override { return link_.sdl_window; }
    void toggle_fullscreen() override { post(AppMessage::ToggleFullscreen); }
    void wake() override { link_.port->post({.id = pw::WM_NULL}); }
    float dpi_scale() const override { return link_.dpi_scale > 0 ? link_.dpi_scale : 1.0f; }
    std::pair<std::uint32_t, std::uint32_t> query_client_size() const override {
        const Extent size = link_.facts->client_size;
        return {std::max<std::uint32_t>(size.width, 2), std::max<std::uint32_t>(size.height, 2)};
    }
    std::chrono::nanoseconds double_click_time() const override {
        const char* hint = SDL_GetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME);
        const long ms = hint ? std::strtol(hint, nullptr, 10) : 0;
        return std::chrono::milliseconds(ms > 0 ? ms : 500);  // SDL's own default
    }
    void raise_render_priority() override { internal::raise_render_priority(); }
    std::unique_ptr<FrameTimer> create_frame_timer() override { return internal::create_frame_timer(); }
    std::vector<display::OutputDescription> describe_outputs() const override {
        const auto display = window_display();
        return display::describe_outputs(link_.facts->displays(),
                                       display ? std::optional(display->bounds) : std::nullopt);
    }
    std::uint32_t display_generation() const override { return link_.context->display_change_count; }
    float refresh_rate_hz() override;
    std::optional<DisplayColourReport> display_colour() override;
    void request_fullscreen_switch() override { post(AppMessage::FullscreenRequest, 0); }
    void request_fullscreen() override { post(AppMessage::FullscreenRequest, 1); }
    void reapply_fullscreen() override { post(AppMessage::ReapplyFullscreen); }
    void reregister_hotkeys() override { post(AppMessage::RegisterHotkeys); }
    void unregister_hotkeys() override { post(AppMessage::UnregisterHotkeys); }
    void set_taskbar_progress(std::uint8_t state, std::int64_t per_mille) override {
        platform::window::Message message = app_message(AppMessage::TaskbarProgress, state);
        message.lparam = per_mille;
        link_.port->post(std::move(message));
    }
    void set_ime_area(const std::optional<std::array<float, 4>>& area) override;
    void mark_gpu_answered() override { fatal_error::mark_gpu_answered(); }
    std::optional<CursorPosition> cursor_position() const override;
    SystemDialogGuard begin_system_dialog() override;

private:
    std::vector<std::uint8_t> window_output_edid() const;
    void post(AppMessage message, std::uint64_t wparam = 0) {
        link_.port->post(app_message(message, wparam));  // a window that is gone drops it
    }
    std::optional<pw::DisplayInfo> window_display() const {
        const int index = link_.facts->display_index();
        for (pw::DisplayInfo& display : link_.facts->displays())
            if (display.index == index) return std::move(display);
        return std::nullopt;
    }

    ShellWindowLink link_;
    int cached_display_ = -1;  // render thread only
    float cached_refresh_hz_ = kFallbackRefreshHz;
    std::atomic<std::uint32_t> cached_display_generation_{0};
    // The colour report of (display index, display generation); render thread only.
    std::optional<std::pair<int, std::uint32_t>> colour_key_;
    std::optional<DisplayColourReport> colour_;
};

float LinuxShell::refresh_rate_hz() {
    const std::uint32_t generation = link_.context->display_change_count;
    if (cached_display_generation_.exchange(generation) != generation) cached_display_ = -1;
    const int index = link_.facts->display_index();
    if (index == cached_display_ && index >= 0) return cached_refresh_hz_;
    const auto display = window_display();
    float rate = kFallbackRefreshHz;  // 0 or 1 Hz mean the hardware's default
    if (display && display->mode && display->mode->refresh_hz >= 2) rate = static_cast<float>(display->mode->refresh_hz);
    NUVRA_LOG_INFO_F(kLogTarget, ({{"display", index}}), "display refresh query = {} Hz", rate);
    cached_refresh_hz_ = rate;
    cached_display_ = index;
    return rate;
}

std::optional<DisplayColourReport> LinuxShell::display_colour() {
    const std::pair key{link_.facts->display_index(), static_cast<std::uint32_t>(link_.context->display_change_count)};
    if (colour_key_ == key) return colour_;
    colour_key_ = key;
    colour_ = colour_report_of(window_output_edid());
    return colour_;
}

std::vector<std::uint8_t> LinuxShell::window_output_edid() const {
    const auto display = window_display();
    if (!display) return {};
    for (pw::OutputFacts& output : pw::list_output_facts()) {
        if (output.bounds != display->bounds) continue;
        if (!output.edid.empty()) return std::move(output.edid);
        return pw::read_drm_edid(output.name);
    }
    return pw::read_drm_edid({});
}

void LinuxShell::set_ime_area(const std::optional<std::array<float, 4>>& area) {
    if (area)  // written before the message, so the window thread sees the new rectangle
        for (std::size_t i = 0; i < 4; ++i) link_.context->ime_caret_rect[i] = rounded_i32((*area)[i]);
    const std::uint8_t wanted = area ? 1 : 0;
    if (link_.context->ime_enabled.exchange(wanted) != wanted) post(AppMessage::TypingChanged, wanted);
}

std::optional<CursorPosition> LinuxShell::cursor_position() const {
    if (!link_.facts->pointer_known) return std::nullopt;
    const Point pointer = link_.facts->pointer, origin = link_.facts->client_origin;
    const auto [width, height] = query_client_size();
    CursorPosition position;
    position.screen_x = pointer.x;
    position.screen_y = pointer.y;
    position.offset_x = static_cast<float>(pointer.x - origin.x);
    position.offset_y = static_cast<float>(pointer.y - origin.y);
    position.client_width = std::max(1.0f, static_cast<float>(width));
    position.client_height = std::max(1.0f, static_cast<float>(height));
    return position;
}

SystemDialogGuard LinuxShell::begin_system_dialog() {
    SharedWindowState* state = link_.context->cell->get();
    if (state && state->output.fullscreen &&
        state->output.frame_packing_outcome == display::FramePackingMethod::KatangaFramePacked &&
        !state->output.frame_packing_refused && !state->calibration.calibration_active &&
        state->output.fullscreen_output_mode == OutputMode::Katanga) {
        if (state->playback.pause_applies) state->playback.paused = true;
        post(AppMessage::ToggleFullscreen);  // fullscreen is left before the dialog shows
    }
    return {};
}

}  // namespace

std::shared_ptr<Win32Shell> make_win32_shell(ShellWindowLink link) {
    if (!link.port || !link.facts || !link.context) {
        NUVRA_LOG_ERROR(kLogTarget, "Win32Shell is only built from a live, non-null HWND");
        std::terminate();  // a programming error; the failure path reports it
    }
    return std::make_shared<LinuxShell>(std::move(link));
}

}  // namespace nuvra::native::shell

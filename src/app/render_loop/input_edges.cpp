#include "app/render_loop/internal/input_edges.h"

#include <string_view>

namespace nuvra::app::render_loop::internal {
namespace {

using State = native::shell::SharedWindowState;

struct Watched {
    std::string_view name;
    std::int64_t (*read)(const State&);
};

constexpr std::array<Watched, kWatchedInputCount> kWatched{{
    {"key_press_count", [](const State& s) -> std::int64_t { return s.keys.key_press_count; }},
    {"left_down_count", [](const State& s) -> std::int64_t { return s.buttons.left_down_count; }},
    {"left_double_count", [](const State& s) -> std::int64_t { return s.buttons.left_double_count; }},
    {"left_up_count", [](const State& s) -> std::int64_t { return s.buttons.left_up_count; }},
    {"right_down_count", [](const State& s) -> std::int64_t { return s.buttons.right_down_count; }},
    {"right_up_count", [](const State& s) -> std::int64_t { return s.buttons.right_up_count; }},
    {"middle_down_count", [](const State& s) -> std::int64_t { return s.buttons.middle_down_count; }},
    {"middle_up_count", [](const State& s) -> std::int64_t { return s.buttons.middle_up_count; }},
    {"wheel_delta", [](const State& s) -> std::int64_t { return s.wheel.wheel_delta; }},
    {"escape_requests", [](const State& s) -> std::int64_t { return s.playback.escape_requests; }},
    {"paused", [](const State& s) -> std::int64_t { return s.playback.paused; }},
    {"volume_percent", [](const State& s) -> std::int64_t { return static_cast<std::int64_t>(s.playback.volume * 100 + 0.5f); }},
    {"seek_delta", [](const State& s) -> std::int64_t { return s.playback.seek_delta.load().count(); }},
    {"speed_permille", [](const State& s) -> std::int64_t { return s.playback.speed_permille; }},
    {"ui_hide_requests", [](const State& s) -> std::int64_t { return s.playback.ui_hide_requests; }},
    {"delete_request_count", [](const State& s) -> std::int64_t { return s.ui.delete_request_count; }},
    {"crop_key_count", [](const State& s) -> std::int64_t { return s.ui.crop_key_count; }},
    {"editor_toggle_count", [](const State& s) -> std::int64_t { return s.editor.toggle_count; }},
    {"diagnostics_chord_count", [](const State& s) -> std::int64_t { return s.hotkeys.diagnostics_chord_count; }},
    {"fullscreen", [](const State& s) -> std::int64_t { return s.output.fullscreen; }},
    {"app_active", [](const State& s) -> std::int64_t { return s.pointer.app_active; }},
    {"pointer_inside", [](const State& s) -> std::int64_t { return s.pointer.pointer_inside; }},
    {"p_panel_shown", [](const State& s) -> std::int64_t { return s.ui.p_panel_shown; }},
    {"settings_open", [](const State& s) -> std::int64_t { return s.playback.settings_open; }},
}};

}  // namespace

InputSnapshot snapshot_input(const State& state) {
    InputSnapshot snapshot;
    for (std::size_t i = 0; i < kWatched.size(); ++i) snapshot.values[i] = kWatched[i].read(state);
    return snapshot;
}

std::string describe_input_changes(const InputSnapshot& before, const InputSnapshot& now) {
    std::string text;
    for (std::size_t i = 0; i < kWatched.size(); ++i) {
        if (before.values[i] == now.values[i]) continue;
        if (!text.empty()) text += ' ';
        text += std::string(kWatched[i].name) + "=" + std::to_string(now.values[i]);
    }
    return text;
}

}  // namespace nuvra::app::render_loop::internal

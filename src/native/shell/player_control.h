// PlayerControl: the playback control block of the shared window state. Player commands (keys on
// the main thread, control-bar actions and controller input on the render thread) only write
// these fields; the render loop acts on them in its next frame, so no thread holds a lock and no
// player object is reached from the window procedure. Every field is an atomic of its width, but
// the playlist order request, a slot behind its own leaf lock. The requests are written by the
// commands on any thread and taken by the render loop; the facts are written by the render loop.
// How each kind of field is read:
//  - request counters are only ever incremented; the reader acts when the value differs from the
//    one it last acted on, so no press is lost and two presses between frames act once;
//  - accumulators and one-shot requests are taken by exchanging them with their "none";
//  - the facts at the end are stored by the render loop every frame and read by the commands.
// Any thread. No ordering between different fields is promised.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

#include "core/media_time.h"
#include "core/shared_slot.h"
#include "playlist/order.h"
#include "settings/library_settings.h"

namespace nuvra::native::shell {

using RequestCounter = std::atomic<std::uint32_t>;

// The panels that can be detached into their own window, in the order of `panel_in_window`.
enum class PanelKind : std::uint8_t { Inspector, Playlist, Settings, Performance, Controls, SubtitleLines };
inline constexpr std::size_t kPanelKindCount = 6;

// The flat (ordinary) view: zoom and pan, and the fitted picture's shares of the view that the
// framing step writes every frame. Read and written with plain atomic loads and stores: a zoom
// racing with the framing step may lose one of the two writes, which the next frame repairs.
struct FlatView {
    std::atomic<float> zoom{1.0f};           // 1 = fitted
    std::atomic<float> pan_x{0.0f}, pan_y{0.0f};
    std::atomic<float> fit_width{1.0f};      // shares 0..1 of the view covered by the fitted picture
    std::atomic<float> fit_height{1.0f};
    std::atomic<float> fit_x{0.0f}, fit_y{0.0f};  // the fitted picture's left and top edge
    std::atomic<float> span_start_x{0.0f};   // left edge of the picture's horizontal span in the eye
    std::atomic<float> pan_span_x{1.0f};     // width of that span, 0..1
    std::atomic<float> one_to_one_zoom{1.0f};  // the zoom at which a picture pixel covers a screen pixel
};

// The user's depth and view controls that commands, the UI and the view reset change and every
// stereo pass reads. Plain atomic loads and stores; the render thread is the main writer.
struct StereoControls {
    std::atomic<float> depth_strength{0.01f};   // 0..0.02; the setting `max_disparity`
    std::atomic<float> depth_shape{0.65f};      // stored beside the strength; the setting `depth_gamma`
    std::atomic<float> convergence{0.0f};       // -0.2..0.2
    std::atomic<float> convergence_offset{0.0f};
    std::atomic<float> screen_plane{std::numeric_limits<float>::quiet_NaN()};  // 0..1; NaN while not set
    std::atomic<bool> screen_plane_mode{false};    // the convergence follows the screen-plane curve
    std::atomic<bool> plane_follows_subject{false};
    std::atomic<std::int32_t> eye_shift_x{0}, eye_shift_y{0};  // pixels
    // The picture's orientation (a unit quaternion x, y, z, w) that levelling turns.
    std::array<std::atomic<float>, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};
    std::atomic<std::int32_t> quarter_turn_requests{0};  // taken by exchanging with 0
    std::atomic<float> scene_depth_scale{1.0f};          // 0..4
    std::atomic<bool> scene_depth_selected{false};       // scenes use `scene_depth_scale`
};

// Which disc menu to open: the key asks for the root menu; the disc menu's entries ask for the
// title menu or a restart of the disc.
enum class DiscMenuRequest : std::uint8_t { None = 0, RootMenu = 1, TitleMenu = 2, RestartDisc = 3 };

// A splat scene on screen, and the navigation mode it is steered in.
enum class SceneMode : std::uint8_t { None = 0, Orbit = 1, Fly = 2 };
constexpr bool scene_shown(SceneMode mode) { return mode != SceneMode::None; }

// F7's display flag: the user's override of the lower value, and the lower value's preset.
enum class DisplayFlagOverride : std::uint8_t { Follow = 0, On = 1, Off = 2 };
enum class DisplayFlagPreset : std::uint8_t { Automatic = 0, Off = 1, On = 2 };

struct PlayerControl {
    // ---- Request counters ----
    RequestCounter escape_requests{0};          // closes the topmost open layer
    RequestCounter ui_hide_requests{0};         // flips `ui_hidden`
    RequestCounter subtitle_cycle_requests{0};  // next subtitle track, or none
    RequestCounter view_reset_requests{0};      // zoom, pan and convergence back to their start

    // ---- Amount accumulators (the reader swaps them with 0) ----
    std::atomic<std::int32_t> frame_steps{0};        // frames forward (+) or back (-)
    std::atomic<std::int32_t> depth_nudge{0};        // steps of 0.001 of depth strength
    std::atomic<std::int32_t> convergence_nudge{0};  // steps of 0.001 of convergence
    AtomicMediaTime seek_delta;                      // relative seek

    // ---- Values read every frame ----
    std::atomic<float> volume{1.0f};                 // 0..1
    std::atomic<std::uint32_t> speed_permille{1000};  // read through `snap_speed`
    std::atomic<bool> muted{false};
    std::atomic<bool> paused{false};                 // cleared by the loop while `cannot_pause`

    // ---- Panel toggles and one-shot requests ----
    std::atomic<bool> settings_open{false};
    std::atomic<bool> playlist_open{false};
    std::atomic<bool> subtitle_lines_open{false};
    std::atomic<bool> subtitle_lines_folded{false};  // while set, the command opens the panel
    std::atomic<bool> info_open{false};
    std::atomic<bool> go_to_time_request{false};
    std::atomic<std::int8_t> item_step{0};           // -1 previous entry, +1 next
    std::atomic<bool> item_step_from_back_seek{false};  // taken with `item_step`
    // While set further seeks are ignored; the window procedure clears it when Left or Right is
    // released and when the window loses focus, so a held arrow steps one entry, not one per repeat.
    std::atomic<bool> item_step_latched{false};
    std::atomic<std::int8_t> folder_step{0};         // -1 / +1: the sibling folder
    std::atomic<std::int8_t> chapter_step{0};        // -1 / +1
    std::atomic<DiscMenuRequest> disc_menu_request{DiscMenuRequest::None};
    std::atomic<bool> start_playlist_request{false};
    std::atomic<bool> restart_request{false};
    // An order request for the playlist, taken once per frame.
    LockedOptional<playlist::OrderRequest> pending_playlist_order;

    // ---- Facts the render loop publishes every frame ----
    AtomicMediaTime position;
    AtomicMediaTime duration;  // 0 or less while the source has none
    std::atomic<std::uint64_t> playlist_len{0};
    std::atomic<settings::PlaylistOrder> playlist_order{settings::PlaylistOrder::PathAscending};  // the order it is kept in
    std::atomic<bool> seek_steps_items{false};     // no timeline: a seek steps to the neighbour entry
    std::atomic<bool> seek_steps_playlist{false};  // every seek in a longer playlist steps
    std::atomic<bool> pause_applies{false};        // a pausable item is open, no export runs
    std::atomic<bool> cannot_pause{false};         // a live source
    std::atomic<bool> start_playlist_available{false};  // nothing open, the playlist has entries
    std::atomic<bool> restart_available{false};    // the last open entry is closed now
    std::array<std::atomic<bool>, kPanelKindCount> panel_in_window{};
    std::atomic<bool> panel_windows_hidden{false};  // while set no panel counts as in its window
    std::atomic<SceneMode> scene_mode{SceneMode::None};
    std::atomic<std::uint8_t> stereo_format{0};     // 0 none, 1..15 the source's stereo format
    std::atomic<bool> own_zoom_view{false};         // zoom commands are ignored
    std::atomic<DisplayFlagOverride> display_flag_override{DisplayFlagOverride::Follow};  // F7
    std::atomic<DisplayFlagPreset> display_flag_preset{DisplayFlagPreset::Automatic};

    FlatView flat_view;
};

}  // namespace nuvra::native::shell

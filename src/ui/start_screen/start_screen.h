// The start screen: what the window shows while no media is open. A tagline, a column (on short
// wide windows two columns) of large buttons to resume, open files, open a folder, capture the
// screen, capture a device or open a stream, a hint that files can be dropped, the version in the
// lower right corner and, when a newer version was found, a clickable update card above it. The
// logo is the render loop's to draw, from the placement this screen returns. The screen fades in
// over 500 ms, keeps still for 150 ms after an open begins and then fades out over 300 ms; its
// buttons only act while it is fully wanted. Render thread only, inside the UI pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/tooltip_state.h"
#include "ui/tween.h"
#include "ui/widget/button.h"

namespace nuvra::ui {

// Where the render loop draws the logo: its top, its size factor, its fade and the content's fade.
struct LogoRecord {
    float top = 260, scale = 1, fade = 0, content_fade = 0;
    bool operator==(const LogoRecord&) const = default;
};

struct StartScreenInputs {
    bool is_wanted = false;          // no media is shown
    bool is_open_pending = false;    // an open request is being worked on
    bool is_resume_offered = false;  // the last media can be resumed
    bool is_system_dialog = false;   // the `file_dialog` setting is "system": Open Folder shows
    bool is_covered = false;         // a surface over the whole window is up
    std::optional<std::string> update_version;  // a newer version the update check found
    std::string_view version;        // this program's version, three dotted numbers
};

enum class StartButton : std::uint8_t { Resume, OpenFiles, OpenFolder, CaptureScreen, CaptureDevice, OpenStream };
inline constexpr std::size_t kStartButtonCount = 6;

struct StartScreenState {
    StartScreenState() : scope(new_widget_id()) {}

    std::array<ButtonState, kStartButtonCount> buttons;
    TooltipState tooltip;  // of the icon-only Open Folder button
    Tween fade, card_hover;
    bool is_fade_initialised = false;
    std::optional<Instant> pending_since;
    bool resume_shown = false;  // frozen while the screen fades out
    std::array<bool, 2> card_pressed{};
    std::uint64_t scope;
};

struct StartScreenClicks {
    std::array<bool, kStartButtonCount> buttons{};
    bool update_card = false;
    bool operator[](StartButton b) const { return buttons[static_cast<std::size_t>(b)]; }
};

struct StartScreenResult {
    LogoRecord logo;
    StartScreenClicks clicks;
};

// The layout of a W x H window (logical pixels).
struct StartScreenLayout {
    float size_factor = 1;  // s
    bool is_compact = false;
    int rows = 0;
    float logo_height = 0, tagline_height = 0, top = 0;
    float block_width = 0, x0 = 0, y0 = 0, y1 = 0;
    std::array<std::optional<Rect>, kStartButtonCount> buttons;  // absent: not shown
};
StartScreenLayout start_screen_layout(float width, float height, bool resume, bool system_dialog);

StartScreenResult start_screen_draw(StartScreenState& state, UiContext& ctx, Instant now, const StartScreenInputs& inputs);

// True while the screen shows or fades.
bool start_screen_visible(const StartScreenState& state, Instant now);

}  // namespace nuvra::ui

// The immediate-mode UI context of one UI surface: this frame's input, the per-layer lists of
// drawing records and text, the group and clip stacks, the rects that hit tests of later or
// earlier elements consult, focus bookkeeping and anchors. It holds values only (no GPU or
// window types); the render loop begins a frame, the UI pass fills it through the operations of
// this area, and the renderer reads the lists back. Depends on core. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/anchor.h"
#include "ui/focus.h"
#include "ui/geometry.h"
#include "ui/records.h"
#include "ui/thumb_atlas.h"
#include "ui/tooltip_state.h"

namespace nuvra::ui {

namespace text {
class FontSet;  // the text engine's faces and caches (ui/text)
}

struct OpacityGroup {
    std::optional<Rect> bounds;  // where the group's popups and tooltips are placed
    float alpha = 1;
    float depth = 0;
    float x_offset = 0;          // added to everything drawn, hit-tested and registered inside
    bool is_interactive = true;  // false hides the pointer and registers no focus or blocking rect
};

// What a caller adds to the group in force when it pushes a new one.
struct GroupStep {
    std::optional<Rect> bounds;  // new bounds; absent keeps the parent's
    float alpha = 1;             // multiplied into the parent's alpha
    float depth = 0;             // added to the parent's depth (1.5 for the tooltip bubble)
    float slide = 0;             // added to the parent's x offset
    bool is_interactive = true;  // and-ed with the parent's flag
};

struct ClipEntry {
    Corners clip;           // logical, group offset applied, intersected with the parent
    Corners parent;         // the clip in force when pushed (kUnclipped values when none)
    std::array<std::uint32_t, 3> popup_counters{};  // layers 7, 8 and 9 when pushed
};

struct BlockingRect {
    Rect rect;
    std::uint8_t layer = 0;
};

// The open popup's box: a popup clears last frame's record before it tests the pointer and sets
// this frame's once drawn.
struct ModalRecord {
    bool is_present = false;
    Rect rect;
};

struct CaretRecord {
    bool is_present = false;
    Rect rect;  // physical pixels
};

// Pointer flags: bit 0 held, bit 8 pressed this frame, bit 16 released this frame; byte 3 is the
// render loop's and passes through.
namespace pointer_flag {
inline constexpr std::uint32_t Held = 1u << 0, Pressed = 1u << 8, Released = 1u << 16;
}

struct PointerSlot {
    bool is_present = false;
    float x = 0, y = 0;  // logical pixels
    std::uint32_t flags = 0;
};

// A hovered slider-like control names itself for the next frame and then gets the frame's held
// analogue value.
struct HeldAxisRoute {
    std::optional<std::uint64_t> current, next;
    float value = 0;
    bool is_taken = false;
    bool is_named = false;
};

struct OfferedTooltip {
    std::vector<TooltipLine> lines;
    Rect anchor;                 // x includes the group's x offset
    std::optional<Rect> bounds;  // the offering group's bounds
    std::uint8_t layer = 0;
};

// Rects registered by this frame's elements, with last frame's where hit tests need both.
struct HitRects {
    std::vector<Rect> popups;
    std::vector<BlockingRect> blocking, previous_blocking;
    std::vector<Rect> interest;  // controls that want the pointer (pointer_in_any_rect)
    std::vector<Rect> modal, previous_modal;
    ModalRecord modal_record, previous_modal_record;
};

// Bytes cleared or set once per frame.
struct FrameFlags {
    std::array<bool, 2> input_edge{};      // the render loop's third input counter changed
    std::array<bool, 2> pointer_taken{};   // hides the slot from everything drawn after
    std::array<bool, 2> pointer_over_ui{};
    bool press_handled = false;            // a control handled this frame's press
    bool wheel_consumed = false;
    bool focus_targets_accepted = true;    // cleared while the UI is hidden
    bool caret_allowed = true;
    bool backdrop_needed = false;
    std::uint8_t cursor_request = 255;     // pointer shape a control asks for; 255 none
};

namespace thumb_atlas {
inline constexpr std::size_t Line = 0, File = 1;
}

struct UiContext {
    UiContext();
    UiContext(UiContext&&) noexcept;
    UiContext& operator=(UiContext&&) noexcept;
    ~UiContext();

    HeldAxisRoute axis;
    FocusData focus;
    std::shared_ptr<text::FontSet> fonts;  // empty: text operations draw nothing and measure 0
    std::array<std::vector<TextEntry>, kLayerCount> text;
    std::vector<TextLayout> spare_layouts;  // last frame's layouts, emptied, their storage reused
    std::array<LayerLists, kLayerCount> layers;
    AnchorRecorder anchors;
    HitRects hits;
    std::vector<OpacityGroup> groups;
    std::vector<ClipEntry> clips;
    std::optional<std::string> clipboard_out;  // Copy/Cut of a text field; the render loop takes it
    std::optional<OfferedTooltip> tooltip;
    TooltipState own_tooltip;                  // fed from the offers, drawn when the frame is prepared
    std::optional<Rect> own_tooltip_bounds;    // the last offer's group bounds, kept across frames
    std::array<ThumbAtlas, 2> thumbs{line_thumbs_atlas(), file_thumbs_atlas()};  // by thumb_atlas::Line, File
    bool is_hover_preview_available = false;   // the renderer's preview tile holds a picture
    std::array<PointerSlot, 2> pointers;
    bool is_tracking_extent = false;
    float extent_bottom = 0;                   // largest y + h drawn while tracking
    Instant frame_instant;
    FocusRing focus_ring;
    std::uint64_t frame = 0;
    std::uint64_t id = 0;                      // from a process-wide counter starting at 0
    std::uint32_t surface_width = 1, surface_height = 1;
    CaretRecord caret;
    std::array<std::uint32_t, kLayerCount> layer_counters{};  // index 1 unused
    float wheel_delta = 0;                     // notches; a scroll area subtracts delta x its step
    float scale = 1;                           // physical = logical x scale + offset
    float offset_x = 0, offset_y = 0;
    float logical_width = 1920, logical_height = 1080;
    float depth_scale = 0.0015f;               // disparity = depth x depth scale x logical width / 2
    float base_depth = 0;
    FrameFlags flags;
};

// A non-zero id for a new long-lived widget state, from a process-wide counter starting at 1.
std::uint64_t new_widget_id();

// Begins a frame: `width` x `height` is the surface in physical pixels, `reference_height` the
// UI's logical height (below 1 or NaN counts as 1). Flushes last frame's anchors, empties every
// per-frame list and rolls the lists that hit tests need from the previous frame.
void ui_frame_begin(UiContext& ctx, Instant now, std::uint32_t width, std::uint32_t height, float reference_height);

// Empties the drawing records and queued text of the layers below `below_layer` (every layer by
// default) and starts a new generation of both thumbnail atlases.
void ctx_clear_records(UiContext& ctx, std::size_t below_layer = kLayerCount);

void ctx_enter_layer(UiContext& ctx, std::uint8_t layer);
void ctx_leave_layer(UiContext& ctx, std::uint8_t layer);  // stops at 0
std::uint8_t ctx_current_layer(const UiContext& ctx);

// The group in force (the empty-stack values when none is pushed).
OpacityGroup ctx_group(const UiContext& ctx);
void ctx_push_group(UiContext& ctx, const GroupStep& step);
void ctx_pop_group(UiContext& ctx);

void ctx_push_clip(UiContext& ctx, Rect rect);
void ctx_pop_clip(UiContext& ctx);
// The top clip entry while it is in force: no layer 7, 8 or 9 was entered after it was pushed.
const ClipEntry* ctx_clip_in_force(const UiContext& ctx);

// Rects that later hit tests compare with the raw pointer: absolute logical pixels, the group's
// x offset already added by the caller.
void ctx_add_popup_rect(UiContext& ctx, Rect rect);
void ctx_add_blocking_rect(UiContext& ctx, Rect rect);  // with the current layer; interactive groups only
void ctx_add_interest_rect(UiContext& ctx, Rect rect);
void ctx_add_modal_rect(UiContext& ctx, Rect rect);
void ctx_request_cursor(UiContext& ctx, std::uint8_t cursor);

// True when pointer slot 0 or 1 is present inside a pointer-interest rect of this frame.
bool pointer_in_any_rect(const UiContext& ctx);

// Content-extent tracking: raises the tracked bottom to `bottom` while tracking and no popup,
// tooltip or toast layer is entered. A NaN bottom changes nothing.
void ctx_extend_content(UiContext& ctx, float bottom);

// Logical corners to physical pixels with the UI scale and offset.
Corners to_physical(const UiContext& ctx, const Corners& logical);

}  // namespace nuvra::ui

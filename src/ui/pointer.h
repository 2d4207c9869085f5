// Pointer input as widgets see it: a pointer slot seen from a layer, through a clip and an
// opacity group, in the light of what other elements registered this frame and the last one
// (popups, blocking panels, the open popup and the boxes that own popups). Widgets never read the
// raw slots. Rects are logical, in the caller's group coordinates. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ui/context.h"

namespace nuvra::ui {

// One pointer slot as one layer sees it. A hidden sample has no position or button state but
// keeps its released bit, so that a widget that saw the press still learns of the release.
struct PointerSample {
    bool is_present = false;
    float x = 0, y = 0;       // logical; x relative to the top group (its offset subtracted)
    std::uint32_t flags = 0;  // pointer_flag bits

    bool is_held() const { return flags & pointer_flag::Held; }
    bool is_pressed() const { return flags & pointer_flag::Pressed; }
    bool is_released() const { return flags & pointer_flag::Released; }
    bool operator==(const PointerSample&) const = default;
};

struct TaggedSample {
    std::uint8_t slot = 0;
    PointerSample sample;
};

PointerSample ctx_pointer_on_layer(const UiContext& ctx, std::uint8_t slot, std::optional<Corners> clip,
                                   std::uint8_t layer);
// The slot as the current layer sees it through the clip in force.
PointerSample ctx_pointer(const UiContext& ctx, std::uint8_t slot);
// Both slots, slot 0 first.
std::array<TaggedSample, 2> ctx_pointers(const UiContext& ctx);

// Slot 0, else slot 1, lies inside `rect` as the current layer sees it. Claims nothing.
bool ctx_is_hovered(const UiContext& ctx, Rect rect);
// The same test for both slots; each slot found inside marks the pointer as over the UI.
bool ctx_hover_claim(UiContext& ctx, Rect rect);
// A pointer was pressed this frame outside both rects and on a box that owns a popup (registered
// last frame). Reads the raw slots: layers, clips and taken pointers do not matter here.
bool ctx_clicked_outside(const UiContext& ctx, Rect rect, std::optional<Rect> second = std::nullopt);

// Hides the slot from everything drawn after this call in the frame.
void ctx_take_pointer(UiContext& ctx, std::uint8_t slot);

struct ClickResult {
    bool is_hovered = false;
    bool is_clicked = false;
};

// The click rule for a rect a caller paints itself: a press inside arms the slot's flag, a
// release inside an armed slot clicks (press and release in one frame count), any release
// disarms. The slot is taken on a press inside, on a click and while held inside armed. The
// caller keeps `armed` (one flag per slot) for as long as the rect exists. Disabled: releases
// still disarm, nothing else happens.
ClickResult click_in_rect(UiContext& ctx, Rect rect, bool is_enabled, std::array<bool, 2>& armed);

}  // namespace nuvra::ui

// Text in the UI context: drawing at a point (left- or right-aligned, clipped to a box, wrapped),
// measuring, shortening with an ellipsis, caret stops and wrapped line ranges, and the per-eye
// preparation that turns the frame's queued text into text areas for the renderer. Drawing lays
// the text out at once (no layout cache here; the engine keeps its shaping cache) and queues a
// TextEntry on the current layer. Positions and sizes are logical; entries hold physical pixels.
// With no font set in the context nothing is queued and every measure is 0. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/context.h"

namespace nuvra::ui {

void ctx_draw_text(UiContext& ctx, float x, float y, std::uint8_t size_index, Rgba colour, std::string_view text);
// The text's right edge at x.
void ctx_draw_text_right(UiContext& ctx, float x, float y, std::uint8_t size_index, Rgba colour,
                         std::string_view text);
// Glyphs limited to `box` within the clip in force.
void ctx_draw_text_clipped(UiContext& ctx, float x, float y, std::uint8_t size_index, Rgba colour,
                           std::string_view text, Rect box);
// Returns the wrapped text's height.
float ctx_draw_text_wrapped(UiContext& ctx, float x, float y, std::uint8_t size_index, Rgba colour,
                            std::string_view text, float width);

// Width of the widest line of the unwrapped text.
float ctx_measure_text(UiContext& ctx, std::uint8_t size_index, std::string_view text);
// Height of the text wrapped to `width`; draws nothing.
float ctx_text_height(UiContext& ctx, std::uint8_t size_index, std::string_view text, float width);
// The text when it fits `max_width`, else its longest fitting start with trailing white space
// removed and "…" appended, else (not even "…" fits, or max_width <= 0) an empty string.
std::string ctx_ellipsize_text(UiContext& ctx, std::uint8_t size_index, std::string_view text, float max_width);

struct CaretStop {
    std::uint64_t offset = 0;  // byte offset
    float x = 0;               // logical pixels
    bool operator==(const CaretStop&) const = default;
};
// Caret places of a one-line text at size index 4: (0, 0), each cluster start, the end; by
// offset, one per offset.
std::vector<CaretStop> text_caret_stops(UiContext& ctx, std::string_view text);
// Byte ranges of the visual lines of the text wrapped to `width`, contiguous, covering the text.
std::vector<std::pair<std::uint64_t, std::uint64_t>> text_line_ranges(UiContext& ctx, std::uint8_t size_index,
                                                                      std::string_view text, float width);

// One queued text placed for one eye; the layout stays owned by the context's entry and is valid
// until the next frame begin.
struct TextArea {
    const TextLayout* layout = nullptr;
    float left = 0, top = 0;                // physical pixels
    std::array<std::int32_t, 4> bounds{};   // left, top, right, bottom; the renderer also limits them to the viewport
    std::uint32_t colour = 0;               // ARGB
};

// The text of a frame as the renderer draws it: per eye and layer, the areas in queue order.
struct PreparedText {
    std::array<std::uint32_t, 2> viewport{};  // the last target size given
    std::array<std::array<std::vector<TextArea>, kLayerCount>, 2> areas;
};

// Places the frame's queued text for `eye` (0 left, 1 right) on a `width` x `height` target:
// text at depth d moves by d x width x factor / 2 (right in the left eye, left in the right eye),
// its clip with it. Returns false, touching nothing, when no text is queued.
bool text_prepare(PreparedText& out, const UiContext& ctx, std::uint32_t width, std::uint32_t height,
                  std::uint8_t eye, float eye_separation);

// The float to i32 conversion of entry clips: truncation, NaN to 0, saturation at the ends.
std::int32_t saturate_i32(float value);
// ARGB from four floats clamped to 0..1, truncated to 8 bits; NaN gives 0.
std::uint32_t pack_argb(Rgba colour);

}  // namespace nuvra::ui

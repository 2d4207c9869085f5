// The TTML cascade: the computed style of a node at an instant, the style of a region, and the
// region geometry that extent, origin and position give.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "subtitle/cue.h"
#include "subtitle/ttml/internal/model.h"
#include "subtitle/ttml/internal/styles.h"

namespace nuvra::subtitle::ttml {

// How an outline or shadow is coloured.
enum class PaintKind : std::uint8_t { TextColour = 0, Own = 1, None = 2 };

// Lengths are fractions of the root container's height unless stated.
struct TtmlComputedStyle {
    bool has_h_font_size = false;
    float h_font_size = 0;  // horizontal size, in root-height units
    FontFamilyList families;
    PaintKind outline_kind = PaintKind::None;
    std::uint32_t outline_colour = 0;
    float outline_width = 0;
    PaintKind shadow_kind = PaintKind::None;
    std::uint32_t shadow_colour = 0;
    float shadow_offset = 0;
    float font_size = 1.0f / 15;
    float opacity = 1;
    bool has_colour = false;
    std::uint32_t colour = 0;  // RGBA, red in the lowest byte
    bool italic = false, underline = false, line_through = false;
    bool wraps = true, visible = true;
    bool has_background = false;
    std::uint32_t background = 0;
    bool preserve_space = false;
    std::uint8_t bold = 2;           // 0 normal, 1 bold, 2 unset
    std::uint8_t ruby_position = 2;  // 0 before, 1 after, 2 outside
    std::uint8_t display_align = 0;  // 0 before, 1 center, 2 after
    WritingMode writing_mode = WritingMode::Horizontal;
    std::uint8_t text_align = 255;  // 0 start, 1 center, 2 end, 255 unset
    std::uint8_t ruby_align = 1;    // 0 start, 1 center, 2 end, 3 spaceAround, 4 spaceBetween
};

TtmlComputedStyle root_computed_style(const TtmlDocument& doc);

// The child style of `parent` with `properties` applied; `kind` is none for the root and regions.
TtmlComputedStyle apply_ttml_style(const TtmlComputedStyle& parent, const PropertyList& properties,
                                   const TtmlDocumentParameters& params, std::optional<TtmlNodeKind> kind);

// Root defaults with the initial properties, and the region's properties at t when given.
TtmlComputedStyle region_style_at(const TtmlDocument& doc, std::optional<std::size_t> region, double t);
PropertyList region_properties_at(const TtmlRegion& region, double t);

enum class Axis { Horizontal, Vertical };
// A length as a fraction of the root (height for Vertical, width for Horizontal); em counts
// `em_base` (a fraction of the root height) and % counts `percent_base` per hundred.
std::optional<float> convert_length(const TtmlLength& length, Axis axis, const TtmlDocumentParameters& params,
                                    float em_base, float percent_base);

struct TtmlRegionRect {
    float x = 0, y = 0, width = 1, height = 1;  // x, width: of the root width; y, height: of its height
};
TtmlRegionRect ttml_region_rect(const PropertyList& properties, const TtmlDocumentParameters& params, float font_size);

// The anchor point that one position value gives the box of `base` (its origin entries left out),
// or none when the value is no valid position.
std::optional<std::pair<float, float>> position_anchor_point(std::string_view value, const PropertyList& base,
                                                             const TtmlDocumentParameters& params, float font_size,
                                                             std::uint8_t text_align, std::uint8_t display_align);

}  // namespace nuvra::subtitle::ttml

// The subtitle renderer: lays the cues due at one instant out for a stereoscopic picture. Text
// cues are shaped, stacked or placed where they ask, given their depth; picture cues are fitted
// to the picture; every image is then packed into one premultiplied atlas with one sprite per
// image, or composed into one canvas per eye (on request, or when the atlas would pass its
// limits). A renderer belongs to one thread (the render loop's, an export's); nothing is shared
// but the premultiply table. Depends on fonts, FreeType and HarfBuzz.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fonts/fonts.h"
#include "subtitle/cue.h"
#include "subtitle/renderer/text/text.h"

namespace nuvra::subtitle::renderer {

// Filled by the caller from the user's settings each frame.
struct SubtitleLayoutSettings {
    float x_fraction = 0;       // the eye area inside the canvas, fractions of its width
    float width_fraction = 1;
    float font_size = 0.04f;    // of the placement height; 0.04 is neutral
    float position_y = 0.85f;   // the line the bottom stack hangs on, of the placement height
    float picture_aspect = 0;   // width / height of the picture; not finite and positive: no fit
    std::uint8_t colour_index = 0;   // white, light grey, grey, dark grey, yellow, dark yellow, cyan, green
    std::uint8_t outline_index = 2;  // none, thin, normal, thick
    std::uint8_t text_anchor = 2;    // the bottom stack's top (0), middle (1) or bottom (2) on its line
    std::uint8_t single_view = 0;    // 1: one view shown, cue depth not made into two eyes
    std::uint8_t swap_eyes = 0;
    std::uint8_t style_override = 0; // 1: the user's size, colour and outline replace the authored ones
    std::uint8_t keep_pictures = 0;  // 1: picture cues keep their authored size and place
    std::uint8_t place_in_picture = 0;  // 1: stacks are placed inside the picture rather than the eye area
};

// One image of the frame as the graphics side draws it.
struct SubtitleSprite {
    std::uint64_t kind = 2;          // 0 fading, 1 moving, 2 static
    MediaTime time_origin{};         // the cue's start; keyframes are sampled at now - origin
    ScalarTrack opacity;
    std::int32_t x = 0, y = 0;       // canvas position of the image's top-left pixel
    std::uint32_t width = 0, height = 0;
    std::array<float, 4> bounds{};   // x, y, w, h of the content
    ScalarTrack depth;               // disparity keyframes (fractions of the picture width)
    float depth_factor = 0;          // pixels per unit of disparity and eye
    float rotation = 0;              // radians, counter-clockwise on screen, about the pivot
    float pivot_x = 0, pivot_y = 0;  // canvas pixels
    std::uint8_t rotation_mode = 2;  // 0 about the alignment point, 1 about the cue's origin, 2 none
    std::uint32_t plane = 0;         // atlas plane holding the image
    std::uint32_t atlas_x = 0, atlas_y = 0;
    std::uint8_t eyes = 3;           // bit 0 first eye, bit 1 second eye
};

inline constexpr std::uint8_t kNothingToDraw = 255;
inline constexpr std::uint8_t kNoCueDepth = 2;

struct SubtitleFrame {
    std::span<const std::uint8_t> atlas;  // the renderer's bytes, valid until its next layout
    std::uint32_t canvas_width = 0, canvas_height = 0;
    std::uint32_t eye_count = 1;
    std::uint32_t atlas_width = 0, atlas_height = 0;  // of one plane
    std::uint32_t planes = 1;                          // stacked vertically
    std::uint8_t depth_mode = kNothingToDraw;          // 255 nothing, 2 no cue depth, else single_view
};

class SubtitleRenderer {
public:
    // Fonts from a snapshot of the process-wide catalog.
    SubtitleRenderer();
    explicit SubtitleRenderer(fonts::FontCatalog catalog);
    ~SubtitleRenderer();
    SubtitleRenderer(SubtitleRenderer&&) noexcept;
    SubtitleRenderer& operator=(SubtitleRenderer&&) noexcept;

    // The fonts of the active track, searched before the catalog.
    void set_subtitle_fonts(const text::FontAttachmentList& fonts);
    // Changes with every change of the fonts (part of the callers' fingerprint).
    std::uint64_t font_generation() const;

    // Asks the next layout for one canvas per eye instead of an atlas.
    void set_canvas_mode(bool on);
    // The last layout changes with time although its cues do not (fades, moves, canvas mode).
    bool time_dependent() const;
    // The last layout left new text cues out (it shapes and draws only so many per call, so that
    // a frame never waits on a flood of them); the next layout adds them. Lay out again soon.
    bool is_incomplete() const;
    const std::vector<SubtitleSprite>& sprites() const;
    std::array<float, 4> picture_rect() const;
    std::uint64_t frame_counter() const;

    struct State;
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Lays out `cues` (all due at `now`) on a canvas of canvas_width x canvas_height pixels. Text
// cues are shaped and drawn once and kept while later layouts use them; a layout makes only a
// bounded number of new ones and leaves the rest to the next (see `is_incomplete`). A cue too
// large to draw is left out with a warning.
// `sample_aspect` is the video's pixel aspect (num, den); `packing` its frame packing code
// (0, 1 side by side, 2, 3 top-bottom, 4 flat, 5 row-interleaved). Never fails.
void layout_subtitle_frame(SubtitleFrame& out, SubtitleRenderer& renderer, std::uint32_t canvas_width,
                           std::uint32_t canvas_height, const SubtitleLayoutSettings& settings, std::span<const Cue> cues,
                           std::int32_t sample_aspect_num, std::int32_t sample_aspect_den, std::uint8_t packing,
                           MediaTime now);

// A 64-bit fingerprint of a layout's inputs: the canvas size, the settings, the cues, the font
// generation and the eye arrangement, and `now` for a layout that changes with time. Callers lay
// out again only when it changes.
std::uint64_t subtitle_layout_signature(const SubtitleLayoutSettings& settings, std::uint32_t canvas_width,
                                        std::uint32_t canvas_height, std::span<const Cue> cues,
                                        std::uint64_t font_generation, std::uint8_t arrangement,
                                        std::optional<MediaTime> now);

// The text colour of a colour index and the outline width (pixels at 1080 rows) of an outline index.
Rgba subtitle_colour(std::uint8_t index);
float subtitle_outline_width(std::uint8_t index);

}  // namespace nuvra::subtitle::renderer

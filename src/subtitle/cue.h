// The one subtitle model of the program: timed cues of styled text or pictures, their run styles
// and the keyframe lists that animate them. Every subtitle reader produces these values; the
// worker, the renderer, the editor and the exporters read them. Pure values, no shared state:
// any thread may build and read them. Positions and lengths are fractions of the script or frame
// size, never pixels (only picture cues carry pixel sizes).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/media_time.h"

namespace nuvra::subtitle {

// Straight alpha, 255 opaque.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

enum class HorizontalAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };
enum class VerticalAlign : std::uint8_t { Top = 0, Middle = 1, Bottom = 2 };
enum class WrapMode : std::uint8_t { Smart = 0, EndOfLine = 1, None = 2 };

// A preferred font family: a named one, or a generic family (only the TTML reader uses those).
struct FontFamily {
    enum class Kind : std::uint8_t { Named, Serif, SansSerif, Monospace };
    Kind kind = Kind::Named;
    std::string name;  // only for Named
    bool operator==(const FontFamily& other) const {
        return kind == other.kind && (kind != Kind::Named || name == other.name);
    }
};
using FontFamilyList = std::shared_ptr<const std::vector<FontFamily>>;

struct FontSize {
    // FrameHeight: a line height as a fraction of the script height (ASS).
    // Scaled: an em size as a fraction of the picture height (TTML, subtitle project).
    enum class Kind : std::uint8_t { FrameHeight, Scaled };
    Kind kind = Kind::FrameHeight;
    float value = 0;
    bool operator==(const FontSize& o) const { return kind == o.kind && value == o.value; }
};

// The easing of a keyframe governs the segment from that keyframe to the next one.
struct KeyframeEasing {
    enum class Kind : std::uint8_t { Hold = 0, Linear = 1, CubicBezier = 2 };
    Kind kind = Kind::Linear;
    float x1 = 0, y1 = 0, x2 = 1, y2 = 1;  // control values of CubicBezier only
};

struct ScalarKeyframe {
    MediaTime time{};  // since the cue's start
    KeyframeEasing easing;
    float value = 0;
};

struct MotionKeyframe {
    MediaTime time{};    // since the cue's start
    float x = 0, y = 0;  // fractions of the script size
    KeyframeEasing easing;
};

// Immutable once built, sorted by time; shared between clones. Null means absent (never empty).
using ScalarTrack = std::shared_ptr<const std::vector<ScalarKeyframe>>;
using MotionTrack = std::shared_ptr<const std::vector<MotionKeyframe>>;

// A heap slot with value semantics: copying copies the pointee. Used where a type contains itself.
template <class T>
class Box {
public:
    Box() = default;
    explicit Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& o) : ptr_(o.ptr_ ? std::make_unique<T>(*o.ptr_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) ptr_ = o.ptr_ ? std::make_unique<T>(*o.ptr_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    explicit operator bool() const { return ptr_ != nullptr; }
    T& operator*() const { return *ptr_; }
    T* operator->() const { return ptr_.get(); }
    void reset() { ptr_.reset(); }

private:
    std::unique_ptr<T> ptr_;
};

struct RubyAnnotation;

// Every optional field is absent by default. Field order is the order equality compares in.
struct CueStyle {
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    bool opaque_box = false;  // an opaque box behind the text instead of an outline
    FontFamilyList font_family;
    std::optional<FontSize> font_size;
    std::optional<bool> bold;
    std::optional<Rgba> color;
    std::optional<Rgba> outline_color;
    std::optional<float> outline_width;  // fraction of the script (border scale) height
    std::optional<Rgba> shadow_color;
    std::optional<float> shadow_offset;  // fraction of the script (border scale) height
    std::optional<Rgba> background_color;
    std::optional<float> letter_spacing;  // fraction of the script width
    std::optional<float> scale_x;         // 1.0 = 100 %
    std::optional<float> scale_y;
    std::optional<float> rotation_z;  // degrees
    std::optional<float> rotation_x;
    std::optional<float> rotation_y;
    std::optional<float> shear_x;
    std::optional<float> shear_y;
    std::optional<HorizontalAlign> text_align;  // per-run alignment override
    Box<RubyAnnotation> ruby;
};

struct StyledRun {
    std::string text;  // UTF-8; a line break is "\n"
    CueStyle style;
};

// Ruby annotations of the base runs of one ruby container (TTML only).
struct RubyText {
    StyledRun run;
    std::uint8_t position = 2;  // 0 before, 1 after, 2 outside
};
struct RubyAnnotation {
    std::vector<RubyText> annotations;
    std::uint64_t container = 0;  // identity shared by all base runs of one container
    std::uint8_t align = 1;       // 0 start, 1 centre, 2 end, 3 space around, 4 space between
};

struct FixedPosition {
    float x = 0, y = 0;  // fractions of the script width and height
};
using CuePosition = std::variant<FixedPosition, MotionTrack>;

struct CueMargins {
    float left = 0, right = 0;  // fractions of the script width
    float vertical = 0;         // fraction of the script height
};

// A box placed relative to the cue's position point (TTML region backgrounds).
struct CueAnchorBox {
    float dx = 0, dy = 0;         // offset from the position point, fractions of the frame
    float width = 0, height = 0;  // fractions of the frame width and height
    Rgba color;
};

// Writing mode of a TTML region: vertical lines right to left, left to right, or horizontal.
enum class WritingMode : std::uint8_t { VerticalRl = 0, VerticalLr = 1, Horizontal = 2 };

// The TTML layout box, fractions of the frame.
struct CueRegion {
    float x = 0, y = 0, width = 1, height = 1;
    bool flip_vertical = false;  // apply the vertical alignment from the opposite edge
    WritingMode writing_mode = WritingMode::Horizontal;
};

struct CueText {
    std::optional<CuePosition> position;  // none: placed by alignment and margins
    std::optional<CueMargins> margins;
    std::optional<float> perspective;  // viewing distance for rotation_x/y, fraction of layout height
    std::optional<CueAnchorBox> anchor_box;  // keeps a cue of blank runs alive
    ScalarTrack fade;                        // opacity 0..1 over the cue's life
    ScalarTrack depth;
    std::optional<std::pair<float, float>> origin;  // rotation origin, fractions of the script size
    std::optional<CueRegion> region;
    std::int32_t layer = 0;
    HorizontalAlign align_h = HorizontalAlign::Center;
    VerticalAlign align_v = VerticalAlign::Bottom;
    WrapMode wrap = WrapMode::Smart;
    std::vector<StyledRun> runs;
};

using PixelBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

struct CuePicture {
    std::uint32_t kind = 0;
    PixelBuffer pixels;   // RGBA, rows top to bottom, width * height * 4 bytes
    PixelBuffer indices;  // optional: one palette index a pixel
    std::int32_t x = 0, y = 0;  // top-left in canvas pixels, never negative
    std::uint32_t width = 0, height = 0;
    std::uint32_t canvas_width = 0, canvas_height = 0;
};

struct Cue {
    std::variant<CueText, CuePicture> body;
    MediaTime start{};
    MediaTime end{};

    bool is_text() const { return std::holds_alternative<CueText>(body); }
    CueText& text() { return std::get<CueText>(body); }
    const CueText& text() const { return std::get<CueText>(body); }
    const CuePicture* picture() const { return std::get_if<CuePicture>(&body); }
};

// A text cue with one run holding `text` in the default style, centred at the bottom, Smart wrap.
// The caller sets the times.
Cue cue_from_plain_text(std::string_view text);

// Runs and styles are copied; keyframe lists, family lists and pixel buffers stay shared.
Cue clone_cue(const Cue& cue);
CueStyle clone_cue_style(const CueStyle& style);

// Field-by-field equality; floats compare by IEEE rules, so a NaN field never equals anything.
bool cue_style_eq(const CueStyle& a, const CueStyle& b);
bool ruby_annotation_eq(const RubyAnnotation& a, const RubyAnnotation& b);
bool font_families_eq(const FontFamilyList& a, const FontFamilyList& b);

// Appends text in `style`, merging with the last run when its style is equal. Empty text is ignored.
void push_styled_text(CueText& cue, std::string_view text, const CueStyle& style);

// Joins `next` below `accumulated` with a "\n"; the first cue taken becomes the accumulator whole.
void append_cue(std::optional<Cue>& accumulated, const Cue& next);

// Removes Unicode white space at both ends of the cue's text, dropping blank runs there.
void trim_cue_runs(CueText& cue);

// Opacity keyframes of an ASS-style fade in and out over a cue lasting `duration`; absent when
// both fades are 0 (negative counts as 0).
ScalarTrack fade_keyframes(MediaTime fade_in, MediaTime fade_out, MediaTime duration);

// Sorts keyframes by time (stable) and shares them; an empty list gives absent.
ScalarTrack make_scalar_track(std::vector<ScalarKeyframe> keys);
MotionTrack make_motion_track(std::vector<MotionKeyframe> keys);

// Value of a non-empty track at `t` since the cue's start (opacity or depth).
float cue_opacity_at(const std::vector<ScalarKeyframe>& keys, MediaTime t);
// Point of a non-empty motion path at `t` since the cue's start.
FixedPosition cue_motion_at(const std::vector<MotionKeyframe>& keys, MediaTime t);

// The fraction of the way along a segment under `easing`, given the linear fraction `f`.
float eased_fraction(const KeyframeEasing& easing, double f);

}  // namespace nuvra::subtitle

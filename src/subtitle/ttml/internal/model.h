// The TTML reader's document model: the element tree as read, the style vocabulary, animation
// records, the flat timed node list of the body, regions and the assembled document.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace nuvra::subtitle::ttml {

inline constexpr double kOpenEnd = std::numeric_limits<double>::infinity();
// The deepest element nesting a document may have; also bounds every recursive walk.
inline constexpr std::size_t kMaxNesting = 256;

// ---- element tree ----

enum class TtmlElementKind : std::uint8_t { Tt, Head, Body, Div, P, Span, Br, Style, Region, Set, Animate, Initial, Other };
enum class TtmlNamespace : std::uint8_t { Tt, Styling, Parameter, Xml, None, Other };

struct TtmlAttribute {
    std::string local_name;
    std::string value;
    TtmlNamespace ns = TtmlNamespace::None;
};

struct TtmlContent;

struct TtmlElement {
    TtmlElementKind kind = TtmlElementKind::Other;
    std::string other_name;  // "layout" or "styling" for those Other elements, else empty
    std::vector<TtmlAttribute> attributes;  // source order, namespace declarations left out
    std::vector<TtmlContent> children;
    std::size_t binding_count = 0;  // namespace bindings the start tag declared

    // The value of the first attribute with this namespace class and local name.
    const std::string* attribute(TtmlNamespace ns, std::string_view local) const;
};

struct TtmlContent {
    std::variant<TtmlElement, std::string> value;
    const TtmlElement* element() const { return std::get_if<TtmlElement>(&value); }
};

// ---- document parameters ----

struct TtmlTimingParameters {
    double frame_rate = 30;  // multiplier applied
    double sub_frame_rate = 1;
    double tick_rate = 1;
};

struct TtmlDocumentParameters {
    bool has_root_extent = false;
    float root_width = 0, root_height = 0;  // pixels
    float cell_columns = 32, cell_rows = 15;
    float aspect_ratio = 16.0f / 9.0f;  // root width / root height
};

// ---- styles ----

// One value per supported tts: attribute, in alphabetical order of its local name.
enum class TtmlStyleKind : std::uint8_t {
    BackgroundColor, Color, Disparity, Display, DisplayAlign, Extent, FontFamily, FontSize, FontStyle,
    FontWeight, Opacity, Origin, Position, Ruby, RubyAlign, RubyPosition, ShowBackground, TextAlign,
    TextDecoration, TextOutline, TextShadow, Visibility, WrapOption, WritingMode
};

struct TtmlStyleProperty {
    TtmlStyleKind kind;
    std::string value;  // as written, not trimmed
};
// At most one entry per kind; setting a present kind replaces its value in place.
using PropertyList = std::vector<TtmlStyleProperty>;

// ---- animation ----

struct KeySpline {
    float x1 = 0, y1 = 0, x2 = 1, y2 = 1;
};

struct TtmlAnimation {
    bool has_duration = false;
    double duration = 0;  // simple duration, seconds
    std::vector<std::pair<TtmlStyleKind, std::vector<std::string>>> values;  // per animated property
    std::vector<KeySpline> key_splines;  // only with calcMode "spline"
    std::optional<std::vector<double>> key_times;
    double repeat_count = 1;
    bool discrete = false;
    bool freeze = false;
};

struct RegionAnimation {
    std::variant<PropertyList, TtmlAnimation> entry;  // a set or an animate
    double begin = 0, end = kOpenEnd;                  // document time, seconds
};

struct TtmlRegion {
    std::string id;
    PropertyList properties;
    std::vector<RegionAnimation> animations;
    double begin = 0, end = kOpenEnd;
};

// ---- body nodes ----

enum class TtmlNodeKind : std::uint8_t { Body, Div, Paragraph, Span, LineBreak, Text, Set, Animate };

struct TtmlTiming {
    bool has_begin = false;
    double begin = 0;
    bool has_end = false;
    double end = 0;
    bool has_dur = false;
    double dur = 0;
    bool sequential = false;
};

enum class SpaceMode : std::uint8_t { Default = 0, Preserve = 1, Unset = 2 };

struct TtmlNode {
    std::optional<std::size_t> parent;
    TtmlTiming timing;
    std::vector<std::size_t> children;
    // The Set and Animate nodes among `children`, in order: what changes this node's style over
    // time, found without walking every child (a div may hold thousands of paragraphs).
    std::vector<std::size_t> style_children;
    PropertyList properties;
    std::string text;  // Text nodes only
    std::optional<std::string> region;
    std::optional<std::string> language;
    double begin = 0, end = 0;  // resolved active interval, seconds; end may be infinite
    std::optional<TtmlAnimation> animation;  // Animate nodes only
    SpaceMode space = SpaceMode::Unset;
    TtmlNodeKind kind = TtmlNodeKind::Span;
};

struct TtmlDocument {
    PropertyList initial;
    std::vector<TtmlRegion> regions;
    // Indexes of `regions` by id (the first region of an id wins), and the regions that may
    // show a background (one of their properties, sets or animations names a colour for it).
    std::unordered_map<std::string, std::size_t> region_by_id;
    std::vector<std::size_t> regions_with_background;
    std::vector<TtmlNode> nodes;  // pre-order; index 0 is the body
    std::string default_language;
    TtmlDocumentParameters params;
    bool root_preserve = false;
    bool uses_disparity = false;
};

}  // namespace nuvra::subtitle::ttml

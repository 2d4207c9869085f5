#include "subtitle/ttml/internal/computed_style.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "subtitle/internal/text.h"
#include "subtitle/ttml/internal/sampling.h"

namespace nuvra::subtitle::ttml {
namespace {

using Unit = TtmlLength::Unit;

// The horizontal font size in root-height units.
std::optional<float> horizontal_font_size(const TtmlLength& l, const TtmlDocumentParameters& p, float base) {
    switch (l.unit) {
    case Unit::Px:
        if (!p.has_root_extent) return std::nullopt;
        return l.value / p.root_width * p.aspect_ratio;
    case Unit::Em:
        return l.value * base;
    case Unit::C:
        return l.value / p.cell_columns * p.aspect_ratio;
    case Unit::Percent:
        return l.value * base / 100;
    case Unit::Rw:
        return l.value / 100 * p.aspect_ratio;
    case Unit::Rh:
        return l.value / 100;
    }
    return std::nullopt;
}

void apply_font_size(TtmlComputedStyle& s, const TtmlComputedStyle& parent, const std::string& value,
                     const TtmlDocumentParameters& p) {
    std::vector<TtmlLength> lengths;
    for (std::string_view word : text::split_whitespace(value))
        if (const auto l = parse_ttml_length(word)) lengths.push_back(*l);
    if (lengths.size() == 1) {
        const auto v = convert_length(lengths[0], Axis::Vertical, p, parent.font_size, parent.font_size);
        if (v && *v > 0) {
            s.font_size = *v;
            s.has_h_font_size = false;
        }
    } else if (lengths.size() == 2) {
        const float h_base = parent.has_h_font_size ? parent.h_font_size : parent.font_size;
        const auto h = horizontal_font_size(lengths[0], p, h_base);
        const auto v = convert_length(lengths[1], Axis::Vertical, p, parent.font_size, parent.font_size);
        if (h && v && *h > 0 && *v > 0) {
            s.has_h_font_size = true;
            s.h_font_size = *h;
            s.font_size = *v;
        }
    }
}

// The words of a textOutline or textShadow value: its colour (the last colour word decides) and
// its lengths, converted vertically with em and % relative to the current font size (px lengths
// without a root extent are left out).
struct DecorationWords {
    PaintKind kind = PaintKind::TextColour;
    std::uint32_t colour = 0;
    std::vector<float> lengths;
};

DecorationWords read_decoration(std::string_view value, const TtmlComputedStyle& s, const TtmlDocumentParameters& p) {
    DecorationWords out;
    for (std::string_view word : text::split_whitespace(value)) {
        if (const auto l = parse_ttml_length(word)) {
            if (const auto v = convert_length(*l, Axis::Vertical, p, s.font_size, s.font_size)) out.lengths.push_back(*v);
            continue;
        }
        const auto c = parse_ttml_color(word);
        out.kind = c ? PaintKind::Own : PaintKind::TextColour;
        out.colour = c.value_or(0);
    }
    return out;
}

void apply_outline(TtmlComputedStyle& s, std::string_view value, const TtmlDocumentParameters& p) {
    const DecorationWords words = value == "none" ? DecorationWords{} : read_decoration(value, s, p);
    if (words.lengths.empty()) {  // "none", or no thickness: later lengths (a blur) never count
        s.outline_kind = PaintKind::None;
        return;
    }
    s.outline_kind = words.kind;
    s.outline_colour = words.colour;
    s.outline_width = std::max(words.lengths[0], 0.0f);
}

void apply_shadow(TtmlComputedStyle& s, std::string_view value, const TtmlDocumentParameters& p) {
    const DecorationWords words = value == "none" ? DecorationWords{} : read_decoration(value, s, p);
    // The larger of the x and y offsets; a third length (the blur radius) is ignored.
    const float d = words.lengths.size() >= 2 ? std::max(words.lengths[0], words.lengths[1]) : 0.0f;
    if (!(d > 0)) {
        s.shadow_kind = PaintKind::None;
        return;
    }
    s.shadow_kind = words.kind;
    s.shadow_colour = words.colour;
    s.shadow_offset = d;
}

void apply_text_decoration(TtmlComputedStyle& s, std::string_view value) {
    for (std::string_view word : text::split_whitespace(value)) {
        if (word == "none") s.underline = s.line_through = false;
        else if (word == "underline") s.underline = true;
        else if (word == "noUnderline") s.underline = false;
        else if (word == "lineThrough") s.line_through = true;
        else if (word == "noLineThrough") s.line_through = false;
    }
}

// Keyword properties: each maps a value to a byte, unknown values keep the field.
bool apply_keyword(TtmlComputedStyle& s, TtmlStyleKind kind, std::string_view v) {
    using K = TtmlStyleKind;
    const auto pick = [&](std::uint8_t& field, std::initializer_list<std::pair<std::string_view, std::uint8_t>> table) {
        for (const auto& [name, code] : table)
            if (v == name) field = code;
    };
    switch (kind) {
    case K::DisplayAlign: pick(s.display_align, {{"before", 0}, {"center", 1}, {"after", 2}}); return true;
    case K::FontWeight: pick(s.bold, {{"bold", 1}, {"normal", 0}}); return true;
    case K::RubyAlign:
        pick(s.ruby_align, {{"start", 0}, {"center", 1}, {"withBase", 1}, {"end", 2}, {"spaceAround", 3}, {"spaceBetween", 4}});
        return true;
    case K::RubyPosition: pick(s.ruby_position, {{"before", 0}, {"after", 1}, {"outside", 2}}); return true;
    case K::TextAlign:
        pick(s.text_align, {{"left", 0}, {"start", 0}, {"justify", 0}, {"center", 1}, {"right", 2}, {"end", 2}});
        return true;
    case K::WritingMode:
        s.writing_mode = (v == "tb" || v == "tbrl") ? WritingMode::VerticalRl
                         : v == "tblr"              ? WritingMode::VerticalLr
                                                    : WritingMode::Horizontal;
        return true;
    default: return false;
    }
}

void apply_property(TtmlComputedStyle& s, const TtmlComputedStyle& parent, TtmlStyleKind kind, std::string_view v,
                    const TtmlDocumentParameters& p, std::optional<TtmlNodeKind> node) {
    using K = TtmlStyleKind;
    if (apply_keyword(s, kind, v)) return;
    switch (kind) {
    case K::BackgroundColor:
        if (node == TtmlNodeKind::Paragraph || node == TtmlNodeKind::Span) {
            const auto c = parse_ttml_color(v);
            s.has_background = c && (*c >> 24) > 0;
            s.background = s.has_background ? *c : 0;
        }
        break;
    case K::Color:
        if (const auto c = parse_ttml_color(v)) {
            s.has_colour = true;
            s.colour = *c;
        }
        break;
    case K::FontFamily:
        if (auto families = ttml_font_families(v); !families.empty())
            s.families = std::make_shared<const std::vector<FontFamily>>(std::move(families));
        break;
    case K::FontStyle: s.italic = v == "italic" || v == "oblique"; break;
    case K::Opacity:
        if (const auto o = text::parse_f32(v); o && std::isfinite(*o)) s.opacity = parent.opacity * std::clamp(*o, 0.0f, 1.0f);
        break;
    case K::TextDecoration: apply_text_decoration(s, v); break;
    case K::TextOutline: apply_outline(s, v, p); break;
    case K::TextShadow: apply_shadow(s, v, p); break;
    case K::Visibility: s.visible = v != "hidden"; break;
    case K::WrapOption: s.wraps = v != "noWrap"; break;
    default: break;  // read by other operations
    }
}

struct AxisPlacement {
    bool named = false;
    bool is_fraction = true;
    float fraction = 0.5f;
    std::optional<TtmlLength> offset;
    bool from_far_edge = false;  // right or bottom
};

// The origin that a position value gives a box of size (w, h); none when invalid.
std::optional<std::pair<float, float>> position_origin(std::string_view value, float w, float h,
                                                       const TtmlDocumentParameters& p, float f) {
    const auto words = text::split_whitespace(value);
    if (words.empty()) return std::nullopt;
    AxisPlacement axes[2];  // horizontal, vertical
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const bool edge = word == "left" || word == "right" || word == "top" || word == "bottom";
        std::optional<TtmlLength> length = edge || word == "center" ? std::nullopt : parse_ttml_length(word);
        if (!edge && word != "center" && !length) return std::nullopt;
        int axis;
        if (edge) axis = (word == "left" || word == "right") ? 0 : 1;
        else axis = axes[0].named ? 1 : 0;
        AxisPlacement& a = axes[axis];
        a = AxisPlacement{true};
        if (word == "center") continue;
        if (!edge) {
            a.is_fraction = length->unit == Unit::Percent;
            if (a.is_fraction) a.fraction = length->value / 100;
            else a.offset = length;
            continue;
        }
        a.from_far_edge = word == "right" || word == "bottom";
        a.fraction = a.from_far_edge ? 1.0f : 0.0f;
        const auto next = i + 1 < words.size() && words.size() >= 3 ? parse_ttml_length(words[i + 1]) : std::nullopt;
        if (!next) continue;
        ++i;
        if (next->unit == Unit::Percent) a.fraction = a.from_far_edge ? 1 - next->value / 100 : next->value / 100;
        else {
            a.is_fraction = false;
            a.offset = next;
        }
    }
    float origin[2];
    const float size[2] = {w, h};
    for (int k = 0; k < 2; ++k) {
        const AxisPlacement& a = axes[k];
        if (a.is_fraction) {
            origin[k] = (1 - size[k]) * a.fraction;
            continue;
        }
        const auto o = convert_length(*a.offset, k == 0 ? Axis::Horizontal : Axis::Vertical, p, f, 1.0f);
        if (!o) return std::nullopt;
        origin[k] = a.from_far_edge ? 1 - size[k] - *o : *o;
    }
    return std::pair(origin[0], origin[1]);
}

// The first two words of a value as (horizontal, vertical) lengths; none unless both convert.
std::optional<std::pair<float, float>> length_pair(const std::string* value, const TtmlDocumentParameters& p, float f) {
    if (!value) return std::nullopt;
    const auto words = text::split_whitespace(*value);
    if (words.size() < 2) return std::nullopt;
    const auto a = parse_ttml_length(words[0]), b = parse_ttml_length(words[1]);
    if (!a || !b) return std::nullopt;
    const auto x = convert_length(*a, Axis::Horizontal, p, f, 1.0f);
    const auto y = convert_length(*b, Axis::Vertical, p, f, 1.0f);
    if (!x || !y) return std::nullopt;
    return std::pair(*x, *y);
}

}  // namespace

std::optional<float> convert_length(const TtmlLength& l, Axis axis, const TtmlDocumentParameters& p, float em_base,
                                    float percent_base) {
    const bool v = axis == Axis::Vertical;
    switch (l.unit) {
    case Unit::Px:
        if (!p.has_root_extent) return std::nullopt;
        return l.value / (v ? p.root_height : p.root_width);
    case Unit::Em:
        return v ? l.value * em_base : l.value * em_base / p.aspect_ratio;
    case Unit::C:
        return l.value / (v ? p.cell_rows : p.cell_columns);
    case Unit::Percent:
        return l.value / 100 * percent_base;
    case Unit::Rw:
        return v ? l.value / 100 * p.aspect_ratio : l.value / 100;
    case Unit::Rh:
        return v ? l.value / 100 : l.value / 100 / p.aspect_ratio;
    }
    return std::nullopt;
}

TtmlComputedStyle root_computed_style(const TtmlDocument& doc) {
    TtmlComputedStyle s;
    s.font_size = 1.0f / doc.params.cell_rows;
    s.preserve_space = doc.root_preserve;
    return s;
}

TtmlComputedStyle apply_ttml_style(const TtmlComputedStyle& parent, const PropertyList& properties,
                                   const TtmlDocumentParameters& params, std::optional<TtmlNodeKind> kind) {
    TtmlComputedStyle s = parent;
    if (kind == TtmlNodeKind::Body || kind == TtmlNodeKind::Div) {
        s.has_background = false;
        s.background = 0;
    }
    if (const std::string* size = find_property(properties, TtmlStyleKind::FontSize)) apply_font_size(s, parent, *size, params);
    for (const TtmlStyleProperty& prop : properties)
        apply_property(s, parent, prop.kind, utf8::trim(prop.value), params, kind);
    return s;
}

PropertyList region_properties_at(const TtmlRegion& region, double t) {
    PropertyList list = region.properties;
    static const std::vector<TtmlStyleKind> kContinuous = {TtmlStyleKind::Disparity, TtmlStyleKind::Position,
                                                           TtmlStyleKind::Opacity};
    for (const RegionAnimation& a : region.animations) {
        if (const auto* set = std::get_if<PropertyList>(&a.entry)) {
            if (a.begin <= t && t < a.end) merge_properties(list, *set);
        } else if (const auto values = discrete_animation_values(std::get<TtmlAnimation>(a.entry), a.begin, a.end, t, kContinuous)) {
            merge_properties(list, *values);
        }
    }
    return list;
}

TtmlComputedStyle region_style_at(const TtmlDocument& doc, std::optional<std::size_t> region, double t) {
    TtmlComputedStyle s = apply_ttml_style(root_computed_style(doc), doc.initial, doc.params, std::nullopt);
    if (region) s = apply_ttml_style(s, region_properties_at(doc.regions[*region], t), doc.params, std::nullopt);
    return s;
}

TtmlRegionRect ttml_region_rect(const PropertyList& properties, const TtmlDocumentParameters& p, float f) {
    TtmlRegionRect r;
    if (const auto extent = length_pair(find_property(properties, TtmlStyleKind::Extent), p, f)) {
        r.width = std::clamp(extent->first, 0.0f, 1.0f);
        r.height = std::clamp(extent->second, 0.0f, 1.0f);
    }
    std::optional<std::pair<float, float>> origin;
    if (const std::string* position = find_property(properties, TtmlStyleKind::Position))
        origin = position_origin(*position, r.width, r.height, p, f);
    if (!origin) origin = length_pair(find_property(properties, TtmlStyleKind::Origin), p, f);
    if (origin) std::tie(r.x, r.y) = *origin;
    return r;
}

std::optional<std::pair<float, float>> position_anchor_point(std::string_view value, const PropertyList& base,
                                                             const TtmlDocumentParameters& params, float font_size,
                                                             std::uint8_t text_align, std::uint8_t display_align) {
    PropertyList list;
    for (const TtmlStyleProperty& prop : base)
        if (prop.kind != TtmlStyleKind::Origin) list.push_back(prop);
    set_style_property(list, TtmlStyleKind::Position, value);
    const TtmlRegionRect probe = ttml_region_rect(list, params, font_size);
    if (!position_origin(value, probe.width, probe.height, params, font_size)) return std::nullopt;
    const auto factor = [](std::uint8_t a) { return a == 0 ? 0.0f : a == 1 ? 0.5f : 1.0f; };
    return std::pair(probe.x + factor(text_align) * probe.width, probe.y + factor(display_align) * probe.height);
}

}  // namespace nuvra::subtitle::ttml

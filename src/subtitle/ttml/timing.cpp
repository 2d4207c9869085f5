#include "subtitle/ttml/internal/timing.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "subtitle/internal/text.h"

namespace nuvra::subtitle::ttml {
namespace {

std::optional<double> non_negative(std::string_view t) {
    const auto v = text::parse_f64(t);
    if (!v || !std::isfinite(*v) || *v < 0) return std::nullopt;
    return v;
}

std::optional<double> clock_time(const TtmlTimingParameters& p, std::string_view t) {
    const auto parts = text::split(t, ':');
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    const auto h = non_negative(parts[0]), m = non_negative(parts[1]), s = non_negative(parts[2]);
    if (!h || !m || !s) return std::nullopt;
    double value = *h * 3600 + *m * 60 + *s;
    if (parts.size() == 4) {
        const std::size_t dot = parts[3].find('.');
        const auto frames = non_negative(parts[3].substr(0, dot));
        const auto sub = non_negative(dot == std::string_view::npos ? std::string_view("0") : parts[3].substr(dot + 1));
        if (!frames || !sub) return std::nullopt;
        value += (*frames + *sub / p.sub_frame_rate) / p.frame_rate;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

double combine_end(double b, double r, const TtmlTiming& t) {
    if (t.has_dur) {
        const double by_dur = b + t.dur;
        if (!t.has_end) return by_dur;
        const double by_end = r + t.end;
        return std::isnan(by_end) ? by_dur : std::fmin(by_dur, by_end);
    }
    return r + t.end;
}

TtmlNodeKind node_kind(TtmlElementKind k) {
    switch (k) {
    case TtmlElementKind::Body: return TtmlNodeKind::Body;
    case TtmlElementKind::Div: return TtmlNodeKind::Div;
    case TtmlElementKind::P: return TtmlNodeKind::Paragraph;
    case TtmlElementKind::Br: return TtmlNodeKind::LineBreak;
    case TtmlElementKind::Set: return TtmlNodeKind::Set;
    case TtmlElementKind::Animate: return TtmlNodeKind::Animate;
    default: return TtmlNodeKind::Span;
    }
}

bool keeps_child(TtmlNodeKind parent, const TtmlContent& child) {
    const TtmlElement* e = child.element();
    const bool timed_styling = parent != TtmlNodeKind::Set && parent != TtmlNodeKind::Animate;
    if (!e) return parent == TtmlNodeKind::Paragraph || parent == TtmlNodeKind::Span ||
                   parent == TtmlNodeKind::LineBreak || parent == TtmlNodeKind::Set || parent == TtmlNodeKind::Animate;
    switch (e->kind) {
    case TtmlElementKind::Set:
    case TtmlElementKind::Animate: return timed_styling;
    case TtmlElementKind::Div: return parent == TtmlNodeKind::Body || parent == TtmlNodeKind::Div;
    case TtmlElementKind::P: return parent == TtmlNodeKind::Div;
    case TtmlElementKind::Span:
    case TtmlElementKind::Br: return parent == TtmlNodeKind::Paragraph || parent == TtmlNodeKind::Span;
    default: return false;
    }
}

}  // namespace

std::optional<double> parse_time_expression(const TtmlTimingParameters& p, std::string_view t) {
    t = utf8::trim(t);
    if (t.find(':') != std::string_view::npos) return clock_time(p, t);
    if (t.empty()) return std::nullopt;
    double unit;
    std::size_t metric = 1;
    if (t.ends_with("ms")) {
        unit = 0.001;
        metric = 2;
    } else {
        switch (t.back()) {
        case 'h': unit = 3600; break;
        case 'm': unit = 60; break;
        case 's': unit = 1; break;
        case 'f': unit = 1 / p.frame_rate; break;
        case 't': unit = 1 / p.tick_rate; break;
        default: return std::nullopt;
        }
    }
    const auto count = non_negative(t.substr(0, t.size() - metric));
    if (!count) return std::nullopt;
    const double value = *count * unit;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

TtmlTiming read_timing_attributes(const std::vector<TtmlAttribute>& attributes, const TtmlTimingParameters& p) {
    TtmlTiming timing;
    bool seen_begin = false, seen_end = false, seen_dur = false, seen_container = false;
    for (const TtmlAttribute& a : attributes) {
        if (a.ns != TtmlNamespace::None) continue;
        const auto read = [&](bool& seen, bool& has, double& value) {
            if (seen) return;
            seen = true;
            if (const auto v = parse_time_expression(p, a.value)) {
                has = true;
                value = *v;
            }
        };
        if (a.local_name == "begin") read(seen_begin, timing.has_begin, timing.begin);
        else if (a.local_name == "end") read(seen_end, timing.has_end, timing.end);
        else if (a.local_name == "dur") read(seen_dur, timing.has_dur, timing.dur);
        else if (a.local_name == "timeContainer" && !seen_container) {
            seen_container = true;
            timing.sequential = a.value == "seq";
        }
    }
    return timing;
}

std::size_t build_ttml_nodes(std::vector<TtmlNode>& nodes, const TtmlElement& e, std::optional<std::size_t> parent,
                             TtmlStyleSheet& sheet, const TtmlTimingParameters& p) {
    TtmlNode node;
    node.parent = parent;
    node.kind = node_kind(e.kind);
    node.timing = read_timing_attributes(e.attributes, p);
    if (node.kind == TtmlNodeKind::Set) {
        node.properties = attribute_properties(e);
    } else if (node.kind == TtmlNodeKind::Animate) {
        node.animation = parse_ttml_animation(e.attributes, p);
        if (node.animation) apply_repeat_duration(node.timing, *node.animation);
    } else {
        node.properties = element_style_properties(sheet, e);
    }
    if (const std::string* r = e.attribute(TtmlNamespace::None, "region")) node.region = *r;
    if (const std::string* lang = e.attribute(TtmlNamespace::Xml, "lang")) node.language = *lang;
    if (const std::string* space = e.attribute(TtmlNamespace::Xml, "space"))
        node.space = *space == "preserve" ? SpaceMode::Preserve : SpaceMode::Default;
    const std::size_t index = nodes.size();
    const TtmlNodeKind kind = node.kind;
    nodes.push_back(std::move(node));
    for (const TtmlContent& child : e.children) {
        if (!keeps_child(kind, child)) continue;
        std::size_t child_index;
        if (const TtmlElement* ce = child.element()) {
            child_index = build_ttml_nodes(nodes, *ce, index, sheet, p);
        } else {
            TtmlNode text_node;
            text_node.parent = index;
            text_node.kind = TtmlNodeKind::Text;
            text_node.text = std::get<std::string>(child.value);
            child_index = nodes.size();
            nodes.push_back(std::move(text_node));
        }
        nodes[index].children.push_back(child_index);
        const TtmlNodeKind child_kind = nodes[child_index].kind;
        if (child_kind == TtmlNodeKind::Set || child_kind == TtmlNodeKind::Animate)
            nodes[index].style_children.push_back(child_index);
    }
    return index;
}

double resolve_node_intervals(std::vector<TtmlNode>& nodes, std::size_t index, double r, bool sequential_parent) {
    const TtmlTiming timing = nodes[index].timing;
    const double b = r + (timing.has_begin ? timing.begin : 0.0);
    double last_child_end = b, largest_end = b;
    double reference = b;
    const std::vector<std::size_t> children = nodes[index].children;
    for (std::size_t c : children) {
        const double child_end = resolve_node_intervals(nodes, c, timing.sequential ? reference : b, timing.sequential);
        if (timing.sequential) reference = child_end;
        last_child_end = child_end;
        if (!std::isnan(child_end)) largest_end = std::isnan(largest_end) ? child_end : std::max(largest_end, child_end);
    }
    double end;
    if (timing.has_dur || timing.has_end) end = combine_end(b, r, timing);
    else if (children.empty()) end = sequential_parent ? b : kOpenEnd;
    else end = timing.sequential ? last_child_end : largest_end;
    nodes[index].begin = b;
    nodes[index].end = std::isnan(b) ? end : std::fmax(end, b);
    return nodes[index].end;
}

void clamp_node_intervals(std::vector<TtmlNode>& nodes, std::size_t index, double pb, double pe) {
    TtmlNode& n = nodes[index];
    n.begin = std::fmax(n.begin, pb);
    if (!std::isnan(pe)) n.end = std::fmin(n.end, pe);
    n.end = std::fmax(n.end, n.begin);
    const double begin = n.begin, end = n.end;
    for (std::size_t c : std::vector<std::size_t>(n.children)) clamp_node_intervals(nodes, c, begin, end);
}

}  // namespace nuvra::subtitle::ttml

// Reading `animate` elements and the `set`/`animate` children of regions into records.
#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "subtitle/internal/text.h"
#include "subtitle/ttml/internal/timing.h"

namespace nuvra::subtitle::ttml {
namespace {

std::vector<std::string> split_semicolon_values(std::string_view t) {
    std::vector<std::string> pieces;
    for (std::string_view piece : text::split(t, ';')) {
        piece = utf8::trim(piece);
        if (!piece.empty()) pieces.emplace_back(piece);
    }
    return pieces;
}

std::vector<std::string> read_key_list(const std::vector<TtmlAttribute>& attributes, std::string_view name) {
    for (const TtmlAttribute& a : attributes)
        if (a.ns == TtmlNamespace::None && a.local_name == name) return split_semicolon_values(a.value);
    return {};
}

const std::string* unprefixed(const std::vector<TtmlAttribute>& attributes, std::string_view name) {
    for (const TtmlAttribute& a : attributes)
        if (a.ns == TtmlNamespace::None && a.local_name == name) return &a.value;
    return nullptr;
}

std::vector<KeySpline> parse_key_splines(const std::vector<std::string>& pieces) {
    std::vector<KeySpline> splines;
    for (const std::string& piece : pieces) {
        std::vector<float> numbers;
        std::string_view rest = piece;
        std::size_t i = 0;
        while (i <= rest.size()) {
            const std::size_t end = rest.find_first_of(", \t\r\n", i);
            const std::string_view token = rest.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
            if (const auto v = text::parse_f32(token); !token.empty() && v) numbers.push_back(*v);
            if (end == std::string_view::npos) break;
            i = end + 1;
        }
        if (numbers.size() == 4) splines.push_back({numbers[0], numbers[1], numbers[2], numbers[3]});
    }
    return splines;
}

}  // namespace

std::optional<TtmlAnimation> parse_ttml_animation(const std::vector<TtmlAttribute>& attributes,
                                                  const TtmlTimingParameters& params) {
    TtmlAnimation a;
    for (const TtmlAttribute& attr : attributes) {
        if (attr.ns != TtmlNamespace::Styling) continue;
        const auto kind = ttml_style_kind(attr.local_name);
        std::vector<std::string> values = split_semicolon_values(attr.value);
        if (!kind || values.empty()) continue;
        a.values.emplace_back(*kind, std::move(values));
    }
    if (a.values.empty()) return std::nullopt;
    std::vector<double> key_times;
    for (const std::string& piece : read_key_list(attributes, "keyTimes"))
        if (const auto v = text::parse_f64(piece); v && std::isfinite(*v)) key_times.push_back(std::clamp(*v, 0.0, 1.0));
    if (!key_times.empty()) a.key_times = std::move(key_times);
    const std::string* mode = unprefixed(attributes, "calcMode");
    a.discrete = mode && *mode == "discrete";
    if (mode && *mode == "spline") a.key_splines = parse_key_splines(read_key_list(attributes, "keySplines"));
    if (const std::string* repeat = unprefixed(attributes, "repeatCount")) {
        const std::string_view r = utf8::trim(*repeat);
        const auto v = text::parse_f64(r);
        a.repeat_count = r == "indefinite" ? kOpenEnd : (v && std::isfinite(*v) && *v > 0) ? *v : 1.0;
    }
    const std::string* fill = unprefixed(attributes, "fill");
    a.freeze = fill && *fill == "freeze";
    if (const std::string* dur = unprefixed(attributes, "dur")) {
        if (const auto d = parse_time_expression(params, *dur); d && *d > 0) {
            a.has_duration = true;
            a.duration = *d;
        }
    }
    return a;
}

void apply_repeat_duration(TtmlTiming& timing, const TtmlAnimation& animation) {
    if (!animation.has_duration || animation.repeat_count == 1.0) return;
    timing.has_dur = true;
    timing.dur = animation.repeat_count * animation.duration;
}

std::vector<RegionAnimation> read_region_animations(const TtmlElement& region, const TtmlTimingParameters& params,
                                                    double rb, double re) {
    std::vector<RegionAnimation> entries;
    for (const TtmlContent& child : region.children) {
        const TtmlElement* e = child.element();
        if (!e || (e->kind != TtmlElementKind::Animate && e->kind != TtmlElementKind::Set)) continue;
        TtmlTiming timing = read_timing_attributes(e->attributes, params);
        RegionAnimation entry;
        if (e->kind == TtmlElementKind::Animate) {
            auto animation = parse_ttml_animation(e->attributes, params);
            if (!animation) continue;
            apply_repeat_duration(timing, *animation);
            entry.entry = std::move(*animation);
        } else {
            entry.entry = attribute_properties(*e);
        }
        const double begin = rb + (timing.has_begin ? timing.begin : 0.0);
        double end = timing.has_end ? rb + timing.end : kOpenEnd;
        if (timing.has_dur) end = timing.has_end ? std::fmin(begin + timing.dur, rb + timing.end) : begin + timing.dur;
        entry.begin = std::fmax(begin, rb);
        entry.end = std::fmin(std::fmax(end, entry.begin), re);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace nuvra::subtitle::ttml

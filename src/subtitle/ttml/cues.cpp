// The body walk: the document is cut at every instant where anything shown can change; in each
// interval the active paragraphs (each styled again only when something of its own changes) are
// grouped by region and language into cues, and a cue equal to its predecessor in everything but
// time lengthens it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/utf8.h"
#include "subtitle/internal/text.h"
#include "subtitle/ttml/internal/body.h"
#include "subtitle/ttml/internal/sampling.h"

namespace nuvra::subtitle::ttml {
namespace {

constexpr int kMaxRepetitions = 10'000;

struct ParagraphBlock {
    std::vector<StyledRun> runs;
    TtmlComputedStyle style;
    std::size_t paragraph;
};

struct CueGroup {
    std::optional<std::size_t> region;
    std::string language;
    std::vector<const ParagraphBlock*> blocks;  // kept by the walk's styled paragraphs
};

enum class BackgroundMode { None, Always, WhenActive };
struct RegionBackground {
    BackgroundMode mode = BackgroundMode::None;
    std::uint32_t colour = 0;
};

std::string trimmed(const std::string* v) { return v ? std::string(utf8::trim(*v)) : std::string(); }

std::vector<std::size_t> ancestor_chain(const std::vector<TtmlNode>& nodes, std::size_t n) {
    std::vector<std::size_t> chain{n};
    while (nodes[chain.back()].parent) chain.push_back(*nodes[chain.back()].parent);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Key instants of an animation active over [b, e).
void add_key_instants(std::vector<double>& out, const TtmlAnimation& a, double b, double e) {
    const double d = a.has_duration ? a.duration : e - b;
    if (!(std::isfinite(d) && d > 0)) return;
    std::size_t n = 0;
    for (const auto& [kind, values] : a.values) n = std::max(n, values.size());
    const std::vector<double> keys = animation_key_fractions(a, n);
    for (int i = 0; i < kMaxRepetitions; ++i) {
        const double base = b + i * d;
        if (base >= e) break;
        for (double k : keys)
            if (base + k * d <= e) out.push_back(base + k * d);
    }
}

void add_region_instants(std::vector<double>& out, const TtmlRegion& r) {
    out.push_back(r.begin);
    out.push_back(r.end);
    for (const RegionAnimation& a : r.animations) {
        out.push_back(a.begin);
        out.push_back(a.end);
        if (const auto* anim = std::get_if<TtmlAnimation>(&a.entry)) add_key_instants(out, *anim, a.begin, a.end);
    }
}

void sorted_finite(std::vector<double>& out) {
    std::erase_if(out, [](double v) { return !std::isfinite(v); });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The region id that paragraph `p` names, or the nearest of its ancestors does.
const std::string* region_reference(const TtmlDocument& doc, std::size_t p) {
    for (std::optional<std::size_t> n = p; n; n = doc.nodes[*n].parent)
        if (doc.nodes[*n].region) return &*doc.nodes[*n].region;
    return nullptr;
}

std::vector<double> boundaries(const TtmlDocument& doc) {
    std::vector<double> out;
    for (const TtmlNode& n : doc.nodes) {
        if (!(n.begin < n.end)) continue;
        out.push_back(n.begin);
        out.push_back(n.end);
        if (n.kind == TtmlNodeKind::Animate && n.animation) add_key_instants(out, *n.animation, n.begin, n.end);
    }
    for (const TtmlRegion& r : doc.regions) add_region_instants(out, r);
    sorted_finite(out);
    return out;
}

// The instants at which what styles paragraph `p` can change: the timing of the paragraph, of
// its descendants, of its ancestors and of their sets and animations, and of its region. Between
// two of them its styling stays the same.
std::vector<double> paragraph_instants(const TtmlDocument& doc, std::size_t p) {
    std::vector<double> out;
    const auto add_node = [&](std::size_t n) {
        const TtmlNode& node = doc.nodes[n];
        if (!(node.begin < node.end)) return;
        out.push_back(node.begin);
        out.push_back(node.end);
        if (node.kind == TtmlNodeKind::Animate && node.animation) add_key_instants(out, *node.animation, node.begin, node.end);
    };
    for (std::size_t n : ancestor_chain(doc.nodes, p)) {
        add_node(n);
        for (std::size_t c : doc.nodes[n].style_children) add_node(c);
    }
    // Pre-order: the descendants follow the paragraph, up to the first node whose parent lies before it.
    for (std::size_t n = p + 1; n < doc.nodes.size() && doc.nodes[n].parent && *doc.nodes[n].parent >= p; ++n) add_node(n);
    if (const std::string* ref = region_reference(doc, p))
        if (const auto found = doc.region_by_id.find(*ref); found != doc.region_by_id.end())
            add_region_instants(out, doc.regions[found->second]);
    sorted_finite(out);
    return out;
}

std::string paragraph_language(const TtmlDocument& doc, std::size_t p) {
    for (std::optional<std::size_t> n = p; n; n = doc.nodes[*n].parent)
        if (doc.nodes[*n].language) return *doc.nodes[*n].language;
    return doc.default_language;
}

// A paragraph as styled at one instant, kept until the next instant that can change it: a
// paragraph shown across many cuts (others begin and end meanwhile) is styled once, not at every cut.
struct StyledParagraph {
    std::vector<double> instants;  // paragraph_instants
    double until = -std::numeric_limits<double>::infinity();
    std::optional<std::optional<std::size_t>> region;  // as paragraph_region gives it
    std::optional<ParagraphBlock> block;
};

struct Walk {
    const TtmlDocument& doc;
    std::vector<std::string> languages;
    std::vector<std::string> paragraph_languages;  // by node index, paragraphs only
    std::vector<TtmlLanguageTrack> tracks;
    std::map<std::tuple<std::size_t, bool, std::size_t>, std::size_t> last_cue;
    std::unordered_map<std::size_t, StyledParagraph> styled;  // by paragraph, active ones only
};

// The region a paragraph is shown in: none for "without region", nullopt-in-optional for hidden.
std::optional<std::optional<std::size_t>> paragraph_region(const TtmlDocument& doc, std::size_t p, double t) {
    const std::string* ref = region_reference(doc, p);
    if (!ref) return std::optional<std::size_t>{};
    const auto found = doc.region_by_id.find(*ref);
    if (found == doc.region_by_id.end()) return std::optional<std::size_t>{};
    const TtmlRegion& region = doc.regions[found->second];
    if (!(region.begin <= t && t < region.end)) return std::nullopt;
    if (trimmed(find_property(region_properties_at(region, t), TtmlStyleKind::Display)) == "none") return std::nullopt;
    return std::optional<std::size_t>{found->second};
}

std::optional<ParagraphBlock> style_paragraph(const TtmlDocument& doc, std::size_t p, std::optional<std::size_t> region, double t) {
    TtmlComputedStyle style = region_style_at(doc, region, t);
    for (std::size_t n : ancestor_chain(doc.nodes, p)) {
        const PropertyList props = node_style_at(doc.nodes, n, t);
        if (trimmed(find_property(props, TtmlStyleKind::Display)) == "none") return std::nullopt;
        style = apply_ttml_style(style, props, doc.params, doc.nodes[n].kind);
        if (doc.nodes[n].space != SpaceMode::Unset) style.preserve_space = doc.nodes[n].space == SpaceMode::Preserve;
    }
    std::vector<RunItem> items;
    ttml_span_runs(doc, p, style, t, items);
    return ParagraphBlock{collapse_paragraph_space(items), style, p};
}

RegionBackground region_background(const TtmlDocument& doc, std::size_t r, double t) {
    const TtmlRegion& region = doc.regions[r];
    if (!(region.begin <= t && t < region.end)) return {};
    const PropertyList props = region_properties_at(region, t);
    const std::string* bg = find_property(props, TtmlStyleKind::BackgroundColor);
    const auto colour = bg ? parse_ttml_color(*bg) : std::nullopt;
    if (!colour || trimmed(find_property(props, TtmlStyleKind::Display)) == "none") return {};
    const TtmlComputedStyle style = region_style_at(doc, r, t);
    if (!style.visible) return {};
    const float alpha = std::clamp(std::round(static_cast<float>(*colour >> 24) * style.opacity), 0.0f, 255.0f);
    if (alpha == 0) return {};
    const BackgroundMode mode =
        trimmed(find_property(props, TtmlStyleKind::ShowBackground)) == "whenActive" ? BackgroundMode::WhenActive : BackgroundMode::Always;
    return {mode, (*colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha) << 24)};
}

// Div and Paragraph (block) or Body, Div and Paragraph (container) ancestors of the group's
// paragraphs, each once, in document order.
std::vector<std::size_t> group_ancestors(const TtmlDocument& doc, const CueGroup& g, bool include_body) {
    std::vector<std::size_t> out;
    for (const ParagraphBlock* b : g.blocks)
        for (std::size_t n : ancestor_chain(doc.nodes, b->paragraph)) {
            const TtmlNodeKind k = doc.nodes[n].kind;
            if (k == TtmlNodeKind::Div || k == TtmlNodeKind::Paragraph || (include_body && k == TtmlNodeKind::Body))
                out.push_back(n);
        }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

HorizontalAlign to_horizontal(std::uint8_t a) {
    return a == 0 ? HorizontalAlign::Left : a == 1 ? HorizontalAlign::Center : HorizontalAlign::Right;
}

VerticalAlign to_vertical(std::uint8_t a) {
    return a == 0 ? VerticalAlign::Top : a == 1 ? VerticalAlign::Middle : VerticalAlign::Bottom;
}

float align_factor(std::uint8_t a) { return a == 0 ? 0.0f : a == 1 ? 0.5f : 1.0f; }

PropertyList placement_properties(const TtmlDocument& doc, const CueGroup& g, double t) {
    PropertyList placement = g.region ? region_properties_at(doc.regions[*g.region], t) : PropertyList{};
    for (std::size_t n : group_ancestors(doc, g, false)) {
        const PropertyList props = node_style_at(doc.nodes, n, t);
        for (TtmlStyleKind k : {TtmlStyleKind::Disparity, TtmlStyleKind::Extent, TtmlStyleKind::Origin, TtmlStyleKind::Position})
            if (const std::string* v = find_property(props, k)) set_style_property(placement, k, *v);
    }
    return placement;
}

std::vector<CueAnimation> cue_animations(const TtmlDocument& doc, const CueGroup& g) {
    std::vector<CueAnimation> out;
    if (g.region)
        for (const RegionAnimation& a : doc.regions[*g.region].animations)
            if (const auto* anim = std::get_if<TtmlAnimation>(&a.entry)) out.push_back({anim, a.begin, a.end, true});
    for (std::size_t n : group_ancestors(doc, g, true)) {
        for (std::size_t c : doc.nodes[n].style_children) {
            const TtmlNode& child = doc.nodes[c];
            if (child.kind == TtmlNodeKind::Animate && child.animation)
                out.push_back({&*child.animation, child.begin, child.end, doc.nodes[n].kind != TtmlNodeKind::Body});
        }
    }
    return out;
}

void join_paragraph_runs(CueText& cue, const CueGroup& g, bool has_region) {
    const auto effective = [&](const ParagraphBlock& b) -> std::uint8_t {
        return b.style.text_align != 255 ? b.style.text_align : has_region ? 0 : 1;
    };
    const bool shared = std::all_of(g.blocks.begin(), g.blocks.end(),
                                    [&](const ParagraphBlock* b) { return effective(*b) == effective(*g.blocks.front()); });
    for (std::size_t i = 0; i < g.blocks.size(); ++i) {
        std::vector<StyledRun> runs = g.blocks[i]->runs;
        if (!shared)
            for (StyledRun& run : runs) run.style.text_align = to_horizontal(effective(*g.blocks[i]));
        if (i > 0 && !runs.empty()) push_styled_text(cue, "\n", runs.front().style);
        for (const StyledRun& run : runs) push_styled_text(cue, run.text, run.style);
    }
}

void place_in_region(CueText& cue, const TtmlDocument& doc, const CueGroup& g, double t, const PropertyList& placement,
                     const TtmlComputedStyle& base, const std::vector<CueAnimation>& animations, const CueInterval& interval,
                     const RegionBackground& background) {
    const TtmlComputedStyle region_style = region_style_at(doc, g.region, t);
    const TtmlRegionRect rect = ttml_region_rect(placement, doc.params, base.font_size);
    const std::uint8_t text_align = base.text_align != 255 ? base.text_align : 0;
    const std::uint8_t display_align = region_style.display_align;
    cue.align_h = to_horizontal(text_align);
    cue.align_v = to_vertical(display_align);
    const float ax = rect.x + align_factor(text_align) * rect.width;
    const float ay = rect.y + align_factor(display_align) * rect.height;
    MotionTrack motion;
    if (region_style.writing_mode == WritingMode::Horizontal) {
        motion = motion_track(animations, interval, [&](std::string_view value) {
            return position_anchor_point(value, placement, doc.params, base.font_size, text_align, display_align);
        });
    }
    if (motion) cue.position = motion;
    else cue.position = FixedPosition{ax, ay};
    cue.margins = CueMargins{rect.x, 1 - rect.x - rect.width, 0};
    cue.region = CueRegion{rect.x, rect.y, rect.width, rect.height, false, region_style.writing_mode};
    if (region_style.writing_mode != WritingMode::Horizontal && !motion) cue.origin = std::pair(rect.x + rect.width, rect.y);
    if (background.mode != BackgroundMode::None)
        cue.anchor_box = CueAnchorBox{rect.x - ax, rect.y - ay, rect.width, rect.height, rgba_from_u32(background.colour)};
}

Cue build_cue(const TtmlDocument& doc, const CueGroup& g, double t, double next, const RegionBackground& background) {
    CueText cue;
    const PropertyList placement = placement_properties(doc, g, t);
    const std::vector<CueAnimation> animations = cue_animations(doc, g);
    const TtmlComputedStyle base = g.blocks.empty() ? region_style_at(doc, g.region, t) : g.blocks.front()->style;
    join_paragraph_runs(cue, g, g.region.has_value());
    const MediaTime start = media_time_of(t), end = media_time_of(next);
    const CueInterval interval{t, next, end - start};
    cue.fade = opacity_track(animations, interval);
    if (doc.uses_disparity) cue.depth = disparity_track(animations, interval, placement, doc.params, base.font_size);
    if (g.region) {
        place_in_region(cue, doc, g, t, placement, base, animations, interval, background);
    } else {
        cue.align_h = to_horizontal(base.text_align != 255 ? base.text_align : 1);
        cue.align_v = VerticalAlign::Bottom;
    }
    cue.wrap = base.wraps ? WrapMode::EndOfLine : WrapMode::None;
    return Cue{std::move(cue), start, end};
}

bool same_position(const std::optional<CuePosition>& a, const std::optional<CuePosition>& b) {
    if (!a || !b) return !a && !b;
    if (a->index() != b->index()) return false;
    if (const auto* fa = std::get_if<FixedPosition>(&*a)) {
        const auto& fb = std::get<FixedPosition>(*b);
        return fa->x == fb.x && fa->y == fb.y;
    }
    return keyframes_equal(std::get<MotionTrack>(*a), std::get<MotionTrack>(*b));
}

template <class T, class Eq>
bool optional_eq(const std::optional<T>& a, const std::optional<T>& b, Eq eq) {
    if (!a || !b) return !a && !b;
    return eq(*a, *b);
}

// Equal in everything but the times (floats exactly, so NaN never matches).
bool same_but_times(const CueText& a, const CueText& b) {
    if (a.runs.size() != b.runs.size()) return false;
    for (std::size_t i = 0; i < a.runs.size(); ++i)
        if (a.runs[i].text != b.runs[i].text || !cue_style_eq(a.runs[i].style, b.runs[i].style)) return false;
    const bool boxes = optional_eq(a.anchor_box, b.anchor_box, [](const CueAnchorBox& x, const CueAnchorBox& y) {
        return x.dx == y.dx && x.dy == y.dy && x.width == y.width && x.height == y.height && x.color == y.color;
    });
    const bool margins = optional_eq(a.margins, b.margins, [](const CueMargins& x, const CueMargins& y) {
        return x.left == y.left && x.right == y.right && x.vertical == y.vertical;
    });
    const bool regions = optional_eq(a.region, b.region, [](const CueRegion& x, const CueRegion& y) {
        return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height &&
               x.flip_vertical == y.flip_vertical && x.writing_mode == y.writing_mode;
    });
    const bool origins = optional_eq(a.origin, b.origin, [](const auto& x, const auto& y) { return x.first == y.first && x.second == y.second; });
    return boxes && margins && regions && origins && same_position(a.position, b.position) && a.align_h == b.align_h &&
           a.align_v == b.align_v && a.wrap == b.wrap && a.layer == b.layer && keyframes_equal(a.fade, b.fade) &&
           keyframes_equal(a.depth, b.depth);
}

bool is_static(const CueText& c) {
    const MotionTrack* motion = c.position ? std::get_if<MotionTrack>(&*c.position) : nullptr;
    return track_is_constant(c.fade) && track_is_constant(c.depth) && (!motion || track_is_constant(*motion));
}

void emit(Walk& w, const CueGroup& g, Cue cue) {
    auto track = std::find_if(w.tracks.begin(), w.tracks.end(), [&](const TtmlLanguageTrack& tr) { return tr.language == g.language; });
    if (track == w.tracks.end()) {
        w.tracks.push_back({g.language, {}});
        track = std::prev(w.tracks.end());
    }
    const auto key = std::tuple(static_cast<std::size_t>(track - w.tracks.begin()), g.region.has_value(), g.region.value_or(0));
    if (const auto last = w.last_cue.find(key); last != w.last_cue.end()) {
        Cue& previous = track->cues[last->second];
        if (previous.end == cue.start && is_static(cue.text()) && same_but_times(previous.text(), cue.text())) {
            previous.end = cue.end;
            return;
        }
    }
    w.last_cue[key] = track->cues.size();
    track->cues.push_back(std::move(cue));
}

bool is_blank(const CueText& c) {
    return !c.anchor_box && std::all_of(c.runs.begin(), c.runs.end(), [](const StyledRun& r) { return utf8::trim(r.text).empty(); });
}

// Paragraph `p` styled at `t`: the kept styling while no instant that can change it has passed.
const StyledParagraph& styled_at(Walk& w, std::size_t p, double t) {
    auto [found, added] = w.styled.try_emplace(p);
    StyledParagraph& styled = found->second;
    if (added) styled.instants = paragraph_instants(w.doc, p);
    if (t < styled.until) return styled;
    const auto next = std::upper_bound(styled.instants.begin(), styled.instants.end(), t);
    styled.until = next == styled.instants.end() ? std::numeric_limits<double>::infinity() : *next;
    styled.region = paragraph_region(w.doc, p, t);
    styled.block.reset();
    if (styled.region) styled.block = style_paragraph(w.doc, p, *styled.region, t);
    return styled;
}

std::vector<CueGroup> group_paragraphs(Walk& w, const std::vector<std::size_t>& active, double t) {
    std::vector<CueGroup> groups;
    for (std::size_t p : active) {
        const StyledParagraph& styled = styled_at(w, p, t);
        if (!styled.region || !styled.block) continue;
        const std::optional<std::size_t>& region = *styled.region;
        const std::string& language = w.paragraph_languages[p];
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const CueGroup& x) { return x.region == region && x.language == language; });
        if (g == groups.end()) {
            groups.push_back({region, language, {}});
            g = std::prev(groups.end());
        }
        g->blocks.push_back(&*styled.block);
    }
    return groups;
}

void sweep_interval(Walk& w, const std::vector<std::size_t>& active, double t, double next) {
    std::vector<CueGroup> groups = group_paragraphs(w, active, t);
    std::vector<RegionBackground> backgrounds(w.doc.regions.size());
    for (std::size_t r : w.doc.regions_with_background) backgrounds[r] = region_background(w.doc, r, t);
    for (std::size_t r : w.doc.regions_with_background) {
        if (backgrounds[r].mode != BackgroundMode::Always) continue;
        for (const std::string& language : w.languages) {
            const bool exists = std::any_of(groups.begin(), groups.end(),
                                            [&](const CueGroup& x) { return x.region == r && x.language == language; });
            if (!exists) groups.push_back({r, language, {}});
        }
    }
    for (const CueGroup& g : groups) {
        Cue cue = build_cue(w.doc, g, t, next, g.region ? backgrounds[*g.region] : RegionBackground{});
        if (!is_blank(cue.text())) emit(w, g, std::move(cue));
    }
}

}  // namespace

std::vector<TtmlLanguageTrack> ttml_body_to_cues(const TtmlDocument& doc) {
    Walk w{doc, {}, std::vector<std::string>(doc.nodes.size()), {}, {}, {}};
    std::vector<std::size_t> paragraphs;
    for (std::size_t i = 0; i < doc.nodes.size(); ++i)
        if (doc.nodes[i].kind == TtmlNodeKind::Paragraph && doc.nodes[i].end > doc.nodes[i].begin) paragraphs.push_back(i);
    std::stable_sort(paragraphs.begin(), paragraphs.end(), [&](std::size_t a, std::size_t b) {
        return std::strong_order(doc.nodes[a].begin, doc.nodes[b].begin) < 0;
    });
    for (std::size_t p : paragraphs) {
        w.paragraph_languages[p] = paragraph_language(doc, p);
        if (std::find(w.languages.begin(), w.languages.end(), w.paragraph_languages[p]) == w.languages.end())
            w.languages.push_back(w.paragraph_languages[p]);
    }
    const std::vector<double> cuts = boundaries(doc);
    std::vector<std::size_t> active;
    std::size_t next_paragraph = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const double t = cuts[i];
        const double next = i + 1 < cuts.size() ? cuts[i + 1] : kOpenEnd;
        for (; next_paragraph < paragraphs.size() && doc.nodes[paragraphs[next_paragraph]].begin <= t; ++next_paragraph)
            active.insert(std::upper_bound(active.begin(), active.end(), paragraphs[next_paragraph]), paragraphs[next_paragraph]);
        std::erase_if(active, [&](std::size_t p) {
            if (doc.nodes[p].end > t) return false;
            w.styled.erase(p);
            return true;
        });
        sweep_interval(w, active, t, next);
    }
    return std::move(w.tracks);
}

}  // namespace nuvra::subtitle::ttml

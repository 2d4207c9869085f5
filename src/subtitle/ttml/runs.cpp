// A paragraph's content into styled runs: the span walk, ruby containers, white space, and the
// conversion of a computed style into a run's CueStyle.
#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "subtitle/internal/text.h"
#include "subtitle/ttml/internal/body.h"
#include "subtitle/ttml/internal/sampling.h"

namespace nuvra::subtitle::ttml {
namespace {

bool active_at(const TtmlNode& n, double t) { return n.begin <= t && t < n.end; }

std::string trimmed_property(const PropertyList& list, TtmlStyleKind kind) {
    const std::string* v = find_property(list, kind);
    return v ? std::string(utf8::trim(*v)) : std::string();
}

std::optional<Rgba> scaled(std::uint32_t colour, float opacity) {
    Rgba c = rgba_from_u32(colour);
    c.a = static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(c.a) * opacity), 0.0f, 255.0f));
    return c;
}

bool ruby_child_visible(const TtmlDocument& doc, std::size_t index, double t) {
    const TtmlNode& n = doc.nodes[index];
    const bool kind_ok = n.kind == TtmlNodeKind::Body || n.kind == TtmlNodeKind::Div ||
                         n.kind == TtmlNodeKind::Paragraph || n.kind == TtmlNodeKind::Span ||
                         n.kind == TtmlNodeKind::LineBreak;
    return kind_ok && active_at(n, t) &&
           trimmed_property(node_style_at(doc.nodes, index, t), TtmlStyleKind::Display) != "none";
}

std::string ruby_role_at(const TtmlDocument& doc, std::size_t index, double t) {
    return trimmed_property(node_style_at(doc.nodes, index, t), TtmlStyleKind::Ruby);
}

TtmlComputedStyle ruby_child_style(const TtmlDocument& doc, double t, const TtmlComputedStyle& parent, std::size_t index) {
    return apply_ttml_style(parent, node_style_at(doc.nodes, index, t), doc.params, doc.nodes[index].kind);
}

// The child's style with its sizes halved unless it sets its own font size.
TtmlComputedStyle ruby_text_style(const TtmlDocument& doc, double t, const TtmlComputedStyle& parent, std::size_t index) {
    TtmlComputedStyle s = ruby_child_style(doc, t, parent, index);
    if (!find_property(node_style_at(doc.nodes, index, t), TtmlStyleKind::FontSize)) {
        s.font_size = parent.font_size / 2;
        if (s.has_h_font_size) s.h_font_size = parent.h_font_size / 2;
    }
    return s;
}

void attach_ruby_annotation(const TtmlDocument& doc, std::size_t index, const TtmlComputedStyle& style,
                            std::uint8_t position, double t, std::vector<RubyText>& annotations) {
    std::vector<RunItem> items;
    ttml_span_runs(doc, index, style, t, items);
    std::string joined;
    for (const RunItem& item : items) {
        if (item.line_break) continue;
        for (std::string_view word : text::split_whitespace(item.text)) {
            if (!joined.empty()) joined += ' ';
            joined.append(word);
        }
    }
    if (!joined.empty()) annotations.push_back({StyledRun{std::move(joined), computed_style_to_cue_style(style)}, position});
}

}  // namespace

MediaTime media_time_of(double seconds) {
    if (!std::isfinite(seconds)) return MediaTime((std::int64_t{1} << 61) - 1);
    return media_time_from_seconds(seconds);
}

CueStyle computed_style_to_cue_style(const TtmlComputedStyle& s) {
    CueStyle c;
    const std::optional<Rgba> text_colour = s.has_colour ? scaled(s.colour, s.opacity) : std::nullopt;
    const auto paint = [&](PaintKind kind, std::uint32_t own) -> std::optional<Rgba> {
        if (kind == PaintKind::Own) return scaled(own, s.opacity);
        return text_colour;
    };
    if (s.outline_kind != PaintKind::None) {
        c.outline_width = s.outline_width;
        c.outline_color = paint(s.outline_kind, s.outline_colour);
    }
    if (s.shadow_kind != PaintKind::None) {
        c.shadow_offset = s.shadow_offset;
        c.shadow_color = paint(s.shadow_kind, s.shadow_colour);
    }
    c.color = text_colour;
    if (s.has_h_font_size) c.scale_x = s.h_font_size / s.font_size;
    c.font_size = FontSize{FontSize::Kind::Scaled, s.font_size};
    c.font_family = s.families;
    c.italic = s.italic;
    c.underline = s.underline;
    c.strikeout = s.line_through;
    if (s.bold != 2) c.bold = s.bold == 1;
    if (s.has_background) c.background_color = scaled(s.background, s.opacity);
    if (!s.visible) {
        // Takes its place in the layout and shows nothing.
        c.outline_width = 0.0f;
        c.shadow_offset = 0.0f;
        c.underline = c.strikeout = false;
        c.color = Rgba{0, 0, 0, 0};
        c.background_color.reset();
    }
    return c;
}

void ttml_span_runs(const TtmlDocument& doc, std::size_t node, const TtmlComputedStyle& style, double t,
                    std::vector<RunItem>& out) {
    for (std::size_t c : doc.nodes[node].children) {
        const TtmlNode& child = doc.nodes[c];
        if (child.kind == TtmlNodeKind::Set || child.kind == TtmlNodeKind::Animate || !active_at(child, t)) continue;
        if (child.kind == TtmlNodeKind::LineBreak) {
            out.push_back(RunItem{true});
            continue;
        }
        if (child.kind == TtmlNodeKind::Text) {
            out.push_back(RunItem{false, child.text, computed_style_to_cue_style(style), style.preserve_space});
            continue;
        }
        const PropertyList props = node_style_at(doc.nodes, c, t);
        if (trimmed_property(props, TtmlStyleKind::Display) == "none") continue;
        TtmlComputedStyle child_style = apply_ttml_style(style, props, doc.params, child.kind);
        if (child.space != SpaceMode::Unset) child_style.preserve_space = child.space == SpaceMode::Preserve;
        if (trimmed_property(props, TtmlStyleKind::Ruby) == "container") ruby_container_runs(doc, c, child_style, t, out);
        else ttml_span_runs(doc, c, child_style, t, out);
    }
}

void ruby_container_runs(const TtmlDocument& doc, std::size_t container, const TtmlComputedStyle& g, double t,
                         std::vector<RunItem>& out) {
    std::vector<RunItem> base;
    std::vector<RubyText> annotations;
    for (std::size_t c : doc.nodes[container].children) {
        if (!ruby_child_visible(doc, c, t)) continue;
        const std::string role = ruby_role_at(doc, c, t);
        if (role == "base") {
            ttml_span_runs(doc, c, ruby_child_style(doc, t, g, c), t, base);
        } else if (role == "text") {
            const TtmlComputedStyle w = ruby_text_style(doc, t, g, c);
            attach_ruby_annotation(doc, c, w, w.ruby_position, t, annotations);
        } else if (role == "baseContainer" || role == "textContainer") {
            const bool is_text = role == "textContainer";
            const TtmlComputedStyle w = is_text ? ruby_text_style(doc, t, g, c) : ruby_child_style(doc, t, g, c);
            for (std::size_t gc : doc.nodes[c].children) {
                if (!ruby_child_visible(doc, gc, t) || ruby_role_at(doc, gc, t) != (is_text ? "text" : "base")) continue;
                if (is_text) attach_ruby_annotation(doc, gc, ruby_child_style(doc, t, w, gc), w.ruby_position, t, annotations);
                else ttml_span_runs(doc, gc, ruby_child_style(doc, t, w, gc), t, base);
            }
        }
    }
    for (RunItem& item : base) {
        if (!item.line_break && !annotations.empty())
            item.style.ruby = Box<RubyAnnotation>(RubyAnnotation{annotations, container, g.ruby_align});
        out.push_back(std::move(item));
    }
}

std::vector<StyledRun> collapse_paragraph_space(const std::vector<RunItem>& items) {
    struct Entry {
        char32_t cp;
        bool preserve;
        std::size_t run;
    };
    std::vector<Entry> entries;
    std::vector<const RunItem*> runs;
    for (const RunItem& item : items) {
        if (item.line_break) {
            entries.push_back({U'\n', true, runs.empty() ? 0 : runs.size() - 1});
            continue;
        }
        runs.push_back(&item);
        for (std::size_t i = 0; i < item.text.size();) {
            char32_t cp = utf8::next_code_point(item.text, i);
            if (cp == U'\r') continue;
            if (cp == U'\t' || (cp == U'\n' && !item.preserve)) cp = U' ';
            entries.push_back({cp, item.preserve, runs.size() - 1});
        }
    }
    if (runs.empty()) return {};
    // trailing[i]: from i to the next line feed or the end there are only collapsible spaces.
    std::vector<bool> trailing(entries.size() + 1, true);
    for (std::size_t i = entries.size(); i-- > 0;) {
        const Entry& e = entries[i];
        trailing[i] = e.cp == U'\n' || (e.cp == U' ' && !e.preserve && trailing[i + 1]);
    }
    std::vector<StyledRun> result;
    std::optional<std::size_t> current_run;
    char32_t last_kept = 0;
    bool kept_any = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const bool collapsible = e.cp == U' ' && !e.preserve;
        if (collapsible && (!kept_any || last_kept == U' ' || last_kept == U'\n' || trailing[i + 1])) continue;
        if (current_run != e.run) {
            result.push_back(StyledRun{std::string(), clone_cue_style(runs[e.run]->style)});
            current_run = e.run;
        }
        utf8::append(result.back().text, e.cp);
        last_kept = e.cp;
        kept_any = true;
    }
    return result;
}

}  // namespace nuvra::subtitle::ttml

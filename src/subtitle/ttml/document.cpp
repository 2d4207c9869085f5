// Reading a TTML document: bytes to text, the element tree with namespaces, the root's
// parameters, the head (styles, initial values, regions) and the timed body, handed to the body
// walk.
#include <cmath>
#include <fstream>
#include <system_error>

#include <fmt/core.h>

#include "core/utf8.h"
#include "subtitle/internal/text.h"
#include "subtitle/ttml/internal/body.h"
#include "subtitle/ttml/internal/document.h"
#include "subtitle/ttml/internal/encoding.h"
#include "subtitle/ttml/internal/timing.h"
#include "subtitle/ttml/internal/tree.h"

namespace nuvra::subtitle::ttml {
namespace {

std::optional<double> positive_f64(const std::string* v) {
    if (!v) return std::nullopt;
    const auto d = text::parse_f64(utf8::trim(*v));
    if (d && std::isfinite(*d) && *d > 0) return d;
    return std::nullopt;
}

// The first two white-space separated words of a value.
std::optional<std::pair<std::string_view, std::string_view>> two_words(const std::string* v) {
    if (!v) return std::nullopt;
    const auto words = text::split_whitespace(*v);
    if (words.size() < 2) return std::nullopt;
    return std::pair(words[0], words[1]);
}

TtmlTimingParameters read_timing_parameters(const TtmlElement& root) {
    TtmlTimingParameters p;
    const auto rate = positive_f64(root.attribute(TtmlNamespace::Parameter, "frameRate"));
    if (rate) p.frame_rate = *rate;
    if (const auto words = two_words(root.attribute(TtmlNamespace::Parameter, "frameRateMultiplier"))) {
        const auto n = text::parse_f64(words->first), d = text::parse_f64(words->second);
        if (n && d) {
            double multiplier = std::max(*n, 0.0) / *d;
            if (!(std::isfinite(multiplier) && multiplier > 0)) multiplier = 1;
            p.frame_rate *= multiplier;
        }
    }
    if (const auto sub = positive_f64(root.attribute(TtmlNamespace::Parameter, "subFrameRate"))) p.sub_frame_rate = *sub;
    if (const auto tick = positive_f64(root.attribute(TtmlNamespace::Parameter, "tickRate"))) p.tick_rate = *tick;
    else p.tick_rate = rate ? p.sub_frame_rate * p.frame_rate : 1.0;
    return p;
}

TtmlDocumentParameters read_document_parameters(const TtmlElement& root, std::optional<FrameSizeHint> hint) {
    TtmlDocumentParameters p;
    if (const auto words = two_words(root.attribute(TtmlNamespace::Parameter, "cellResolution"))) {
        const auto c = text::parse_f32(words->first), r = text::parse_f32(words->second);
        if (c && r && std::isfinite(*c) && std::isfinite(*r) && *c > 0 && *r > 0) {
            p.cell_columns = *c;
            p.cell_rows = *r;
        }
    }
    if (const auto words = two_words(root.attribute(TtmlNamespace::Styling, "extent"))) {
        const auto w = parse_ttml_length(words->first), h = parse_ttml_length(words->second);
        if (w && h && w->unit == TtmlLength::Unit::Px && h->unit == TtmlLength::Unit::Px && w->value > 0 && h->value > 0) {
            p.has_root_extent = true;
            p.root_width = w->value;
            p.root_height = h->value;
        }
    }
    if (!p.has_root_extent && hint) {
        p.has_root_extent = true;
        p.root_width = static_cast<float>(hint->width);
        p.root_height = static_cast<float>(hint->height);
    }
    if (p.has_root_extent) p.aspect_ratio = p.root_width / p.root_height;
    return p;
}

struct Head {
    TtmlStyleSheet sheet;
    PropertyList initial;
    std::vector<const TtmlElement*> regions;
};

void read_styling(Head& head, const TtmlElement& styling) {
    for (const TtmlContent& c : styling.children) {
        const TtmlElement* e = c.element();
        if (!e) continue;
        if (e->kind == TtmlElementKind::Style) {
            if (const std::string* id = e->attribute(TtmlNamespace::Xml, "id"))
                head.sheet.definitions[*id] = StyleDefinition{style_references(*e), attribute_properties(*e)};
        } else if (e->kind == TtmlElementKind::Initial) {
            merge_properties(head.initial, attribute_properties(*e));
        }
    }
}

Head read_head(const TtmlElement& root) {
    Head head;
    for (const TtmlContent& c : root.children) {
        const TtmlElement* h = c.element();
        if (!h || h->kind != TtmlElementKind::Head) continue;
        for (const TtmlContent& hc : h->children) {
            const TtmlElement* e = hc.element();
            if (!e || e->kind != TtmlElementKind::Other) continue;
            if (e->other_name == "styling") read_styling(head, *e);
            if (e->other_name == "layout")
                for (const TtmlContent& lc : e->children)
                    if (const TtmlElement* r = lc.element(); r && r->kind == TtmlElementKind::Region) head.regions.push_back(r);
        }
        break;  // later heads are ignored
    }
    return head;
}

std::vector<TtmlRegion> read_ttml_regions(const std::vector<const TtmlElement*>& elements, TtmlStyleSheet& sheet,
                                          const TtmlTimingParameters& params) {
    std::vector<TtmlRegion> regions;
    for (const TtmlElement* e : elements) {
        const std::string* id = e->attribute(TtmlNamespace::Xml, "id");
        if (!id) continue;
        TtmlRegion r;
        r.id = *id;
        const TtmlTiming timing = read_timing_attributes(e->attributes, params);
        r.begin = timing.has_begin ? timing.begin : 0.0;
        r.end = timing.has_end ? timing.end : kOpenEnd;
        if (timing.has_dur && (!timing.has_end || std::isnan(r.end) || r.begin + timing.dur < r.end)) r.end = r.begin + timing.dur;
        r.end = std::fmax(r.end, r.begin);
        r.animations = read_region_animations(*e, params, r.begin, r.end);
        r.properties = element_style_properties(sheet, *e);
        regions.push_back(std::move(r));
    }
    return regions;
}

// True when a property, set or animation of the region names `kind`.
bool region_names(const TtmlRegion& region, TtmlStyleKind kind) {
    if (find_property(region.properties, kind)) return true;
    for (const RegionAnimation& a : region.animations) {
        if (const auto* set = std::get_if<PropertyList>(&a.entry); set && find_property(*set, kind)) return true;
        if (const auto* anim = std::get_if<TtmlAnimation>(&a.entry))
            for (const auto& [animated, values] : anim->values)
                if (animated == kind) return true;
    }
    return false;
}

// Only a region that names a background colour can show a background, so only these are looked
// at in every interval of the body walk.
void index_regions(TtmlDocument& doc) {
    for (std::size_t r = 0; r < doc.regions.size(); ++r) {
        doc.region_by_id.emplace(doc.regions[r].id, r);  // an id given twice keeps its first region
        if (region_names(doc.regions[r], TtmlStyleKind::BackgroundColor)) doc.regions_with_background.push_back(r);
    }
}

bool uses_disparity(const TtmlDocument& doc) {
    const auto has = [](const PropertyList& list) { return find_property(list, TtmlStyleKind::Disparity) != nullptr; };
    for (const TtmlRegion& r : doc.regions)
        if (region_names(r, TtmlStyleKind::Disparity)) return true;
    for (const TtmlNode& n : doc.nodes) {
        if ((n.kind == TtmlNodeKind::Div || n.kind == TtmlNodeKind::Paragraph) && has(n.properties)) return true;
        if (n.kind != TtmlNodeKind::Set && n.kind != TtmlNodeKind::Animate) continue;
        const TtmlNodeKind parent = doc.nodes[*n.parent].kind;
        if (parent != TtmlNodeKind::Div && parent != TtmlNodeKind::Paragraph) continue;
        if (has(n.properties)) return true;
        if (n.animation)
            for (const auto& [kind, values] : n.animation->values)
                if (kind == TtmlStyleKind::Disparity) return true;
    }
    return false;
}

}  // namespace

TtmlDocument assemble_document(const TtmlElement& root, std::optional<FrameSizeHint> hint) {
    TtmlDocument doc;
    const TtmlTimingParameters timing = read_timing_parameters(root);
    doc.params = read_document_parameters(root, hint);
    if (const std::string* lang = root.attribute(TtmlNamespace::Xml, "lang")) doc.default_language = *lang;
    const std::string* space = root.attribute(TtmlNamespace::Xml, "space");
    doc.root_preserve = space && *space == "preserve";
    Head head = read_head(root);
    doc.initial = head.initial;
    doc.regions = read_ttml_regions(head.regions, head.sheet, timing);
    index_regions(doc);
    for (const TtmlContent& c : root.children) {
        const TtmlElement* body = c.element();
        if (!body || body->kind != TtmlElementKind::Body) continue;
        build_ttml_nodes(doc.nodes, *body, std::nullopt, head.sheet, timing);
        resolve_node_intervals(doc.nodes, 0, 0.0, false);
        clamp_node_intervals(doc.nodes, 0, 0.0, kOpenEnd);
        break;
    }
    doc.uses_disparity = uses_disparity(doc);
    return doc;
}

Result<std::vector<TtmlLanguageTrack>> read_ttml_bytes(std::string_view bytes, std::optional<FrameSizeHint> hint) {
    if (hint && (hint->width == 0 || hint->height == 0)) hint.reset();
    const std::string text = decode_document_text(bytes);
    auto root = build_ttml_tree(text);
    if (!root) return std::unexpected(root.error());
    if (!*root || (*root)->kind != TtmlElementKind::Tt) return fail(ErrorKind::InvalidData, "not a TTML document");
    return ttml_body_to_cues(assemble_document(**root, hint));
}

Result<std::vector<TtmlLanguageTrack>> read_ttml_document(const std::filesystem::path& path,
                                                          std::optional<FrameSizeHint> hint) {
    const auto unreadable = [](const std::string& why) {
        return fail(ErrorKind::Io, "could not read the subtitle file: " + why);
    };
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return unreadable(ec.message());
    if (size > kMaxDocumentBytes)
        return unreadable(fmt::format("the file is larger than {} MiB", kMaxDocumentBytes >> 20));
    std::ifstream in(path, std::ios::binary);
    if (!in) return unreadable(std::error_code(errno, std::generic_category()).message());
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return unreadable("the file could not be read to its end");
    return read_ttml_bytes(bytes, hint);
}

}  // namespace nuvra::subtitle::ttml

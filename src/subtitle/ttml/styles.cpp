#include "subtitle/ttml/internal/styles.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/ascii.h"
#include "core/utf8.h"
#include "subtitle/internal/text.h"

namespace nuvra::subtitle::ttml {
namespace {

constexpr std::array<std::string_view, 24> kStyleNames = {
    "backgroundColor", "color", "disparity", "display", "displayAlign", "extent", "fontFamily", "fontSize",
    "fontStyle", "fontWeight", "opacity", "origin", "position", "ruby", "rubyAlign", "rubyPosition",
    "showBackground", "textAlign", "textDecoration", "textOutline", "textShadow", "visibility",
    "wrapOption", "writingMode"};

constexpr int kResolutionBudget = 4096;
constexpr std::size_t kMaxVisiting = 63;

struct NamedColour {
    std::string_view name;
    std::uint32_t rgba;
};
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}
constexpr std::array<NamedColour, 19> kNamedColours = {{
    {"transparent", rgba(0, 0, 0, 0)},       {"black", rgba(0, 0, 0, 255)},
    {"silver", rgba(192, 192, 192, 255)},    {"gray", rgba(128, 128, 128, 255)},
    {"white", rgba(255, 255, 255, 255)},     {"maroon", rgba(128, 0, 0, 255)},
    {"red", rgba(255, 0, 0, 255)},           {"purple", rgba(128, 0, 128, 255)},
    {"fuchsia", rgba(255, 0, 255, 255)},     {"magenta", rgba(255, 0, 255, 255)},
    {"green", rgba(0, 128, 0, 255)},         {"lime", rgba(0, 255, 0, 255)},
    {"olive", rgba(128, 128, 0, 255)},       {"yellow", rgba(255, 255, 0, 255)},
    {"navy", rgba(0, 0, 128, 255)},          {"blue", rgba(0, 0, 255, 255)},
    {"teal", rgba(0, 128, 128, 255)},        {"aqua", rgba(0, 255, 255, 255)},
    {"cyan", rgba(0, 255, 255, 255)},
}};

}  // namespace

std::optional<TtmlStyleKind> ttml_style_kind(std::string_view local_name) {
    const auto it = std::find(kStyleNames.begin(), kStyleNames.end(), local_name);
    if (it == kStyleNames.end()) return std::nullopt;
    return static_cast<TtmlStyleKind>(it - kStyleNames.begin());
}

void set_style_property(PropertyList& list, TtmlStyleKind kind, std::string_view value) {
    for (TtmlStyleProperty& p : list) {
        if (p.kind == kind) {
            p.value = std::string(value);
            return;
        }
    }
    list.push_back({kind, std::string(value)});
}

const std::string* find_property(const PropertyList& list, TtmlStyleKind kind) {
    for (const TtmlStyleProperty& p : list)
        if (p.kind == kind) return &p.value;
    return nullptr;
}

void merge_properties(PropertyList& into, const PropertyList& from) {
    for (const TtmlStyleProperty& p : from) set_style_property(into, p.kind, p.value);
}

PropertyList attribute_properties(const TtmlElement& element) {
    PropertyList list;
    for (const TtmlAttribute& a : element.attributes) {
        if (a.ns != TtmlNamespace::Styling) continue;
        if (const auto kind = ttml_style_kind(a.local_name)) set_style_property(list, *kind, a.value);
    }
    return list;
}

std::vector<std::string> style_references(const TtmlElement& element) {
    std::vector<std::string> ids;
    if (const std::string* value = element.attribute(TtmlNamespace::None, "style"))
        for (std::string_view word : text::split_whitespace(*value)) ids.emplace_back(word);
    return ids;
}

bool resolve_style_reference(TtmlStyleSheet& sheet, const std::string& id, PropertyList& out,
                             std::vector<std::string>& visiting) {
    if (std::find(visiting.begin(), visiting.end(), id) != visiting.end()) return false;
    if (visiting.size() > kMaxVisiting) return false;
    if (sheet.budget == 0) return false;
    --sheet.budget;
    if (const auto cached = sheet.resolved.find(id); cached != sheet.resolved.end()) {
        merge_properties(out, cached->second);
        return true;
    }
    const auto def = sheet.definitions.find(id);
    if (def == sheet.definitions.end()) return true;
    visiting.push_back(id);
    PropertyList resolved;
    bool complete = true;
    const StyleDefinition& definition = def->second;
    for (const std::string& ref : definition.references)
        complete = resolve_style_reference(sheet, ref, resolved, visiting) && complete;
    merge_properties(resolved, definition.properties);
    visiting.pop_back();
    merge_properties(out, resolved);
    if (complete) sheet.resolved.emplace(id, std::move(resolved));
    return complete;
}

PropertyList element_style_properties(TtmlStyleSheet& sheet, const TtmlElement& element) {
    PropertyList result;
    const auto resolve_all = [&](const TtmlElement& from) {
        for (const std::string& id : style_references(from)) {
            sheet.budget = kResolutionBudget;
            std::vector<std::string> visiting;
            resolve_style_reference(sheet, id, result, visiting);
        }
    };
    resolve_all(element);
    for (const TtmlContent& child : element.children) {
        const TtmlElement* style = child.element();
        if (!style || style->kind != TtmlElementKind::Style) continue;
        resolve_all(*style);
        merge_properties(result, attribute_properties(*style));
    }
    merge_properties(result, attribute_properties(element));
    return result;
}

std::optional<TtmlLength> parse_ttml_length(std::string_view t) {
    t = utf8::trim(t);
    std::size_t n = 0;
    while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == '+' || t[n] == '-' || t[n] == '.' ||
                            t[n] == 'e' || t[n] == 'E'))
        ++n;
    if (n > 0 && (t[n - 1] == 'e' || t[n - 1] == 'E')) --n;  // "2em": the e belongs to the unit
    const auto value = text::parse_f32(t.substr(0, n));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const std::string_view unit = t.substr(n);
    using U = TtmlLength::Unit;
    U u;
    if (unit == "px") u = U::Px;
    else if (unit == "em") u = U::Em;
    else if (unit == "c") u = U::C;
    else if (unit == "%") u = U::Percent;
    else if (unit == "rw") u = U::Rw;
    else if (unit == "rh") u = U::Rh;
    else return std::nullopt;
    return TtmlLength{u, *value};
}

std::optional<std::uint32_t> parse_color_function(std::string_view t, std::string_view name, std::size_t count) {
    if (!t.starts_with(name)) return std::nullopt;
    std::string_view rest = utf8::trim_start(t.substr(name.size()));
    if (!rest.starts_with('(') || !rest.ends_with(')')) return std::nullopt;
    const auto items = text::split(rest.substr(1, rest.size() - 2), ',');
    if (items.size() != count) return std::nullopt;
    std::uint32_t channels[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = text::parse_u32(utf8::trim(items[i]));
        if (!v || *v > 255) return std::nullopt;
        channels[i] = *v;
    }
    return rgba(channels[0], channels[1], channels[2], channels[3]);
}

std::optional<std::uint32_t> parse_ttml_color(std::string_view t) {
    t = utf8::trim(t);
    if (t.starts_with('#')) {
        if (t.size() != 7 && t.size() != 9) return std::nullopt;
        std::uint32_t channels[4] = {0, 0, 0, 255};
        for (std::size_t i = 0; i * 2 + 1 < t.size(); ++i) {
            const int hi = ascii::hex_digit(t[1 + 2 * i]), lo = ascii::hex_digit(t[2 + 2 * i]);
            if (hi < 0 || lo < 0) return std::nullopt;
            channels[i] = static_cast<std::uint32_t>(hi * 16 + lo);
        }
        return rgba(channels[0], channels[1], channels[2], channels[3]);
    }
    if (const auto c = parse_color_function(t, "rgba", 4)) return c;
    if (const auto c = parse_color_function(t, "rgb", 3)) return c;
    if (t.size() > 15) return std::nullopt;
    for (const NamedColour& named : kNamedColours)
        if (ascii::iequals(t, named.name)) return named.rgba;
    return std::nullopt;
}

std::vector<FontFamily> ttml_font_families(std::string_view t) {
    std::vector<FontFamily> families;
    for (std::string_view item : text::split(t, ',')) {
        item = utf8::trim(item);
        while (!item.empty() && (item.front() == '"' || item.front() == '\'')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == '"' || item.back() == '\'')) item.remove_suffix(1);
        item = utf8::trim(item);
        if (item.empty()) continue;
        using K = FontFamily::Kind;
        if (item == "serif" || item == "proportionalSerif") families.push_back({K::Serif, {}});
        else if (item == "default" || item == "sansSerif" || item == "proportionalSansSerif")
            families.push_back({K::SansSerif, {}});
        else if (item == "monospace" || item == "monospaceSerif" || item == "monospaceSansSerif")
            families.push_back({K::Monospace, {}});
        else families.push_back({K::Named, std::string(item)});
    }
    return families;
}

Rgba rgba_from_u32(std::uint32_t c) {
    return Rgba{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
                static_cast<std::uint8_t>(c >> 24)};
}

}  // namespace nuvra::subtitle::ttml

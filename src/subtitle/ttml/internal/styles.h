// The TTML style vocabulary: property lists, referential/nested/inline styling, and the value
// grammars of lengths, colours and font family lists.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/cue.h"
#include "subtitle/ttml/internal/model.h"

namespace nuvra::subtitle::ttml {

std::optional<TtmlStyleKind> ttml_style_kind(std::string_view local_name);
void set_style_property(PropertyList& list, TtmlStyleKind kind, std::string_view value);
const std::string* find_property(const PropertyList& list, TtmlStyleKind kind);
// Sets every entry of `from` on `into`, in order.
void merge_properties(PropertyList& into, const PropertyList& from);

// The element's Styling-class attributes with known kinds, in source order.
PropertyList attribute_properties(const TtmlElement& element);
// The identifiers of the element's unprefixed `style` attribute.
std::vector<std::string> style_references(const TtmlElement& element);

struct StyleDefinition {
    std::vector<std::string> references;
    PropertyList properties;
};

struct TtmlStyleSheet {
    std::map<std::string, StyleDefinition> definitions;
    std::map<std::string, PropertyList> resolved;  // cache of complete resolutions
    int budget = 0;                                 // resolutions left for one top-level reference
};

// Referenced, then nested `style` children, then inline attributes: later overrides earlier.
PropertyList element_style_properties(TtmlStyleSheet& sheet, const TtmlElement& element);
// Merges one definition's resolved properties into `out`; false when a cycle or a limit cut it.
bool resolve_style_reference(TtmlStyleSheet& sheet, const std::string& id, PropertyList& out,
                             std::vector<std::string>& visiting);

struct TtmlLength {
    enum class Unit : std::uint8_t { Px = 0, Em = 1, C = 2, Percent = 3, Rw = 4, Rh = 5 };
    Unit unit = Unit::Px;
    float value = 0;
};
std::optional<TtmlLength> parse_ttml_length(std::string_view text);

// RGBA with red in the lowest byte and alpha in the highest.
std::optional<std::uint32_t> parse_ttml_color(std::string_view text);
std::optional<std::uint32_t> parse_color_function(std::string_view text, std::string_view name, std::size_t count);

// The shared family list of a tts:fontFamily value (empty items skipped).
std::vector<FontFamily> ttml_font_families(std::string_view text);

Rgba rgba_from_u32(std::uint32_t colour);

}  // namespace nuvra::subtitle::ttml

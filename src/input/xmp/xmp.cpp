#include "input/xmp/xmp.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>

#include <fmt/core.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "logging/logging.h"

namespace nuvra::input::xmp {
namespace {

constexpr const char* kLog = "nuvra::input::xmp";
constexpr std::string_view kNamespaceUri = "https://ns.nuvra.app/xmp/1.0/";

using settings::LensCharacter;
using settings::TransparencyBackdrop;

struct LevelTurnComponent {
    std::size_t index;
};
// The two properties of older packets that together give eye_vertical_align.
enum class EyeAlignPart : std::uint8_t { EyeGap, EyeVerticalAlign };

using Field = std::variant<std::optional<float> FileOverrides::*, std::optional<bool> FileOverrides::*,
                           std::optional<std::int32_t> FileOverrides::*,
                           std::optional<TransparencyBackdrop> FileOverrides::*,
                           std::optional<LensCharacter> FileOverrides::*, std::optional<std::string> FileOverrides::*,
                           LevelTurnComponent, EyeAlignPart>;

struct Property {
    std::string_view name;  // after "nuvra:"
    Field field;
};

// The properties in the order they are written; the last two are only read.
constexpr Property kProperties[] = {
    {"Convergence", &FileOverrides::convergence},
    {"ScreenPlane", &FileOverrides::screen_plane},
    {"ScreenPlaneFollows", &FileOverrides::screen_plane_follows},
    {"MaxDisparity", &FileOverrides::max_disparity},
    {"DepthGamma", &FileOverrides::depth_gamma},
    {"SwapEyes", &FileOverrides::swap_eyes},
    {"EyeGapLines", &FileOverrides::eye_gap_lines},
    {"EyeGapOffset", &FileOverrides::eye_gap_offset},
    {"SubtitleOffsetMs", &FileOverrides::subtitle_offset_ms},
    {"Backdrop", &FileOverrides::backdrop},
    {"Rotation", &FileOverrides::rotation},
    {"LevelTurnX", LevelTurnComponent{0}},
    {"LevelTurnY", LevelTurnComponent{1}},
    {"LevelTurnZ", LevelTurnComponent{2}},
    {"LevelTurnW", LevelTurnComponent{3}},
    {"EditStack", &FileOverrides::edit_stack},
    {"SplatAperture", &FileOverrides::splat_aperture},
    {"SplatExposure", &FileOverrides::splat_exposure},
    {"SplatTemperature", &FileOverrides::splat_temperature},
    {"SplatFocus", &FileOverrides::splat_focus},
    {"SplatLens", &FileOverrides::splat_lens},
    {"SplatAntialiased", &FileOverrides::splat_antialiased},
    {"EyeGap", EyeAlignPart::EyeGap},
    {"EyeVerticalAlign", EyeAlignPart::EyeVerticalAlign},
};

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

const Property* property_named(std::string_view qualified) {
    if (!qualified.starts_with("nuvra:")) return nullptr;
    qualified.remove_prefix(6);
    for (const Property& p : kProperties) {
        if (p.name == qualified) return &p;
    }
    return nullptr;
}

// ---- text forms ------------------------------------------------------------------------------

void escape_into(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
}

// The five predefined entities and decimal or hexadecimal character references; nothing when
// a reference is unknown, unterminated or names no character.
std::optional<std::string> unescape(std::string_view text, std::string& error) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos) {
            error = "unterminated reference";
            return std::nullopt;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "apos") out += '\'';
        else if (name == "quot") out += '"';
        else if (name.starts_with('#')) {
            const bool is_hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const std::string_view digits = name.substr(is_hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, is_hex ? 16 : 10);
            if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || code == 0 ||
                code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                error = fmt::format("invalid character reference &{};", name);
                return std::nullopt;
            }
            utf8::append(out, char32_t(code));
        } else {
            error = fmt::format("unknown entity &{};", name);
            return std::nullopt;
        }
        i = end;
    }
    return out;
}

std::optional<float> parse_float(std::string_view text, std::string& error) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    const std::string lower = ascii::to_lower(digits.starts_with('-') ? digits.substr(1) : digits);
    float value = 0;
    if (lower == "inf" || lower == "infinity") {
        value = std::numeric_limits<float>::infinity();
    } else if (lower == "nan") {
        value = std::numeric_limits<float>::quiet_NaN();
    } else {
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || ptr != digits.data() + digits.size() || ec == std::errc::invalid_argument) {
            error = "invalid float literal";
            return std::nullopt;
        }
        // Out of range rounds to infinity or zero, as a float parse does.
        if (ec == std::errc::result_out_of_range) value = std::strtof(std::string(digits).c_str(), nullptr);
        return value;
    }
    return digits.starts_with('-') ? -value : value;
}

std::optional<std::int32_t> parse_int(std::string_view text, std::string& error) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || (text.size() == 1 && text[0] == '-')) {
        error = "cannot parse integer from empty string";
        return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range) {
        error = "number too large to fit in target type";
        return std::nullopt;
    }
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        error = "invalid digit found in string";
        return std::nullopt;
    }
    return value;
}

std::optional<bool> parse_bool(std::string_view text) {
    if (text == "true" || text == "True" || text == "1") return true;
    if (text == "false" || text == "False" || text == "0") return false;
    return std::nullopt;
}

template <class Enum, std::size_t Count, class NameOf>
std::optional<Enum> parse_enum(std::string_view text, NameOf name_of) {
    for (std::size_t i = 0; i < Count; ++i) {
        if (name_of(static_cast<Enum>(i)) == text) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// The text in double quotes with escapes, as the unknown-name warnings show it.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// ---- reading ---------------------------------------------------------------------------------

struct Reader {
    FileOverrides record;
    std::optional<float> eye_gap;
    std::optional<float> eye_vertical_align;
    const Property* current = nullptr;
    std::size_t depth = 0;

    void take_text(std::string_view raw) {
        std::string error;
        const auto decoded = unescape(raw, error);
        if (!decoded) {
            NUVRA_LOG_WARN(kLog, "xmp: entity unescape failed ({}); ignoring field", error);
            return;
        }
        store(*current, utf8::trim(*decoded));
    }

    std::optional<float> read_float(std::string_view name, std::string_view text) {
        std::string error;
        const auto value = parse_float(text, error);
        if (!value) {
            NUVRA_LOG_WARN(kLog, "xmp: {} value `{}` rejected ({}); ignoring", name, text, error);
        } else if (!std::isfinite(*value)) {
            NUVRA_LOG_WARN(kLog, "xmp: {} value `{}` is not finite; ignoring", name, text);
            return std::nullopt;
        }
        return value;
    }

    void store(const Property& property, std::string_view text) {
        std::visit(
            Overloaded{
                [&](std::optional<float> FileOverrides::*member) {
                    auto value = read_float(property.name, text);
                    if (value && member == &FileOverrides::rotation) {
                        float r = std::fmod(*value, 360.0f);
                        if (r > 180) r -= 360;
                        else if (r < -180) r += 360;
                        value = r;
                    }
                    record.*member = value;
                },
                [&](std::optional<bool> FileOverrides::*member) {
                    record.*member = parse_bool(text);
                    if (!(record.*member)) {
                        NUVRA_LOG_WARN(kLog, "xmp: {} value `{}` not recognized; ignoring", property.name, text);
                    }
                },
                [&](std::optional<std::int32_t> FileOverrides::*member) {
                    std::string error;
                    record.*member = parse_int(text, error);
                    if (record.*member) return;
                    if (member == &FileOverrides::subtitle_offset_ms) {
                        NUVRA_LOG_WARN(kLog, "xmp: SubtitleOffsetMs is not an integer ({}); ignoring", error);
                    } else {
                        NUVRA_LOG_WARN(kLog, "xmp: {} value `{}` is not a line count ({}); ignoring", property.name,
                                       text, error);
                    }
                },
                [&](std::optional<TransparencyBackdrop> FileOverrides::*member) {
                    record.*member = parse_enum<TransparencyBackdrop, 5>(text, settings::backdrop_id);
                    if (!(record.*member)) {
                        NUVRA_LOG_WARN(kLog, "xmp: unknown Backdrop {} ({})", quoted(text), "unknown variant");
                    }
                },
                [&](std::optional<LensCharacter> FileOverrides::*member) {
                    record.*member = parse_enum<LensCharacter, 9>(text, settings::lens_character_id);
                    if (!(record.*member)) {
                        NUVRA_LOG_WARN(kLog, "xmp: unknown SplatLens {} ({})", quoted(text), "unknown variant");
                    }
                },
                [&](std::optional<std::string> FileOverrides::*member) {
                    record.*member = text.empty() ? std::nullopt : std::optional<std::string>(text);
                },
                [&](LevelTurnComponent component) {
                    const auto value = read_float("LevelTurn", text);
                    if (!value) return;
                    auto turn = record.level_turn.value_or(std::array<float, 4>{0, 0, 0, 1});
                    turn[component.index] = *value;
                    record.level_turn = turn;
                },
                [&](EyeAlignPart part) {
                    auto& slot = part == EyeAlignPart::EyeGap ? eye_gap : eye_vertical_align;
                    slot = read_float(property.name, text);
                },
            },
            property.field);
    }

    void walk(const pugi::xml_node& node) {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_pcdata) {
                if (current && depth == 0) take_text(child.value());
                continue;
            }
            if (child.type() != pugi::node_element) continue;  // CDATA, comments, instructions
            // An element without content reads like an empty-element tag: it changes nothing.
            if (!child.first_child()) continue;
            const Property* property = property_named(child.name());
            if (property) {
                current = property;
                depth = 0;
            } else if (current) {
                ++depth;
            }
            walk(child);
            if (property) {
                current = nullptr;
                depth = 0;
            } else if (depth > 0) {
                --depth;
            }
        }
    }

    FileOverrides finish() {
        if (eye_gap) {
            record.eye_vertical_align = eye_vertical_align.value_or(0) - *eye_gap;
        } else {
            record.eye_vertical_align = eye_vertical_align;
        }
        return std::move(record);
    }
};

}  // namespace

std::string XmpError::text() const {
    switch (kind) {
        case Kind::XmlParse: return "xml parse: " + detail;
        case Kind::NotUtf8: return "xmp body is not valid UTF-8";
        case Kind::Write: return "write xmp: " + detail;
    }
    return {};
}

std::string format_xmp_float(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text = fmt::format("{:.6f}", value);
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
    if (text.empty() || text == "-") return "0";
    return text;
}

std::expected<FileOverrides, XmpError> parse_nuvra_xmp(std::span<const std::uint8_t> packet) {
    const std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
    if (!utf8::is_valid(text)) return std::unexpected(XmpError{XmpError::Kind::NotUtf8, {}});
    pugi::xml_document document;
    // Without parse_escapes the text stays as written, so that an unknown reference skips its
    // field instead of failing the packet; without parse_doctype no DTD is looked at.
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(),
                                                               pugi::parse_cdata | pugi::parse_eol,
                                                               pugi::encoding_utf8);
    // A packet without any element (empty, or comments only) is a record without fields.
    if (!parsed && parsed.status != pugi::status_no_document_element) {
        return std::unexpected(XmpError{XmpError::Kind::XmlParse,
                                        fmt::format("{} at offset {}", parsed.description(), parsed.offset)});
    }
    Reader reader;
    reader.walk(document);
    return reader.finish();
}

std::string format_nuvra_xmp(const FileOverrides& record) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    out += fmt::format(" <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:nuvra=\"{}\">\n",
                       kNamespaceUri);
    out += "  <rdf:Description rdf:about=\"\">\n";
    auto element = [&](std::string_view name, std::string_view value) {
        out += fmt::format("   <nuvra:{}>", name);
        escape_into(out, value);
        out += fmt::format("</nuvra:{}>\n", name);
    };
    for (const Property& property : kProperties) {
        std::visit(Overloaded{
                       [&](std::optional<float> FileOverrides::*m) {
                           if (record.*m) element(property.name, format_xmp_float(*(record.*m)));
                       },
                       [&](std::optional<bool> FileOverrides::*m) {
                           if (record.*m) element(property.name, *(record.*m) ? "true" : "false");
                       },
                       [&](std::optional<std::int32_t> FileOverrides::*m) {
                           if (record.*m) element(property.name, std::to_string(*(record.*m)));
                       },
                       [&](std::optional<TransparencyBackdrop> FileOverrides::*m) {
                           if (record.*m) element(property.name, settings::backdrop_id(*(record.*m)));
                       },
                       [&](std::optional<LensCharacter> FileOverrides::*m) {
                           if (record.*m) element(property.name, settings::lens_character_id(*(record.*m)));
                       },
                       [&](std::optional<std::string> FileOverrides::*m) {
                           if (record.*m) element(property.name, *(record.*m));
                       },
                       [&](LevelTurnComponent c) {
                           if (record.level_turn) element(property.name, format_xmp_float((*record.level_turn)[c.index]));
                       },
                       [](EyeAlignPart) {},
                   },
                   property.field);
    }
    out += "  </rdf:Description>\n";
    out += " </rdf:RDF>\n";
    out += "</x:xmpmeta>";
    return out;
}

}  // namespace nuvra::input::xmp

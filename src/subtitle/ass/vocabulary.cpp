// Parsers of the ASS vocabulary shared by the event conversion and the header reader.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ascii.h"
#include "core/utf8.h"
#include "subtitle/ass/ass.h"
#include "subtitle/internal/text.h"

namespace nuvra::subtitle::ass {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<std::uint32_t> parse_ass_colour(std::string_view t) {
    while (!t.empty() && t.back() == '&') t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    if (t.size() >= 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h')) {
        std::size_t end = 2;
        while (end < t.size() && ascii::hex_digit(t[end]) >= 0) ++end;
        std::string_view digits = t.substr(2, end - 2);
        if (digits.empty()) return std::nullopt;
        if (digits.size() > 8) digits = digits.substr(digits.size() - 8);
        std::uint32_t value = 0;
        for (char c : digits) value = value * 16 + static_cast<std::uint32_t>(ascii::hex_digit(c));
        return value;
    }
    if (!is_digit(t[0]) && t[0] != '-') return std::nullopt;
    std::size_t end = 1;
    while (end < t.size() && is_digit(t[end])) ++end;
    const auto value = text::parse_i64(t.substr(0, end));
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value) & 0xFFFFFFFFu);
}

FontSize bounded_font_size(float px, float play_res_y) {
    return FontSize{FontSize::Kind::FrameHeight, std::clamp(px / play_res_y, 0.0f, kMaxFontSizeFrames)};
}

float bounded_border(float px, float border_scale_height) {
    return std::clamp(std::max(px, 0.0f) / border_scale_height, 0.0f, kMaxBorderFrames);
}

float bounded_scale(float percent) { return std::clamp(percent / 100, 0.0f, kMaxGlyphScale); }

float bounded_spacing(float px, float play_res_x) { return std::clamp(px / play_res_x, -1.0f, 1.0f); }

std::optional<float> parse_leading_f32(std::string_view t) {
    t = utf8::trim(t);
    std::size_t end = 0;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) end = 1;
    while (end < t.size() && (is_digit(t[end]) || t[end] == '.')) ++end;
    const auto value = text::parse_f32(t.substr(0, end));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::vector<float> parse_number_list(std::string_view t) {
    std::vector<float> values;
    for (std::string_view piece : text::split(t, ',')) {
        const auto v = parse_leading_f32(piece);
        if (!v) return {};
        values.push_back(*v);
    }
    return values;
}

const AssStyle* find_ass_style(const std::vector<AssStyle>& styles, std::string_view name) {
    name = utf8::trim(name);
    while (!name.empty() && name[0] == '*') name.remove_prefix(1);
    if (ascii::iequals(name, "default")) name = "Default";
    for (auto it = styles.rbegin(); it != styles.rend(); ++it)
        if (it->name == name) return &*it;
    for (auto it = styles.rbegin(); it != styles.rend(); ++it)
        if (it->name == "Default") return &*it;
    return nullptr;
}

std::vector<std::string> format_field_names(std::string_view line) {
    std::vector<std::string> names;
    for (std::string_view piece : text::split(line, ',')) {
        std::string name = ascii::to_lower(utf8::trim(piece));
        names.push_back(name == "actor" ? "name" : std::move(name));
    }
    return names;
}

FontFamilyList single_font_family(std::string_view name) {
    return std::make_shared<const std::vector<FontFamily>>(
        std::vector<FontFamily>{FontFamily{FontFamily::Kind::Named, std::string(name)}});
}

bool format_line_matches(std::string_view rest, const std::vector<std::string_view>& expected) {
    const std::vector<std::string> names = format_field_names(rest);
    if (names.size() != expected.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] != expected[i]) return false;
    return true;
}

std::vector<std::string> style_format_fields(std::string_view rest) {
    std::vector<std::string> names;
    for (std::string_view piece : text::split(rest, ','))
        names.push_back(ascii::to_lower(utf8::trim(piece)));
    return names;
}

StyleFields zip_style_fields(const std::vector<std::string>& names, std::string_view rest) {
    StyleFields fields;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i + 1 == names.size()) {
            fields.emplace_back(names[i], std::string(utf8::trim(rest)));
            break;
        }
        const std::size_t comma = rest.find(',');
        fields.emplace_back(names[i], std::string(utf8::trim(rest.substr(0, comma))));
        if (comma == std::string_view::npos) break;  // the values ran out
        rest.remove_prefix(comma + 1);
    }
    return fields;
}

bool style_flag(const StyleFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key != name) continue;
        const auto n = text::parse_i32(value);
        return n && *n != 0;
    }
    return false;
}

std::optional<std::uint32_t> take_decimal(std::string_view t) {
    if (t.empty() || !is_digit(t[0])) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < t.size() && is_digit(t[i]); ++i) {
        value = value * 10 + static_cast<std::uint64_t>(t[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace nuvra::subtitle::ass

#include "ui/source_info/source_info.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/ascii.h"
#include "i18n/i18n.h"
#include "input/photo_meta/maker_name.h"
#include "ui/anchor.h"
#include "ui/draw.h"
#include "ui/format/format.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui::source_info {
namespace {

constexpr std::string_view kJoin = " \xC2\xB7 ";  // " · "
constexpr float kRowHeight = 17.5f;
constexpr std::uint8_t kTextSize = 1;
constexpr std::string_view kMapHost = "www.openstreetmap.org";

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii::to_upper(c);
    return out;
}

// At most one decimal, a trailing zero and point dropped: 50, 2.8.
std::string short_number(double value) {
    std::string text = fmt::format("{:.1f}", value);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    if (text == "-0") text = "0";
    return text;
}

std::string frame_rate_text(std::uint32_t num, std::uint32_t den) {
    std::string text = fmt::format("{:.3f}", static_cast<double>(num) / static_cast<double>(den));
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
    return text + " fps";
}

std::string taken_text(const TakenDate& date) {
    std::optional<ClockTime> time;
    if (date.time) time = ClockTime{date.time->first, date.time->second};
    if (auto text = date_time_text(date.year, date.month, date.day, time)) return *text;
    std::string text = i18n::tr_with_args("sourceInfo.date", {{"year", std::to_string(date.year)},
                                                             {"month", fmt::format("{:02}", date.month)},
                                                             {"day", fmt::format("{:02}", date.day)}})
                           .str();
    if (date.time) text += fmt::format(" {:02}:{:02}", date.time->first, date.time->second);
    return text;
}

std::string exposure_text(const PhotoFacts& photo) {
    std::vector<std::string> parts;
    if (photo.focal_length_mm) parts.push_back(short_number(*photo.focal_length_mm) + " mm");
    if (photo.aperture) parts.push_back("f/" + short_number(*photo.aperture));
    if (photo.exposure_s) parts.push_back(exposure_time_text(*photo.exposure_s));
    if (photo.iso) parts.push_back("ISO " + std::to_string(*photo.iso));
    return join(parts, kJoin);
}

std::string place_text(const PhotoFacts& photo) {
    std::vector<std::string> kept;
    for (const auto& place : photo.places) {
        if (!place) continue;
        if (!kept.empty() && ascii::iequals(kept.back(), *place)) continue;
        kept.push_back(*place);
    }
    return join(kept, ", ");
}

void add(std::vector<InfoLine>& lines, std::string_view key, std::string value, std::optional<std::string> link = {}) {
    if (value.empty()) return;
    lines.push_back({i18n::tr(key).str(), std::move(value), std::move(link)});
}

void add_photo_lines(std::vector<InfoLine>& lines, const PhotoFacts& photo) {
    if (photo.title) add(lines, "sourceInfo.title", *photo.title);
    if (photo.rating)
        add(lines, "sourceInfo.rating",
            i18n::tr_with_args("sourceInfo.ratingValue", {{"stars", std::to_string(*photo.rating)}}).str());
    if (photo.taken) add(lines, "sourceInfo.taken", taken_text(*photo.taken));
    std::vector<std::string> camera;
    if (std::string name = camera_text(photo.camera_maker, photo.camera_model); !name.empty()) camera.push_back(name);
    if (photo.lens) camera.push_back(*photo.lens);
    add(lines, "sourceInfo.camera", join(camera, kJoin));
    add(lines, "sourceInfo.exposure", exposure_text(photo));
    add(lines, "sourceInfo.place", place_text(photo));
    if (photo.position)
        add(lines, "sourceInfo.position", position_text(*photo.position), map_link(*photo.position, kMapHost));
}

}  // namespace

std::string bit_depth_text(BitDepthKind kind, std::uint8_t bits) {
    switch (kind) {
        case BitDepthKind::Float: return i18n::tr_bits("sourceInfo.bitDepthFloat", bits);
        case BitDepthKind::Palette: return i18n::tr_bits("sourceInfo.bitDepthPalette", bits);
        case BitDepthKind::Rgbe: return "RGBE";
        default: return i18n::tr_bits("sourceInfo.bitDepth", bits);
    }
}

std::string picture_line_text(const PictureFacts& picture, BitDepthKind kind, std::uint8_t bits) {
    std::vector<std::string> parts{fmt::format("{}\xC3\x97{}", picture.width, picture.height)};
    if (picture.frame_rate && picture.frame_rate->first != 0 && picture.frame_rate->second != 0)
        parts.push_back(frame_rate_text(picture.frame_rate->first, picture.frame_rate->second));
    const std::optional<std::string> format =
        picture.format && !picture.format->empty() ? std::optional(upper_ascii(*picture.format)) : std::nullopt;
    if (kind == BitDepthKind::None) {
        if (format) parts.push_back(*format);
    } else {
        parts.push_back((format ? *format + " " : std::string()) + bit_depth_text(kind, bits));
    }
    switch (picture.hdr) {
        case HdrKind::Hdr10: parts.emplace_back("HDR10"); break;
        case HdrKind::Hlg: parts.emplace_back("HLG"); break;
        case HdrKind::Other: parts.emplace_back("HDR"); break;
        default: break;
    }
    return join(parts, kJoin);
}

std::vector<InfoLine> source_info_collect(const SourceFacts& facts, bool bit_depth_apart) {
    std::vector<InfoLine> lines;
    if (facts.picture) {
        const PictureFacts& p = *facts.picture;
        if (bit_depth_apart) {
            add(lines, "sourceInfo.picture", picture_line_text(p, BitDepthKind::None, 0));
            if (p.bit_depth != BitDepthKind::None) add(lines, "sourceInfo.colorDepth", bit_depth_text(p.bit_depth, p.bits));
        } else {
            // The line names the depth only where it says something: deep integers, floats, RGBE.
            const bool shown = p.bit_depth == BitDepthKind::Float || p.bit_depth == BitDepthKind::Rgbe ||
                               (p.bit_depth == BitDepthKind::Integer && p.bits >= 9);
            add(lines, "sourceInfo.picture", picture_line_text(p, shown ? p.bit_depth : BitDepthKind::None, p.bits));
        }
    }
    if (facts.photo) add_photo_lines(lines, *facts.photo);
    return lines;
}

std::string camera_text(const std::optional<std::string>& maker, const std::optional<std::string>& model) {
    if (!maker) return model.value_or("");
    const std::vector<std::string_view> words = input::photo_meta::short_maker_name(*maker);
    std::string short_maker;
    for (const std::string_view word : words) {
        if (!short_maker.empty()) short_maker += ' ';
        short_maker += word;
    }
    if (!model) return short_maker.empty() ? *maker : short_maker;
    const std::string_view first_word = std::string_view(*model).substr(0, model->find(' '));
    for (const std::string_view word : words)
        if (ascii::iequals(word, first_word)) return *model;
    return short_maker.empty() ? *model : short_maker + " " + *model;
}

std::string exposure_time_text(double seconds) {
    if (seconds > 0 && seconds < 0.25) return fmt::format("1/{} s", static_cast<long long>(std::llround(1.0 / seconds)));
    return short_number(seconds) + " s";
}

std::string position_text(const GeoPosition& position) {
    std::string text = fmt::format("{:.4f}\xC2\xB0 {}, {:.4f}\xC2\xB0 {}", std::abs(position.latitude),
                                   position.latitude < 0 ? 'S' : 'N', std::abs(position.longitude),
                                   position.longitude < 0 ? 'W' : 'E');
    if (position.altitude) {
        long long metres = std::llround(*position.altitude);
        text += fmt::format("{}{} m", kJoin, metres == 0 ? 0 : metres);
    }
    return text;
}

std::string map_link(const GeoPosition& position, std::string_view host) {
    return fmt::format("https://{}/?mlat={:.5f}&mlon={:.5f}#map=16/{:.5f}/{:.5f}", host, position.latitude,
                       position.longitude, position.latitude, position.longitude);
}

std::optional<std::string> source_info_draw(UiContext& ctx, Instant now, std::span<const InfoLine> lines, Rect rect,
                                            Rgba value_colour, std::vector<ButtonState>& buttons) {
    if (!(rect.h >= 0)) return std::nullopt;
    const std::size_t rows = std::min(lines.size(), static_cast<std::size_t>(rect.h / kRowHeight));
    if (rows == 0) return std::nullopt;
    float widest_label = 0, widest_value = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        widest_label = std::max(widest_label, ctx_measure_text(ctx, kTextSize, lines[i].label));
        widest_value = std::max(widest_value, ctx_measure_text(ctx, kTextSize, lines[i].value));
    }
    const float column = rect.x + std::max((rect.w - (widest_label + 6 + widest_value)) / 2, 0.0f) + widest_label;
    const float value_x = column + 6;
    const float value_room = rect.x + rect.w - value_x;
    float top = rect.y + (rect.h - static_cast<float>(rows) * kRowHeight) / 2;
    std::optional<std::string> clicked;
    std::size_t button = 0;
    for (std::size_t i = 0; i < rows; ++i, top += kRowHeight) {
        const InfoLine& line = lines[i];
        const float text_y = top + 1.75f - 3.0f + 1.26f;
        const float label_w = ctx_measure_text(ctx, kTextSize, line.label);
        ctx_draw_text_clipped(ctx, column - label_w, text_y, kTextSize, {1, 1, 1, 0.7f}, line.label, rect);
        if (!line.link) {
            ctx_draw_text_clipped(ctx, value_x, text_y, kTextSize, value_colour, line.value, rect);
            continue;
        }
        if (buttons.size() <= button) buttons.emplace_back();
        const float width = std::max(std::min(ctx_measure_text(ctx, kTextSize, line.value), value_room), 0.0f);
        ButtonState& state = buttons[button++];
        state.style.font_size = kTextSize;
        state.style.left_margin = 0;
        if (button_draw(state, ctx, now, {.label = line.value, .rect = {value_x, top, width, kRowHeight}}).is_clicked)
            clicked = line.link;
    }
    if (ctx.anchors.output_path) anchor_record(ctx.anchors, "sourceInfo", ctx_screen_rect(ctx, rect));
    return clicked;
}

}  // namespace nuvra::ui::source_info

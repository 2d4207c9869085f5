// One ASS event line into a text cue: fields, style lookup, override tags and visible text.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/ascii.h"
#include "core/utf8.h"
#include "subtitle/ass/ass.h"
#include "subtitle/internal/text.h"

namespace nuvra::subtitle::ass {
namespace {

// Longer names first, so that the first name a tag starts with is the right one.
constexpr std::array<std::string_view, 52> kTags = {
    "xbord", "ybord", "xshad", "yshad", "alpha", "iclip", "blur", "bord", "clip", "fade", "fscx",
    "fscy", "move", "shad", "fad", "fax", "fay", "fsp", "frx", "fry", "frz", "org", "pos", "pbo",
    "1c", "2c", "3c", "4c", "1a", "2a", "3a", "4a", "an", "be", "fn", "fs", "fr", "fe", "kf", "ko",
    "a", "b", "c", "i", "k", "K", "p", "q", "r", "s", "t", "u"};

struct EventState {
    const SubtitleDecoderContext& ctx;
    MediaTime duration{};
    CueText cue;
    const AssStyle* line_style = nullptr;
    CueStyle base;
    CueStyle current;
    bool alignment_set = false, position_set = false, origin_set = false;
    bool drawing = false;
    bool soft_break_pending = false;
};

std::int32_t to_int(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// ASS override tags give times in milliseconds, as floats.
MediaTime from_ms(float ms) { return MediaTime(text::round_to_i64(static_cast<double>(ms) * 10000.0)); }

using ColourField = std::optional<Rgba> CueStyle::*;

void set_colour(EventState& st, ColourField field, std::string_view arg) {
    const auto value = parse_ass_colour(arg);
    if (!value) {
        st.current.*field = st.base.*field;
        return;
    }
    const std::uint8_t alpha = (st.current.*field).value_or((st.base.*field).value_or(Rgba{})).a;
    st.current.*field = Rgba{static_cast<std::uint8_t>(*value), static_cast<std::uint8_t>(*value >> 8),
                             static_cast<std::uint8_t>(*value >> 16), alpha};
}

void set_alpha(EventState& st, ColourField field, std::string_view arg) {
    Rgba colour = (st.current.*field).value_or((st.base.*field).value_or(Rgba{255, 255, 255, 255}));
    if (const auto value = parse_ass_colour(arg)) {
        colour.a = static_cast<std::uint8_t>(255 - (*value & 0xFF));
    } else {
        colour.a = (st.base.*field).has_value() ? (st.base.*field)->a : 255;
    }
    st.current.*field = colour;
}

void set_font_size(EventState& st, std::string_view arg) {
    const auto n = parse_leading_f32(arg);
    if (!n) {
        st.current.font_size = st.base.font_size;
        return;
    }
    if (arg.starts_with('+') || arg.starts_with('-')) {
        const auto& size = st.current.font_size;
        const float current_px =
            size && size->kind == FontSize::Kind::FrameHeight ? size->value * st.ctx.play_res_y : 0.0f;
        const float sum = *n + current_px;
        if (sum > 0) st.current.font_size = bounded_font_size(sum, st.ctx.play_res_y);
        return;
    }
    if (*n > 0) st.current.font_size = bounded_font_size(*n, st.ctx.play_res_y);
    else st.current.font_size = st.base.font_size;
}

void set_alignment_numpad(EventState& st, int n) {
    st.cue.align_h = static_cast<HorizontalAlign>((n - 1) % 3);
    st.cue.align_v = static_cast<VerticalAlign>(2 - (n - 1) / 3);
    st.alignment_set = true;
}

void set_legacy_alignment(EventState& st, std::string_view arg) {
    const auto v = parse_leading_f32(arg);
    if (!v) return;
    const int n = std::max(to_int(*v), 0);
    const int column = n & 3;
    st.alignment_set = true;
    if (column == 0) {
        st.cue.align_h = HorizontalAlign::Center;
        st.cue.align_v = VerticalAlign::Bottom;
        return;
    }
    st.cue.align_h = static_cast<HorizontalAlign>(column - 1);
    st.cue.align_v = (n & 4) ? VerticalAlign::Top : (n & 8) ? VerticalAlign::Middle : VerticalAlign::Bottom;
}

void set_move(EventState& st, const std::vector<float>& v) {
    const float sx = st.ctx.play_res_x, sy = st.ctx.play_res_y;
    MediaTime ta{}, tb = st.duration;
    if (v.size() == 6 && (v[4] != 0 || v[5] != 0)) {
        ta = from_ms(std::min(v[4], v[5]));
        tb = from_ms(std::max(v[4], v[5]));
    }
    const KeyframeEasing linear{KeyframeEasing::Kind::Linear};
    st.cue.position = make_motion_track({MotionKeyframe{ta, v[0] / sx, v[1] / sy, linear},
                                         MotionKeyframe{tb, v[2] / sx, v[3] / sy, linear}});
    st.position_set = true;
}

void set_full_fade(EventState& st, const std::vector<float>& v) {
    const auto opacity = [](float a) { return 1.0f - std::clamp(a, 0.0f, 255.0f) / 255.0f; };
    const KeyframeEasing linear{KeyframeEasing::Kind::Linear};
    st.cue.fade = make_scalar_track({ScalarKeyframe{from_ms(v[3]), linear, opacity(v[0])},
                                     ScalarKeyframe{from_ms(v[4]), linear, opacity(v[1])},
                                     ScalarKeyframe{from_ms(v[5]), linear, opacity(v[1])},
                                     ScalarKeyframe{from_ms(v[6]), linear, opacity(v[2])}});
}

void set_reset(EventState& st, std::string_view arg) {
    if (!arg.empty()) {
        for (auto it = st.ctx.styles.rbegin(); it != st.ctx.styles.rend(); ++it) {
            if (it->name == arg) {
                st.current = it->style;
                return;
            }
        }
    }
    st.current = st.line_style ? st.line_style->style : CueStyle{};
}

void set_drawing(EventState& st, std::string_view arg) {
    if (arg.starts_with('-')) {
        st.drawing = false;
        return;
    }
    if (const auto n = parse_leading_f32(arg.starts_with('+') ? arg.substr(1) : arg)) st.drawing = *n != 0;
}

void set_wrap(EventState& st, std::string_view arg) {
    const auto n = parse_leading_f32(arg);
    const int q = n ? to_int(*n) : -1;
    st.cue.wrap = (q == 0 || q == 3) ? WrapMode::Smart
                  : q == 1           ? WrapMode::EndOfLine
                  : q == 2           ? WrapMode::None
                                     : st.ctx.wrap;
}

// Tags of a number that sets or clears one optional float field.
bool apply_number_tag(EventState& st, std::string_view name, std::optional<float> n) {
    CueStyle& c = st.current;
    const CueStyle& b = st.base;
    const float border = st.ctx.border_scale_height;
    const auto nonzero = [&](std::optional<float> CueStyle::*f) { c.*f = (n && *n != 0) ? n : std::nullopt; };
    if (name == "bord") c.outline_width = n ? std::optional(bounded_border(*n, border)) : b.outline_width;
    else if (name == "shad") c.shadow_offset = n ? std::optional(bounded_border(*n, border)) : b.shadow_offset;
    else if (name == "fscx") c.scale_x = n ? std::optional(bounded_scale(*n)) : b.scale_x;
    else if (name == "fscy") c.scale_y = n ? std::optional(bounded_scale(*n)) : b.scale_y;
    else if (name == "fsp") c.letter_spacing = n ? std::optional(bounded_spacing(*n, st.ctx.play_res_x)) : b.letter_spacing;
    else if (name == "frz" || name == "fr") c.rotation_z = n ? n : b.rotation_z;
    else if (name == "frx") nonzero(&CueStyle::rotation_x);
    else if (name == "fry") nonzero(&CueStyle::rotation_y);
    else if (name == "fax") nonzero(&CueStyle::shear_x);
    else if (name == "fay") nonzero(&CueStyle::shear_y);
    else return false;
    return true;
}

bool apply_flag_tag(EventState& st, std::string_view name, std::optional<float> n) {
    CueStyle& c = st.current;
    if (name == "b") {
        const bool on_ass = st.ctx.is_ass_codec;
        if (!n) {
            c.bold = st.base.bold;
        } else {
            const std::int32_t w = to_int(*n);
            if (w == -1 || w == 1 || w > 599) c.bold = true;
            else c.bold = on_ass ? std::optional(false) : st.base.bold;
        }
    } else if (name == "i") {
        c.italic = n ? to_int(*n) != 0 : st.base.italic;
    } else if (name == "u") {
        c.underline = n ? to_int(*n) != 0 : st.base.underline;
    } else if (name == "s") {
        c.strikeout = n ? to_int(*n) != 0 : st.base.strikeout;
    } else {
        return false;
    }
    return true;
}

bool apply_colour_tag(EventState& st, std::string_view name, std::string_view arg) {
    if (name == "c" || name == "1c") set_colour(st, &CueStyle::color, arg);
    else if (name == "3c") set_colour(st, &CueStyle::outline_color, arg);
    else if (name == "4c") set_colour(st, &CueStyle::shadow_color, arg);
    else if (name == "1a") set_alpha(st, &CueStyle::color, arg);
    else if (name == "3a") set_alpha(st, &CueStyle::outline_color, arg);
    else if (name == "4a") set_alpha(st, &CueStyle::shadow_color, arg);
    else if (name == "alpha") {
        set_alpha(st, &CueStyle::color, arg);
        set_alpha(st, &CueStyle::outline_color, arg);
        set_alpha(st, &CueStyle::shadow_color, arg);
    } else {
        return false;
    }
    return true;
}

void apply_placement_tag(EventState& st, std::string_view name, std::string_view arg) {
    const float sx = st.ctx.play_res_x, sy = st.ctx.play_res_y;
    if (name == "an" && !st.alignment_set) {
        const auto n = parse_leading_f32(arg);
        const int a = n ? to_int(*n) : 0;
        if (a >= 1 && a <= 9) set_alignment_numpad(st, a);
    } else if (name == "a" && !st.alignment_set) {
        set_legacy_alignment(st, arg);
    } else if (name == "pos" && !st.position_set) {
        const auto v = parse_number_list(arg);
        if (v.size() == 2) {
            st.cue.position = FixedPosition{v[0] / sx, v[1] / sy};
            st.position_set = true;
        }
    } else if (name == "move" && !st.position_set) {
        const auto v = parse_number_list(arg);
        if (v.size() == 4 || v.size() == 6) set_move(st, v);
    } else if (name == "org" && !st.origin_set) {
        const auto v = parse_number_list(arg);
        if (v.size() == 2) {
            st.cue.origin = std::pair(v[0] / sx, v[1] / sy);
            st.origin_set = true;
        }
    } else if (name == "fad") {
        const auto v = parse_number_list(arg);
        if (v.size() == 2) st.cue.fade = fade_keyframes(from_ms(v[0]), from_ms(v[1]), st.duration);
    } else if (name == "fade") {
        const auto v = parse_number_list(arg);
        if (v.size() == 7) set_full_fade(st, v);
    }
}

void apply_tag(EventState& st, std::string_view name, std::string_view arg) {
    const std::optional<float> n = parse_leading_f32(arg);
    if (apply_number_tag(st, name, n) || apply_flag_tag(st, name, n) || apply_colour_tag(st, name, arg)) return;
    if (name == "fn") {
        std::string_view family = arg;
        while (family.starts_with('@')) family.remove_prefix(1);
        st.current.font_family = family.empty() ? st.base.font_family : single_font_family(family);
    } else if (name == "fs") {
        set_font_size(st, arg);
    } else if (name == "q") {
        set_wrap(st, arg);
    } else if (name == "p") {
        set_drawing(st, arg);
    } else if (name == "r") {
        set_reset(st, arg);
    } else {
        apply_placement_tag(st, name, arg);
    }
}

// The body of one "{...}" block: only "\"-tags count.
void read_override_block(EventState& st, std::string_view block) {
    std::size_t i = block.find('\\');
    while (i != std::string_view::npos) {
        const std::string_view tag = block.substr(i + 1);
        const auto name = std::find_if(kTags.begin(), kTags.end(), [&](std::string_view t) { return tag.starts_with(t); });
        if (name == kTags.end()) {
            i = block.find('\\', i + 1);
            continue;
        }
        const std::size_t arg_from = i + 1 + name->size();
        const std::string_view rest = utf8::trim_start(block.substr(arg_from));
        std::string_view arg;
        std::size_t next_from;
        if (rest.starts_with('(')) {
            int depth = 0;
            std::size_t close = std::string_view::npos;
            for (std::size_t k = 0; k < rest.size(); ++k) {
                if (rest[k] == '(') ++depth;
                else if (rest[k] == ')' && --depth == 0) {
                    close = k;
                    break;
                }
            }
            arg = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            next_from = close == std::string_view::npos ? block.size() : block.size() - rest.size() + close + 1;
        } else {
            arg = rest.substr(0, rest.find('\\'));
            next_from = block.size() - rest.size() + arg.size();
        }
        apply_tag(st, *name, utf8::trim(arg));
        i = block.find('\\', next_from);
    }
}

bool text_ends_with_newline_or_empty(const CueText& cue) {
    for (auto it = cue.runs.rbegin(); it != cue.runs.rend(); ++it)
        if (!it->text.empty()) return it->text.back() == '\n';
    return true;
}

void push_text(EventState& st, std::string_view piece) {
    if (st.soft_break_pending) {
        st.soft_break_pending = false;
        if (!text_ends_with_newline_or_empty(st.cue)) push_styled_text(st.cue, " ", st.current);
    }
    push_styled_text(st.cue, piece, st.current);
}

void scan_text(EventState& st, std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] == '{') {
            const std::size_t close = t.find('}', i + 1);
            read_override_block(st, t.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
            i = close == std::string_view::npos ? t.size() : close + 1;
            continue;
        }
        const char escape = (t[i] == '\\' && i + 1 < t.size()) ? t[i + 1] : 0;
        if (escape == 'N' || escape == 'n' || escape == 'h') {
            i += 2;
            if (st.drawing) continue;
            if (escape == 'N') {
                st.soft_break_pending = false;
                push_styled_text(st.cue, "\n", st.current);
            } else if (escape == 'n') {
                if (st.cue.wrap == WrapMode::None) push_styled_text(st.cue, "\n", st.current);
                else st.soft_break_pending = true;
            } else {
                push_text(st, " ");
            }
            continue;
        }
        const std::size_t from = i;
        utf8::next_code_point(t, i);
        if (!st.drawing) push_text(st, t.substr(from, i - from));
    }
}

void apply_line_style(EventState& st, const AssStyle* style, const std::array<std::string_view, 3>* event_margins) {
    st.line_style = style;
    if (!style) return;
    st.base = style->style;
    st.cue.align_h = style->align_h;
    st.cue.align_v = style->align_v;
    float margin[3] = {style->margin_l, style->margin_r, style->margin_v};
    for (int k = 0; event_margins && k < 3; ++k) {
        const auto v = text::parse_f32(utf8::trim((*event_margins)[static_cast<std::size_t>(k)]));
        if (v && *v != 0) margin[k] = *v;
    }
    st.cue.margins = CueMargins{std::max(margin[0], 0.0f) / st.ctx.play_res_x,
                                std::max(margin[1], 0.0f) / st.ctx.play_res_x,
                                std::max(margin[2], 0.0f) / st.ctx.play_res_y};
}

ScalarTrack depth_reference(const SubtitleDecoderContext& ctx, std::string_view t) {
    if (ctx.depth_tracks.empty() || t.size() < 2 || !t.starts_with("{=")) return nullptr;
    const std::size_t close = t.find('}');
    for (std::string_view piece : text::split(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1), '=')) {
        std::string_view digits = piece.starts_with('+') ? piece.substr(1) : piece;
        if (!ascii::is_digits(digits)) continue;
        const auto id = text::parse_u32(digits);
        if (!id) continue;
        for (auto it = ctx.depth_tracks.rbegin(); it != ctx.depth_tracks.rend(); ++it)
            if (it->id == *id) return it->track;
    }
    return nullptr;
}

}  // namespace

CueText ass_event_to_cue(std::string_view line, MediaTime duration, const SubtitleDecoderContext& ctx) {
    EventState st{ctx, duration};
    st.cue.wrap = ctx.wrap;
    std::array<std::string_view, 9> fields{};
    std::size_t count = 0, from = 0;
    while (count < 8) {
        const std::size_t comma = line.find(',', from);
        if (comma == std::string_view::npos) break;
        fields[count++] = line.substr(from, comma - from);
        from = comma + 1;
    }
    const std::string_view body = line.substr(from);
    if (count == 8) {
        if (ctx.is_ass_codec) {
            const std::array<std::string_view, 3> margins = {fields[4], fields[5], fields[6]};
            apply_line_style(st, find_ass_style(ctx.styles, fields[2]), &margins);
            st.cue.layer = text::parse_i32(utf8::trim(fields[1])).value_or(0);
        }
    } else if (ctx.is_ass_codec) {
        apply_line_style(st, find_ass_style(ctx.styles, "Default"), nullptr);
    }
    st.current = st.base;
    st.cue.depth = depth_reference(ctx, body);
    scan_text(st, body);
    trim_cue_runs(st.cue);
    const bool rotated = std::any_of(st.cue.runs.begin(), st.cue.runs.end(), [](const StyledRun& r) {
        return r.style.rotation_x.has_value() || r.style.rotation_y.has_value();
    });
    if (rotated) st.cue.perspective = 312.5f / ctx.layout_height;
    return std::move(st.cue);
}

}  // namespace nuvra::subtitle::ass

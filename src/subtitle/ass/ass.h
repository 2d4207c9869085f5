// ASS and SSA: the script header that a subtitle decoder supplies (styles, resolution, wrapping,
// per-line depth tracks) and the conversion of one decoded event line into a text cue, with the
// small parsers of the ASS vocabulary both share. Pure functions over text; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "subtitle/cue.h"

namespace nuvra::subtitle::ass {

struct AssStyle {
    std::string name = "Default";
    CueStyle style;
    float margin_l = 0, margin_r = 0, margin_v = 0;  // script pixels, unconverted
    HorizontalAlign align_h = HorizontalAlign::Center;
    VerticalAlign align_v = VerticalAlign::Bottom;
};

// A depth track stored in the script's extradata under "nuvra-depth".
struct ExtradataDepth {
    std::uint32_t id = 0;
    ScalarTrack track;  // sorted by time, never null
};

// What the conversion of event lines needs of a subtitle stream: its parsed header and codec.
struct SubtitleDecoderContext {
    std::vector<AssStyle> styles;  // in file order
    std::vector<ExtradataDepth> depth_tracks;
    float play_res_x = 384, play_res_y = 288;
    float border_scale_height = 288;  // outline and shadow sizes are divided by it
    float layout_height = 288;
    WrapMode wrap = WrapMode::Smart;  // the script's default
    bool is_ass_codec = false;        // the stream is ASS or SSA, so its style table applies
};

// Parses a decoder's ASS header (UTF-8). `video_height` is the reference video's height when
// known. Never fails: what cannot be read is skipped. Fills everything but `is_ass_codec`.
SubtitleDecoderContext parse_ass_header(std::string_view header, std::optional<std::uint32_t> video_height);

// Converts one event line "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text" of a
// cue lasting `duration` into a text cue (possibly without runs).
CueText ass_event_to_cue(std::string_view line, MediaTime duration,
                         const SubtitleDecoderContext& context);

// ---- vocabulary shared by events and header ----

// Sizes a script sets are bounded where they are read: past these no cue could be drawn, and a
// file must not be able to ask the renderer for images of any size.
inline constexpr float kMaxFontSizeFrames = 2.0f;  // font size, in heights of the script's frame
inline constexpr float kMaxGlyphScale = 10.0f;     // \fscx, \fscy, ScaleX, ScaleY: 1,000 %
inline constexpr float kMaxBorderFrames = 0.25f;   // outline and shadow, in heights of the frame

// A font size of `px` script pixels as a share of the frame height, at most kMaxFontSizeFrames.
FontSize bounded_font_size(float px, float play_res_y);
// `px` script pixels of outline or shadow over the border scale's height, 0 to kMaxBorderFrames.
float bounded_border(float px, float border_scale_height);
// A scale in percent as a factor, 0 to kMaxGlyphScale.
float bounded_scale(float percent);
// Letter spacing of `px` script pixels as a share of the frame width, at most one width either way.
float bounded_spacing(float px, float play_res_x);

// "&HAABBGGRR", "&HBBGGRR&" or a decimal number; the value as ASS writes colours.
std::optional<std::uint32_t> parse_ass_colour(std::string_view text);
// The longest leading number of digits and "." (with one leading sign); finite only.
std::optional<float> parse_leading_f32(std::string_view text);
// Comma-separated numbers; empty when any item fails.
std::vector<float> parse_number_list(std::string_view text);
// The style of that name (searched from the last), else "Default", else none.
const AssStyle* find_ass_style(const std::vector<AssStyle>& styles, std::string_view name);
// Field names of a Format: line, trimmed and ASCII-lower-cased, "actor" read as "name".
std::vector<std::string> format_field_names(std::string_view line);
FontFamilyList single_font_family(std::string_view name);

// ---- header helpers ----

bool format_line_matches(std::string_view rest, const std::vector<std::string_view>& expected);
std::vector<std::string> style_format_fields(std::string_view rest);
using StyleFields = std::vector<std::pair<std::string, std::string>>;
StyleFields zip_style_fields(const std::vector<std::string>& names, std::string_view rest);
bool style_flag(const StyleFields& fields, std::string_view name);
std::optional<std::uint32_t> take_decimal(std::string_view text);
std::string decode_inline_extradata(std::string_view text);
std::vector<std::uint8_t> uudecode_extradata(std::string_view text);
ScalarTrack parse_depth_track(std::string_view text);
std::optional<ScalarKeyframe> next_depth_keyframe(std::string_view piece);

}  // namespace nuvra::subtitle::ass

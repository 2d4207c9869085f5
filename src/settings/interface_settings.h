// Second launches, interface and track languages, the main window's placement, and how
// subtitles are loaded, styled, placed and shown. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nuvra::settings {

// Whether side files that belong to a media file by name are loaded by themselves.
enum class ExternalFileMode : std::uint8_t { Off, Exact };

enum class SubtitleColor : std::uint8_t { White, LightGray, Gray, DarkGray, Yellow, DarkYellow, Cyan, Green };
enum class SubtitleOutline : std::uint8_t { None, Thin, Normal, Thick };
enum class SubtitleTextAnchor : std::uint8_t { Top, Middle, Bottom };

struct InterfaceSettings {
    // Language tags kept as written; "auto" (or any tag without a string table) follows the system.
    std::string language_tag = "auto";
    std::string preferred_audio_language = "auto";
    std::string preferred_subtitle_language = "auto";
    bool allow_multiple_instances = false;  // false: a second launch hands over and exits
    std::optional<std::int32_t> window_x;   // the main window's last rectangle, pixels
    std::optional<std::int32_t> window_y;
    std::optional<std::int32_t> window_w;
    std::optional<std::int32_t> window_h;
    bool window_maximized = false;
    bool operator==(const InterfaceSettings&) const = default;
};

struct SubtitleSettings {
    bool subtitles_enabled_by_default = false;
    ExternalFileMode external_subtitle_mode = ExternalFileMode::Exact;
    bool subtitle_menu_open_file = false;
    float subtitle_font_size = 0.04f;   // [0.01, 0.1]
    SubtitleColor subtitle_color = SubtitleColor::White;
    SubtitleOutline subtitle_outline = SubtitleOutline::Normal;
    float subtitle_position_y = 0.85f;  // [0, 1]
    SubtitleTextAnchor subtitle_text_anchor = SubtitleTextAnchor::Bottom;
    bool subtitle_style_override = false;
    bool subtitle_editor_own_look = false;
    bool caption_clearance_enabled = true;
    float subtitle_depth = 0.0f;        // parallax, [-0.03, 0.03]
    bool operator==(const SubtitleSettings&) const = default;
};

}  // namespace nuvra::settings

// The source information panel: what is known about the media on screen as label and value lines
// (the picture's size, rate, format, bit depth and HDR kind; a photo's title, rating, date,
// camera, exposure, place and position), built from a SourceFacts record and drawn into a
// rectangle. A line may carry a link (the position's map page), drawn as a button whose click
// the host opens. Depends on ui, its widgets and the photo maker names. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/widget/button.h"

namespace nuvra::ui::source_info {

struct InfoLine {
    std::string label;  // translated
    std::string value;
    std::optional<std::string> link;
    bool operator==(const InfoLine&) const = default;
};

// How the picture's samples are stored.
enum class BitDepthKind : std::uint8_t { Integer = 0, Float = 1, Palette = 2, Rgbe = 3, None = 255 };
enum class HdrKind : std::uint8_t { Hdr10 = 0, Hlg = 1, Other = 2, None = 255 };

struct PictureFacts {
    std::optional<std::string> format;  // the codec or picture format's name
    std::uint32_t width = 0, height = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_rate;  // numerator, denominator
    BitDepthKind bit_depth = BitDepthKind::None;
    std::uint8_t bits = 0;
    HdrKind hdr = HdrKind::None;
};

struct TakenDate {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> time;  // hour, minute
};

struct GeoPosition {
    double latitude = 0, longitude = 0;  // degrees, negative south and west
    std::optional<double> altitude;      // metres
};

// The photographic members are absent together for media without photo metadata.
struct PhotoFacts {
    std::optional<double> focal_length_mm, aperture, exposure_s;
    std::optional<GeoPosition> position;
    std::optional<std::string> title, camera_maker, camera_model, lens;
    std::array<std::optional<std::string>, 3> places;
    std::optional<std::uint32_t> iso;
    std::optional<TakenDate> taken;
    std::optional<std::uint8_t> rating;
};

struct SourceFacts {
    std::optional<PhotoFacts> photo;
    std::optional<std::string> source, sound, depth;  // the lines the hosts add around the collected ones
    std::optional<PictureFacts> picture;
};

// "{bits}-bit", "{bits}-bit float", "{bits}-bit palette" or "RGBE".
std::string bit_depth_text(BitDepthKind kind, std::uint8_t bits);
// The picture line: size, rate, format with its bit depth (none for `BitDepthKind::None`) and HDR
// kind, joined with " · ".
std::string picture_line_text(const PictureFacts& picture, BitDepthKind kind, std::uint8_t bits);
// The lines of the facts in their fixed order; `bit_depth_apart` puts the bit depth on a line of
// its own.
std::vector<InfoLine> source_info_collect(const SourceFacts& facts, bool bit_depth_apart);

// The photo lines' pieces, for tests and other hosts.
std::string camera_text(const std::optional<std::string>& maker, const std::optional<std::string>& model);
std::string exposure_time_text(double seconds);
std::string position_text(const GeoPosition& position);
std::string map_link(const GeoPosition& position, std::string_view host);

// Draws the lines into `rect`: rows of 17.5, as many as fit, centred vertically, labels right-
// aligned to a common column, values after it; a linked value is a button whose state is taken
// from `buttons` in order (grown as needed). Returns the link of the line clicked this frame.
std::optional<std::string> source_info_draw(UiContext& ctx, Instant now, std::span<const InfoLine> lines, Rect rect,
                                            Rgba value_colour, std::vector<ButtonState>& buttons);

}  // namespace nuvra::ui::source_info

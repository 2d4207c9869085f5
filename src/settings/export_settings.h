// The last choices of the video export dialog. Plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace nuvra::settings {

enum class VideoExportFormat : std::uint8_t { Mp4H264, Mp4H265, MkvH264, MkvH265 };

enum class ExportLayout : std::uint8_t {
    SbsFull, SbsHalf, TbFull, TbHalf, Anaglyph, FreeviewParallel, FreeviewCross, FreeviewTriplet,
    MonoLeft, MonoRight, Separate, Flat, Rgbd, DepthOnly,
};

struct ExportScale {
    enum class Kind : std::uint8_t { Full, Half, Quarter, Width };
    Kind kind = Kind::Full;
    std::uint32_t width = 0;  // pixels, Width only
    bool operator==(const ExportScale&) const = default;
};

enum class ExportQuality : std::uint8_t { Standard, High, Maximum };

// The depth model of a flat video converted during export.
struct ExportDepthModel {
    enum class Kind : std::uint8_t { SameAsVideo, SameAsPhotos, Model };
    Kind kind = Kind::SameAsVideo;
    std::size_t row = 0;  // Model: the depth-model catalogue row, 360° models included
    bool operator==(const ExportDepthModel&) const = default;
};

// The bit-rate caps the export dialog offers, kbit/s.
inline constexpr std::uint32_t kOfferedBitrateCapsKbps[] = {2000, 3000, 5000, 8000, 12000, 20000, 40000};

struct ExportSettings {
    bool export_preview_hidden = false;
    VideoExportFormat export_format = VideoExportFormat::Mp4H265;
    ExportLayout export_layout = ExportLayout::SbsFull;
    ExportScale export_scale;
    ExportQuality export_quality = ExportQuality::High;
    std::optional<std::uint32_t> export_bitrate_cap;  // kbit/s, one of the offered caps; unset: none
    ExportDepthModel export_depth_model;
    std::optional<std::uint32_t> export_inference_resolution;  // pixels; unset: the model's own
    bool export_keep_chapters = true;
    bool operator==(const ExportSettings&) const = default;
};

}  // namespace nuvra::settings

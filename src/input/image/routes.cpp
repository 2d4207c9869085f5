// The choice of reader for a picked picture file: by its name (eye tokens of a two-file pair,
// camera-RAW and SVG extensions) and by its content (HEIF, SVG, animated kinds, multi-picture
// JPEG), falling through to the generic decoder's road.
#include <algorithm>
#include <array>
#include <string>

#include "input/archive/path_forms.h"
#include "input/image/animated/animated.h"
#include "input/image/bit_depth/sample_depth.h"
#include "input/image/gain_map/metadata.h"
#include "input/image/heif/heif.h"
#include "input/image/image.h"
#include "input/image/internal/plain_load.h"
#include "input/image/mpf/mpf.h"
#include "input/image/raw/raw.h"
#include "input/image/stereo_pair/stereo_pair.h"
#include "input/image/svg/svg.h"
#include "input/lytro/container.h"
#include "input/photo_meta/photo_probes.h"
#include "logging/logging.h"

namespace nuvra::input::image {
namespace {

constexpr const char* kLogTarget = "nuvra::input::image";
constexpr const char* kOpenTarget = "nuvra::app::render_loop::load_file";
constexpr std::size_t kHeadBytes = 64 * 1024;

std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// An error of a reader that reads whole files, with the path in front: "{what} {path}: {text}".
ImageDecodeError with_path(ImageDecodeError error, std::string_view what, const std::filesystem::path& path) {
    error.message = std::string(what) + " " + path.string() + ": " + error.message;
    return error;
}

ImageDecodeError codec_text(std::string_view text, CodecFailure failure) {
    ImageDecodeError error;
    error.codec = failure;
    error.message = std::string(text);
    return error;
}

// A two-file stereo pair, when the picked file's name names an eye and its partner exists.
std::optional<DecodedStill> try_two_file_pair(const std::filesystem::path& path, std::uint32_t fit_limit,
                                              StillSideInfo* side) {
    const auto partner = stereo_pair_partner(path);
    if (!partner || !archive::entry_path_is_file(partner->path)) return std::nullopt;
    const auto& left = partner->eye_of_picked == Eye::Left ? path : partner->path;
    const auto& right = partner->eye_of_picked == Eye::Left ? partner->path : path;
    auto compose = [&]() -> ImageResult<DecodedStill> {
        auto left_bytes = archive::read_file_bytes(left);
        if (!left_bytes) return std::unexpected(with_path(ImageDecodeError::io(left_bytes.error()), "read", left));
        auto right_bytes = archive::read_file_bytes(right);
        if (!right_bytes) return std::unexpected(with_path(ImageDecodeError::io(right_bytes.error()), "read", right));
        return decode_stereo_pair(*left_bytes, *right_bytes, false, fit_limit, false);
    };
    auto pair = compose();
    if (!pair) {
        NUVRA_LOG_WARN(kLogTarget, "stereo pair: compose failed ({}); opening {} as a single image", pair.error().text(),
                       path.string());
        return std::nullopt;
    }
    NUVRA_LOG_INFO(kLogTarget, "stereo pair: composed {} + {}", left.string(), right.string());
    if (side) {
        side->views_side_by_side = true;
        side->pair_from_two_files = true;
        side->pair_partner = partner->path;
    }
    return std::move(*pair);
}

// The first 64 KiB of the file (fewer when it is shorter; none when it cannot be read).
std::vector<std::uint8_t> read_head(const std::filesystem::path& path) {
    std::vector<std::uint8_t> head(kHeadBytes);
    std::size_t filled = 0;
    if (auto reader = archive::open_media_reader(path)) {
        while (filled < head.size()) {
            auto got = (*reader)->read(std::span(head).subspan(filled));
            if (!got || *got == 0) break;
            filled += *got;
        }
    }
    head.resize(filled);
    return head;
}

std::string type_code_list(const std::vector<std::uint32_t>& codes) {
    std::string text = "[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%s0x%06X", i ? ", " : "", codes[i]);
        text += buffer;
    }
    return text + "]";
}

// A multi-picture JPEG: its stereo pair side by side, else its first picture.
ImageResult<DecodedStill> open_mpo(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                   const std::string& extension, std::uint32_t fit_limit, StillSideInfo* side) {
    const auto index = read_mpf_index(bytes);
    if (!index) {
        if (extension == "mpo")
            return std::unexpected(codec_text("file " + path.string() + " has a .mpo extension but is not a valid MPO container",
                                              CodecFailure::Format));
        NUVRA_LOG_WARN(kLogTarget, "mpo: MP Index parse failed for .{} alias, falling back to regular JPEG decode", extension);
    } else {
        const std::string pair = index->second_view ? "(0, " + std::to_string(*index->second_view) + ")" : "none";
        NUVRA_LOG_INFO(kLogTarget, "mpo: {} images, stereo_pair={}, type_codes={}", index->pictures.size(), pair,
                       type_code_list(index->type_codes));
        if (index->convergence_shift) {
            NUVRA_LOG_INFO(kLogTarget, "mpo: convergence from MP Attribute IFD -> {}", *index->convergence_shift);
            if (side) side->stated_convergence = index->convergence_shift;
        }
        if (index->second_view && *index->second_view < index->pictures.size()) {
            const auto range = index->pictures[*index->second_view];
            auto still = decode_stereo_pair(bytes, bytes.subspan(range.offset, range.size), false, fit_limit, false);
            if (still) {
                if (side) side->views_side_by_side = true;
                return still;
            }
            NUVRA_LOG_WARN(kLogTarget, "mpo: stereo-pair compose failed, falling back to first image: {}", still.error().text());
        }
    }
    auto still = decode_still_image(bytes, fit_limit);
    if (still) still->source_bit_depth = probe_sample_format(bytes);
    return still;
}

ImageResult<DecodedStill> open_raw(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                   std::uint32_t fit_limit, bool& by_content) {
    auto developed = develop_raw(bytes, fit_limit);
    if (developed) return std::move(*developed);
    if (developed.error().kind == RawError::Kind::Unsupported && may_open_by_content(bytes.first(std::min<std::size_t>(bytes.size(), 64 * 1024)))) {
        NUVRA_LOG_WARN(kLogTarget, "'{}' is no RAW file ({}) - opening it by its content", path.string(), developed.error().text());
        by_content = true;
        return std::unexpected(ImageDecodeError{});
    }
    return std::unexpected(codec_text("develop " + path.string() + ": " + developed.error().text(),
                                      developed.error().kind == RawError::Kind::Unsupported ? CodecFailure::Unsupported
                                                                                             : CodecFailure::Format));
}

// A Lytro capture shown through the preview JPEG the camera embedded (the longest of its named
// sections that holds a JPEG).
ImageResult<DecodedStill> open_lytro_preview(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                             const std::string& extension, std::uint32_t fit_limit) {
    const auto not_container = [&] {
        return std::unexpected(codec_text("file " + path.string() + " has a ." + extension +
                                              " extension but is not a valid Lytro LFP container",
                                          CodecFailure::Format));
    };
    auto sections = lytro::read_lfp_sections(bytes);
    if (!sections) return not_container();
    std::optional<lytro::SectionRange> preview;
    for (const auto& [name, range] : sections->by_name) {
        const auto data = bytes.subspan(range.offset, range.size);
        if (data.size() > 2 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF && (!preview || range.size > preview->size))
            preview = range;
    }
    if (!preview) return not_container();
    NUVRA_LOG_INFO(kLogTarget, "lytro: opened via embedded preview JPEG ({} bytes)", preview->size);
    const auto jpeg = bytes.subspan(preview->offset, preview->size);
    auto still = decode_still_image(jpeg, fit_limit);
    if (still) still->source_bit_depth = probe_sample_format(jpeg);
    return still;
}

// The generic road, then once through FFmpeg's picture decoders when the failure says another
// decoder may succeed; the first error stands when that fails too.
ImageResult<DecodedStill> load_with_retry(const std::filesystem::path& path, std::uint32_t fit_limit) {
    auto still = load_plain_still(path, fit_limit);
    if (still) return still;
    const auto reason = image_retry_reason(still.error());
    if (!reason) return still;
    NUVRA_LOG_WARN(kOpenTarget, "still-image decode: {} - retrying on the FFmpeg image path", *reason);
    auto retried = open_ffmpeg_picture(path, fit_limit);
    if (retried) {
        retried->source_bit_depth = file_sample_depth(path);
        return retried;
    }
    NUVRA_LOG_WARN(kOpenTarget, "still-image decode: the FFmpeg retry failed too: {}", retried.error().text());
    return still;
}

}  // namespace

ImageResult<DecodedStill> load_still_image(const std::filesystem::path& path, std::uint32_t fit_limit, StillSideInfo* side) {
    if (auto pair = try_two_file_pair(path, fit_limit, side)) return std::move(*pair);
    const std::string extension = lower_extension(path);
    const auto head = read_head(path);
    const bool is_jpeg = head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8;
    const bool is_lytro = extension == "lfp" || extension == "lfr" || lytro::has_lfp_signature(head);
    const bool wants_whole = is_lytro || is_raw_extension(extension) || is_heif(head) || extension == "svg" || extension == "svgz" ||
                             looks_like_svg(head) || animated_kind(head) ||
                             extension == "mpo" || (is_jpeg && photo_meta::find_mpf_segment(head));
    // Only the readers of whole files need the bytes; the generic road reads on its own.
    if (!wants_whole) return load_with_retry(path, fit_limit);
    auto bytes = archive::read_file_bytes(path);
    if (!bytes) return std::unexpected(ImageDecodeError::io(bytes.error()));
    const std::span<const std::uint8_t> view(*bytes);

    if (is_lytro) return open_lytro_preview(path, view, extension.empty() ? "lfp" : extension, fit_limit);
    if (is_raw_extension(extension)) {
        bool by_content = false;
        auto developed = open_raw(path, view, fit_limit, by_content);
        if (!by_content) return developed;
    }
    if (is_heif(view)) {
        auto still = read_heif(view, fit_limit);
        if (!still) return std::unexpected(with_path(std::move(still.error()), "read", path));
        still->source_bit_depth = {SourceBitDepth::Kind::Integer, 8};
        return still;
    }
    if (extension == "svg" || extension == "svgz" || looks_like_svg(view)) {
        auto still = render_svg(view, fit_limit);
        if (!still) return std::unexpected(with_path(std::move(still.error()), "render", path));
        return still;
    }
    if (animated_kind(view)) {
        auto animation = open_animated_picture(path);
        if (!animation) return std::unexpected(codec_text(animation.error(), CodecFailure::Format));
        return first_frame_still(std::move(*animation), fit_limit);
    }
    if (extension == "mpo" || (is_jpeg && photo_meta::find_mpf_segment(view) && !find_gain_map_xmp(view)))
        return open_mpo(path, view, extension, fit_limit, side);
    bytes = {};  // the generic road reads in rows or on its own
    return load_with_retry(path, fit_limit);
}

}  // namespace nuvra::input::image

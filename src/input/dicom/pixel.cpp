// Pixel data of a parsed DICOM file: native and RLE frames here, lossless JPEG through the
// program's own reader, every other compressed kind through FFmpeg (ffmpeg_frames.cpp).
#include "input/dicom/pixel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "input/dicom/internal/ffmpeg_frames.h"
#include "input/dicom/ljpeg.h"
#include "logging/logging.h"

namespace nuvra::dicom {
namespace {

constexpr const char* kLogTarget = "nuvra::input::dicom";

constexpr Tag kSamplesPerPixel{0x0028, 0x0002};
constexpr Tag kPhotometric{0x0028, 0x0004};
constexpr Tag kPlanarConfiguration{0x0028, 0x0006};
constexpr Tag kNumberOfFrames{0x0028, 0x0008};
constexpr Tag kRows{0x0028, 0x0010};
constexpr Tag kColumns{0x0028, 0x0011};
constexpr Tag kBitsAllocated{0x0028, 0x0100};

PixelDecodeError pixel_error(PixelDecodeError::Kind kind, std::string message) { return {kind, std::move(message)}; }

// First value as an integer in 0..65535, else 0.
std::uint32_t size_attribute(const Dataset& dataset, Tag tag) {
    auto v = first_number(dataset, tag);
    if (!v || !std::isfinite(*v) || *v < 0 || *v > 65535) return 0;
    return static_cast<std::uint32_t>(*v);
}

std::uint64_t frame_count_of(const Dataset& dataset) {
    auto v = first_number(dataset, kNumberOfFrames);
    if (!v || !std::isfinite(*v) || *v < 1) return 1;
    return static_cast<std::uint64_t>(std::min(*v, double(kMaxFrames)));
}

RleError rle_error(RleError::Kind kind, std::string message) { return {kind, std::move(message)}; }

std::uint32_t read_le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

std::expected<std::vector<std::vector<std::uint16_t>>, PixelDecodeError> decode_native(
    const Dataset& dataset, std::span<const std::uint8_t> data, std::uint64_t spp, std::uint32_t columns,
    std::uint32_t rows, std::uint16_t bits, bool planar, std::uint64_t frame_count) {
    const std::uint64_t samples = std::uint64_t(columns) * rows * spp;
    const std::uint64_t length = data.size();
    std::vector<std::vector<std::uint16_t>> frames;
    auto short_error = [&](std::uint64_t needed) {
        return pixel_error(PixelDecodeError::Kind::PixelDataShort,
                           fmt::format("pixel data holds {} bytes, {} needed for {} frame(s)", length, needed,
                                       frame_count));
    };
    if (bits == 1) {
        const std::uint64_t total = frame_count * samples;  // both bounded: no overflow
        const std::uint64_t needed = (total + 7) / 8;
        if (length < needed) return std::unexpected(short_error(needed));
        frames.reserve(frame_count);
        for (std::uint64_t f = 0; f < frame_count; ++f) {
            std::vector<std::uint16_t> frame(samples);
            for (std::uint64_t i = 0; i < samples; ++i) {
                const std::uint64_t k = f * samples + i;
                frame[i] = (data[k / 8] >> (k % 8)) & 1u;
            }
            frames.push_back(std::move(frame));
        }
    } else {
        const std::uint64_t b = bits / 8;
        const std::uint64_t frame_bytes = samples * b;
        const std::uint64_t needed = frame_count * frame_bytes;
        if (needed == 0 || length < needed) return std::unexpected(short_error(needed));
        const bool big = dataset.big_endian;
        const std::uint64_t pixels = samples / spp;
        frames.reserve(frame_count);
        for (std::uint64_t f = 0; f < frame_count; ++f) {
            const std::uint8_t* base = data.data() + f * frame_bytes;
            std::vector<std::uint16_t> frame(samples);
            for (std::uint64_t j = 0; j < samples; ++j) {
                const std::uint64_t stored = planar ? (j % spp) * pixels + j / spp : j;
                const std::uint8_t* p = base + stored * b;
                std::uint16_t v;
                if (b == 1) v = p[0];
                else if (b == 2) v = big ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t(p[0] | (p[1] << 8));
                else v = big ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t(p[2] | (p[3] << 8));
                frame[j] = v;
            }
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

}  // namespace

std::string_view photometric_name(Photometric photometric) {
    switch (photometric) {
        case Photometric::Monochrome1: return "Monochrome1";
        case Photometric::Monochrome2: return "Monochrome2";
        case Photometric::PaletteColor: return "PaletteColor";
        case Photometric::Rgb: return "Rgb";
        case Photometric::YbrFull: return "YbrFull";
        case Photometric::YbrFull422: return "YbrFull422";
        case Photometric::YbrPartial420: return "YbrPartial420";
        case Photometric::YbrPartial422: return "YbrPartial422";
        case Photometric::YbrIct: return "YbrIct";
        case Photometric::YbrRct: return "YbrRct";
    }
    return "Monochrome2";
}

Photometric photometric_of_text(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return Photometric::Monochrome2;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (text == "MONOCHROME1") return Photometric::Monochrome1;
    if (text == "PALETTE COLOR") return Photometric::PaletteColor;
    if (text == "RGB") return Photometric::Rgb;
    if (text == "YBR_FULL") return Photometric::YbrFull;
    if (text == "YBR_FULL_422") return Photometric::YbrFull422;
    if (text == "YBR_PARTIAL_420") return Photometric::YbrPartial420;
    if (text == "YBR_PARTIAL_422") return Photometric::YbrPartial422;
    if (text == "YBR_ICT") return Photometric::YbrIct;
    if (text == "YBR_RCT") return Photometric::YbrRct;
    return Photometric::Monochrome2;
}

bool is_colour(Photometric photometric) { return static_cast<std::uint8_t>(photometric) >= 3; }

std::vector<std::vector<std::uint8_t>> frames_from_fragments(const Dataset& dataset,
                                                             const std::vector<ByteRange>& fragments,
                                                             std::uint64_t frame_count) {
    const std::uint64_t n = fragments.size();
    std::vector<std::vector<std::uint8_t>> frames;
    auto join = [&](std::uint64_t from, std::uint64_t to) {
        std::vector<std::uint8_t> bytes;
        std::uint64_t total = 0;
        for (std::uint64_t i = from; i < to; ++i) total += fragments[i].size();
        bytes.reserve(total);
        for (std::uint64_t i = from; i < to; ++i) {
            auto view = dataset.view(fragments[i]);
            bytes.insert(bytes.end(), view.begin(), view.end());
        }
        return bytes;
    };
    if (frame_count == n) {
        for (std::uint64_t i = 0; i < n; ++i) frames.push_back(join(i, i + 1));
    } else if (frame_count > 1 && n > frame_count) {
        const std::uint64_t k = n / frame_count;
        const std::uint64_t count = std::min(frame_count, (n + k - 1) / k);
        for (std::uint64_t i = 0; i < count; ++i) frames.push_back(join(i * k, std::min(n, i * k + k)));
    } else {
        frames.push_back(join(0, n));
    }
    return frames;
}

std::expected<std::vector<std::uint16_t>, RleError> decode_rle_frame(std::span<const std::uint8_t> frame,
                                                                    std::uint64_t spp, std::uint16_t bits,
                                                                    std::uint64_t pixels) {
    const std::uint64_t length = frame.size();
    if (length < 64)
        return std::unexpected(rle_error(RleError::Kind::FragmentTooShort,
                                         fmt::format("RLE fragment is too short: {} bytes", length)));
    const std::uint32_t n = read_le32(frame, 0);
    if (n == 0 || n > 15)
        return std::unexpected(rle_error(RleError::Kind::BadSegmentCount, fmt::format("RLE header declares {} segments", n)));
    const std::uint64_t b = bits == 1 ? 1 : (bits + 7u) / 8u;
    if (n != b * spp)
        return std::unexpected(rle_error(RleError::Kind::SegmentCountMismatch,
                                         fmt::format("RLE header declares {} segments, {} needed for this frame", n,
                                                     b * spp)));
    std::vector<std::uint64_t> offsets(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        offsets[i] = read_le32(frame, 4 + 4 * i);
        if (offsets[i] < 64 || offsets[i] > length)
            return std::unexpected(rle_error(RleError::Kind::SegmentPastEnd,
                                             fmt::format("RLE segment {} starts at {}, past the {}-byte fragment", i,
                                                         offsets[i], length)));
    }
    std::vector<std::vector<std::uint8_t>> segments(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t start = offsets[i];
        const std::uint64_t next = i + 1 < n ? offsets[i + 1] : length;
        const std::uint64_t end = next < start ? start : next;
        auto& out = segments[i];
        out.reserve(pixels);
        std::uint64_t pos = start;
        while (out.size() < pixels && pos < end) {
            const std::uint8_t h = frame[pos++];
            if (h < 128) {
                std::uint64_t count = h + 1u;
                count = std::min({count, end - pos, pixels - out.size()});
                out.insert(out.end(), frame.begin() + pos, frame.begin() + pos + count);
                pos += count;
            } else if (h > 128) {
                if (pos >= end) break;
                const std::uint8_t value = frame[pos++];
                const std::uint64_t count = std::min<std::uint64_t>(257u - h, pixels - out.size());
                out.insert(out.end(), count, value);
            }
        }
    }
    for (const auto& segment : segments)
        if (segment.size() != pixels)
            return std::unexpected(rle_error(RleError::Kind::WrongLength,
                                             fmt::format("RLE frame decoded to {} bytes, expected {}", segment.size(),
                                                         pixels)));
    std::vector<std::uint16_t> values(pixels * spp);
    for (std::uint64_t p = 0; p < pixels; ++p) {
        for (std::uint64_t s = 0; s < spp; ++s) {
            std::uint16_t v;
            if (bits <= 8) v = segments[s][p];
            else if (bits == 16) v = std::uint16_t(segments[2 * s][p] << 8 | segments[2 * s + 1][p]);
            // 32 bits: the upper half, as native data keeps it, so both encodings of one image read the same.
            else v = std::uint16_t(segments[4 * s][p] << 8 | segments[4 * s + 1][p]);
            values[p * spp + s] = v;
        }
    }
    return values;
}

std::expected<DicomPixels, PixelDecodeError> decode_dicom_pixels(const DicomObject& object) {
    const Dataset& dataset = object.dataset;
    DicomPixels pixels;
    pixels.columns = size_attribute(dataset, kColumns);
    pixels.rows = size_attribute(dataset, kRows);
    if (pixels.columns == 0 || pixels.rows == 0)
        return std::unexpected(pixel_error(PixelDecodeError::Kind::NoUsableSize,
                                           fmt::format("image has no usable size: {}x{}", pixels.columns, pixels.rows)));

    auto text = element_text(dataset, kPhotometric);
    Photometric photometric = text ? photometric_of_text(*text) : Photometric::Monochrome2;
    std::optional<std::uint64_t> spp_value;
    if (auto v = first_number(dataset, kSamplesPerPixel); v && std::isfinite(*v) && *v >= 1 && *v <= 4)
        spp_value = static_cast<std::uint64_t>(*v);
    std::uint64_t spp;
    if (is_colour(photometric)) {
        if (spp_value && *spp_value < 3) {
            NUVRA_LOG_WARN(kLogTarget, "photometric interpretation {} over {} sample(s) per pixel - reading it as grayscale",
                           photometric_name(photometric), *spp_value);
            photometric = Photometric::Monochrome2;
            spp = *spp_value;
        } else {
            spp = spp_value.value_or(3);
        }
    } else {
        spp = spp_value.value_or(1);
    }
    pixels.samples_per_pixel = spp;
    const std::uint64_t frame_samples = std::uint64_t(pixels.columns) * pixels.rows * spp;  // < 2^35: no overflow
    if (frame_samples > kMaxFrameSamples)
        return std::unexpected(pixel_error(PixelDecodeError::Kind::ImageTooLarge,
                                           fmt::format("image is too large to decode: {}x{}, {} sample(s) per pixel",
                                                       pixels.columns, pixels.rows, spp)));

    std::uint64_t bits = 16;
    if (auto v = first_number(dataset, kBitsAllocated); v && std::isfinite(*v) && *v >= 0 && *v <= 65535)
        bits = static_cast<std::uint64_t>(*v);
    if (bits != 1 && bits != 8 && bits != 16 && bits != 32)
        return std::unexpected(pixel_error(PixelDecodeError::Kind::UnsupportedBitDepth,
                                           fmt::format("unsupported bit depth: {} bits allocated", bits)));
    pixels.bits_allocated = static_cast<std::uint16_t>(bits);
    const std::uint64_t frame_count = frame_count_of(dataset);
    bool planar = false;
    if (auto v = first_number(dataset, kPlanarConfiguration); v && std::isfinite(*v) && *v == 1 && spp > 1) planar = true;

    const DataElement* data = find_element(dataset, kPixelDataTag);
    const auto no_pixel_data = [] { return pixel_error(PixelDecodeError::Kind::NoPixelData, "dataset has no pixel data"); };
    if (!data) return std::unexpected(no_pixel_data());
    const TransferSyntax syntax = object.transfer_syntax;
    if (is_native(syntax)) {
        if (data->value.kind != ElementValue::Kind::Bytes || data->value.bytes.size() == 0)
            return std::unexpected(no_pixel_data());
        auto frames = decode_native(dataset, dataset.view(data->value.bytes), spp, pixels.columns, pixels.rows,
                                    pixels.bits_allocated, planar, frame_count);
        if (!frames) return std::unexpected(std::move(frames.error()));
        pixels.frames = std::move(*frames);
        pixels.photometric = photometric;
        return pixels;
    }
    if (data->value.kind != ElementValue::Kind::Fragments || data->value.fragments.empty())
        return std::unexpected(no_pixel_data());

    const FrameFacts facts{pixels.columns, pixels.rows, spp, pixels.bits_allocated, photometric};
    bool through_ffmpeg = false;
    if (syntax == TransferSyntax::Mpeg2 || syntax == TransferSyntax::Mpeg4H264 || syntax == TransferSyntax::Hevc) {
        std::vector<ByteRange> all = data->value.fragments;
        auto stream = frames_from_fragments(dataset, all, 1);
        auto frames = decode_video_frames(syntax, stream.front(), facts);
        if (!frames) return std::unexpected(std::move(frames.error()));
        pixels.frames = std::move(*frames);
        through_ffmpeg = true;
    } else {
        auto encoded = frames_from_fragments(dataset, data->value.fragments, frame_count);
        pixels.frames.reserve(encoded.size());
        for (const auto& frame : encoded) {
            switch (syntax) {
                case TransferSyntax::RleLossless: {
                    auto values = decode_rle_frame(frame, spp, pixels.bits_allocated,
                                                   std::uint64_t(pixels.columns) * pixels.rows);
                    if (!values)
                        return std::unexpected(pixel_error(PixelDecodeError::Kind::Rle, "RLE: " + values.error().message));
                    pixels.frames.push_back(std::move(*values));
                    break;
                }
                case TransferSyntax::JpegLossless:
                case TransferSyntax::JpegLosslessSv1: {
                    auto image = decode_lossless_jpeg(frame);
                    if (!image)
                        return std::unexpected(pixel_error(PixelDecodeError::Kind::LosslessJpeg,
                                                           "lossless JPEG: " + image.error().message));
                    if (image->width != pixels.columns || image->height != pixels.rows)
                        return std::unexpected(pixel_error(
                            PixelDecodeError::Kind::FrameSizeMismatch,
                            fmt::format("decoded frame is {}x{}, header declares {}x{}", image->width, image->height,
                                        pixels.columns, pixels.rows)));
                    if (image->components != spp)
                        return std::unexpected(pixel_error(
                            PixelDecodeError::Kind::ComponentMismatch,
                            fmt::format("bitstream has {} component(s), dataset declares {}", image->components, spp)));
                    if (image->precision > pixels.bits_allocated)
                        return std::unexpected(pixel_error(
                            PixelDecodeError::Kind::PrecisionMismatch,
                            fmt::format("bitstream is {}-bit, dataset allocates {} bits", image->precision,
                                        pixels.bits_allocated)));
                    pixels.frames.push_back(std::move(image->samples));
                    break;
                }
                default: {
                    auto values = decode_still_frame(syntax, frame, facts);
                    if (!values) return std::unexpected(std::move(values.error()));
                    pixels.frames.push_back(std::move(*values));
                    through_ffmpeg = true;
                    break;
                }
            }
        }
    }
    if (through_ffmpeg && spp != 1 && photometric != Photometric::Monochrome1 &&
        photometric != Photometric::Monochrome2 && photometric != Photometric::PaletteColor)
        photometric = Photometric::Rgb;
    pixels.photometric = photometric;
    return pixels;
}

}  // namespace nuvra::dicom

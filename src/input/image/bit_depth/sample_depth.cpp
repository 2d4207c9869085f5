#include "input/image/bit_depth/sample_depth.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

#include "core/byte_order.h"
#include "input/image/decoder/decoder.h"
#include "input/image/exr_rows/exr_context.h"
#include "input/image/picture/colour.h"
#include "input/image/tiff_rows/tiff_rows.h"

namespace nuvra::input::image {
namespace {

constexpr int kMaxMarkers = 1024;

std::optional<std::uint8_t> read_byte(ByteSource& reader) {
    std::array<std::uint8_t, 1> byte{};
    if (!reader.read_exact(byte)) return std::nullopt;
    return byte[0];
}

bool is_frame_header(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The sample depth from the head of a fresh reader that `open` makes; none when it cannot tell.
std::optional<SourceBitDepth> sample_depth_of(const std::function<Result<std::unique_ptr<ByteSource>>()>& open) {
    auto reader = open();
    if (!reader) return std::nullopt;
    std::array<std::uint8_t, 32> head{};
    auto got = (*reader)->read_at(0, head);
    if (!got) return std::nullopt;
    const std::span<const std::uint8_t> b(head.data(), *got);
    const std::size_t n = b.size();
    using Kind = SourceBitDepth::Kind;
    if (guess_format(b) == PictureFormat::Png) {
        if (n < 26 || !std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) return std::nullopt;
        return SourceBitDepth{b[25] == 3 ? Kind::Palette : Kind::Integer, b[24]};
    }
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') {
        if (n < 18) return std::nullopt;
        const std::size_t at = bytes::le32(b, 14) == 12 ? 24 : 28;
        if (n < at + 2) return std::nullopt;
        switch (bytes::le16(b, at)) {
            case 1: case 2: case 4: case 8: return SourceBitDepth{Kind::Palette, static_cast<std::uint8_t>(bytes::le16(b, at))};
            case 16: return SourceBitDepth{Kind::Integer, 5};
            case 24: case 32: return SourceBitDepth{Kind::Integer, 8};
            default: return std::nullopt;
        }
    }
    if (n >= 12 && std::equal(b.begin(), b.begin() + 4, "RIFF") && std::equal(b.begin() + 8, b.begin() + 12, "WEBP"))
        return SourceBitDepth{Kind::Integer, 8};
    switch (guess_format(b)) {
        case PictureFormat::Radiance: return SourceBitDepth{Kind::Rgbe, 0};
        case PictureFormat::Jpeg: return jpeg_sample_precision(std::move(*reader));
        case PictureFormat::OpenExr: return exr_sample_depth(std::move(*reader));
        case PictureFormat::Tiff: {
            auto facts = read_tiff_facts(std::move(*reader));
            if (!facts) return std::nullopt;
            const auto bits = static_cast<std::uint8_t>(facts->bits_per_sample);
            if (facts->photometric == 3) return SourceBitDepth{Kind::Palette, bits};  // palette colour
            return SourceBitDepth{facts->is_float ? Kind::Float : Kind::Integer, bits};
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<SourceBitDepth> jpeg_sample_precision(std::unique_ptr<ByteSource> reader) {
    if (!reader->seek(2)) return std::nullopt;
    for (int count = 0; count < kMaxMarkers; ++count) {
        const auto lead = read_byte(*reader);
        if (!lead || *lead != 0xFF) return std::nullopt;
        auto marker = read_byte(*reader);
        while (marker && *marker == 0xFF) marker = read_byte(*reader);
        if (!marker || *marker == 0xD9 || *marker == 0xDA) return std::nullopt;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) continue;
        std::array<std::uint8_t, 2> length_bytes{};
        if (!reader->read_exact(length_bytes)) return std::nullopt;
        const std::uint32_t length = std::uint32_t{length_bytes[0]} << 8 | length_bytes[1];
        if (is_frame_header(*marker)) {
            const auto precision = read_byte(*reader);
            if (!precision) return std::nullopt;
            return SourceBitDepth{SourceBitDepth::Kind::Integer, *precision};
        }
        if (length < 2) return std::nullopt;
        if (!reader->seek(reader->position() + length - 2)) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<SourceBitDepth> exr_sample_depth(std::unique_ptr<ByteSource> reader) {
    const ExrContext context(*reader);
    if (!context.ok()) return std::nullopt;
    const exr_attr_chlist_t* channels = nullptr;
    if (exr_get_channels(context.get(), 0, &channels) != EXR_ERR_SUCCESS || !channels) return std::nullopt;
    const auto name_of = [&](int i) {
        const exr_attr_chlist_entry_t& entry = channels->entries[i];
        return std::string_view(entry.name.str, static_cast<std::size_t>(entry.name.length));
    };
    bool has_colour = false;
    for (int i = 0; i < channels->num_channels; ++i) has_colour = has_colour || exr_channel_filter(true, name_of(i));
    std::optional<SourceBitDepth> widest;
    for (int i = 0; i < channels->num_channels; ++i) {
        if (!exr_channel_filter(has_colour, name_of(i))) continue;
        SourceBitDepth depth{SourceBitDepth::Kind::Float, 32};
        if (channels->entries[i].pixel_type == EXR_PIXEL_UINT) depth = {SourceBitDepth::Kind::Integer, 32};
        else if (channels->entries[i].pixel_type == EXR_PIXEL_HALF) depth = {SourceBitDepth::Kind::Float, 16};
        if (!widest || depth.bits >= widest->bits) widest = depth;
    }
    return widest;
}

SourceBitDepth file_sample_depth(const std::filesystem::path& path) {
    return sample_depth_of([&]() -> Result<std::unique_ptr<ByteSource>> {
               auto file = open_buffered_file(path, 8 * 1024);
               if (!file) return std::unexpected(file.error());
               return std::unique_ptr<ByteSource>(std::move(*file));
           })
        .value_or(SourceBitDepth{});
}

SourceBitDepth probe_sample_format(std::span<const std::uint8_t> bytes) {
    return sample_depth_of([&]() -> Result<std::unique_ptr<ByteSource>> { return std::make_unique<MemorySource>(bytes); })
        .value_or(SourceBitDepth{});
}

}  // namespace nuvra::input::image

#include "input/image/bit_depth/sample_depth.h"

#include <array>
#include <string_view>

#include "input/image/exr_rows/exr_context.h"
#include "input/image/picture/colour.h"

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

}  // namespace nuvra::input::image

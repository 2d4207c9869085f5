#include "input/image/mpf/mpf.h"

#include <algorithm>
#include <cmath>

#include "core/byte_order.h"
#include "input/photo_meta/photo_probes.h"

namespace nuvra::input::image {
namespace {

constexpr std::uint16_t kTagPictureCount = 0xB001;
constexpr std::uint16_t kTagEntries = 0xB002;
constexpr std::uint16_t kTagConvergence = 0xB204;
constexpr std::size_t kEntryBytes = 16;

// Reads the TIFF integers of one byte order, bounds-checked.
struct TiffView {
    std::span<const std::uint8_t> bytes;
    bool big_endian = false;

    bool holds(std::size_t at, std::size_t size) const { return at <= bytes.size() && size <= bytes.size() - at; }
    std::uint16_t u16(std::size_t at) const { return big_endian ? nuvra::bytes::be16(bytes, at) : nuvra::bytes::le16(bytes, at); }
    std::uint32_t u32(std::size_t at) const { return big_endian ? nuvra::bytes::be32(bytes, at) : nuvra::bytes::le32(bytes, at); }
};

std::size_t tiff_type_size(std::uint16_t type) {
    switch (type) {
        case 3: case 8: return 2;    // SHORT, SSHORT
        case 4: case 9: return 4;    // LONG, SLONG
        case 5: case 10: return 8;   // RATIONAL, SRATIONAL
        default: return 1;           // BYTE, SBYTE, UNDEFINED and anything unknown
    }
}

// An IFD at `at` with 1 to 100 entries, all inside the bytes: its entry count.
std::optional<std::uint16_t> ifd_count(const TiffView& view, std::size_t at) {
    if (!view.holds(at, 2)) return std::nullopt;
    const std::uint16_t count = view.u16(at);
    if (count < 1 || count > 100 || !view.holds(at + 2, std::size_t{count} * 12)) return std::nullopt;
    return count;
}

std::optional<float> attribute_convergence(const TiffView& view, std::size_t base, std::size_t index_ifd,
                                           std::uint16_t index_count, std::optional<double> focal) {
    const std::size_t next_at = index_ifd + 2 + std::size_t{index_count} * 12;
    if (!view.holds(next_at, 4)) return std::nullopt;
    const std::uint32_t offset = view.u32(next_at);
    if (offset == 0) return std::nullopt;
    const std::size_t ifd = base + offset;
    const auto count = ifd_count(view, ifd);
    if (!count) return std::nullopt;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t entry = ifd + 2 + i * 12;
        const std::uint16_t type = view.u16(entry + 2);
        if (view.u16(entry) != kTagConvergence || (type != 5 && type != 10) || view.u32(entry + 4) != 1) continue;
        auto angle = read_tiff_rational(view.bytes, base + view.u32(entry + 8), view.big_endian, type == 10);
        if (!angle) return std::nullopt;
        return convergence_shift_of_angle(*angle, focal);
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> read_tiff_rational(std::span<const std::uint8_t> bytes, std::size_t at, bool big_endian,
                                         bool is_signed) {
    const TiffView view{bytes, big_endian};
    if (!view.holds(at, 8)) return std::nullopt;
    const std::uint32_t num = view.u32(at), den = view.u32(at + 4);
    if (den == 0) return std::nullopt;
    if (is_signed) return double(static_cast<std::int32_t>(num)) / double(static_cast<std::int32_t>(den));
    return double(num) / double(den);
}

std::optional<float> convergence_shift_of_angle(double degrees, std::optional<double> focal_length_35mm) {
    const float focal = static_cast<float>(focal_length_35mm.value_or(36.0));
    const float shift = std::tan(static_cast<float>(degrees) * 0.017453292f * 0.5f) * focal / 36.0f;
    if (!std::isfinite(shift)) return std::nullopt;
    return std::clamp(shift, -0.2f, 0.2f);
}

std::optional<MpfIndex> read_mpf_index(std::span<const std::uint8_t> jpeg, std::optional<double> focal_length_35mm) {
    const auto segment = photo_meta::find_mpf_segment(jpeg);
    if (!segment || *segment > jpeg.size() || jpeg.size() - *segment < 16) return std::nullopt;
    const std::size_t base = *segment + 8;
    TiffView view{jpeg, false};
    if (jpeg[base] == 'M' && jpeg[base + 1] == 'M') view.big_endian = true;
    else if (!(jpeg[base] == 'I' && jpeg[base + 1] == 'I')) return std::nullopt;
    if (view.u16(base + 2) != 42) return std::nullopt;
    const std::size_t index_ifd = base + view.u32(base + 4);
    const auto count = ifd_count(view, index_ifd);
    if (!count) return std::nullopt;

    std::optional<std::uint32_t> pictures;
    std::optional<std::size_t> entries_at;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t entry = index_ifd + 2 + i * 12;
        const std::uint16_t tag = view.u16(entry);
        if (tag == kTagPictureCount) {
            pictures = view.u32(entry + 8);
        } else if (tag == kTagEntries) {
            const std::uint64_t size = std::uint64_t{view.u32(entry + 4)} * tiff_type_size(view.u16(entry + 2));
            entries_at = size < 5 ? entry + 8 : base + view.u32(entry + 8);
        }
    }
    if (!pictures || *pictures < 2 || *pictures > 100 || !entries_at) return std::nullopt;
    if (!view.holds(*entries_at, std::size_t{*pictures} * kEntryBytes)) return std::nullopt;

    MpfIndex index;
    for (std::size_t k = 0; k < *pictures; ++k) {
        const std::size_t entry = *entries_at + k * kEntryBytes;
        index.type_codes.push_back(view.u32(entry) & 0x00FF'FFFF);
        if (k == 0) {
            index.pictures.push_back({0, jpeg.size()});
            continue;
        }
        const std::uint32_t size = view.u32(entry + 4);
        const std::size_t offset = base + view.u32(entry + 8);
        if (size == 0 || !view.holds(offset, size)) return std::nullopt;
        index.pictures.push_back({offset, size});
        if (!index.second_view && (index.type_codes.back() >> 16 & 0xFF) != 1) index.second_view = k;
    }
    index.convergence_shift = attribute_convergence(view, base, index_ifd, *count, focal_length_35mm);
    return index;
}

}  // namespace nuvra::input::image

#include "input/ebml/ebml.h"

#include <array>
#include <bit>
#include <limits>

namespace nuvra::input::ebml {

std::optional<EbmlElementHeader> read_ebml_element_header(archive::MediaReader& reader, std::uint64_t position) {
    if (!archive::seek_to(reader, position)) return std::nullopt;
    std::array<std::uint8_t, 12> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        auto n = reader.read(std::span(bytes).subspan(got));
        if (!n) return std::nullopt;
        if (*n == 0) break;
        got += *n;
    }
    if (got == 0 || bytes[0] < 0x10) return std::nullopt;
    const std::size_t id_length = 1 + std::countl_zero(bytes[0]);
    if (got < id_length + 1) return std::nullopt;
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < id_length; ++i) id = id << 8 | bytes[i];

    const std::uint8_t first = bytes[id_length];
    if (first == 0) return std::nullopt;
    const std::size_t size_length = 1 + std::countl_zero(first);
    if (got < id_length + size_length) return std::nullopt;
    std::uint64_t size = first & (0xFF >> size_length);
    bool is_all_ones = size == (0xFFu >> size_length);
    for (std::size_t i = 1; i < size_length; ++i) {
        const std::uint8_t b = bytes[id_length + i];
        size = size << 8 | b;
        is_all_ones = is_all_ones && b == 0xFF;
    }
    EbmlElementHeader header;
    header.id = id;
    header.header_length = static_cast<std::uint8_t>(id_length + size_length);
    header.is_size_known = !is_all_ones;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (header.is_size_known) {
        if (size > kMax - header.header_length) return std::nullopt;
        header.size = size;
        header.total_length = size + header.header_length;
    }
    if (position > kMax - header.header_length) return std::nullopt;
    header.data_position = position + header.header_length;
    return header;
}

}  // namespace nuvra::input::ebml

// The one EBML primitive the Matroska readers share: an element header read at a file position.
// Plain function; any thread, one reader per caller.
#pragma once

#include <cstdint>
#include <optional>

#include "input/archive/media_reader.h"

namespace nuvra::input::ebml {

struct EbmlElementHeader {
    std::uint32_t id = 0;          // the ID bytes as written, marker bit kept (0x1A45DFA3)
    bool is_size_known = false;    // all value bits set means an unknown size
    std::uint64_t size = 0;        // the data size, when known
    std::uint64_t total_length = 0;  // size plus header, when the size is known
    std::uint8_t header_length = 0;  // 2 to 12 bytes
    std::uint64_t data_position = 0;  // absolute offset of the element's data
    bool operator==(const EbmlElementHeader&) const = default;
};

// Reads at most 12 bytes at `position`; nothing on a read error, a truncated header, an ID longer
// than 4 bytes, a size longer than 8 bytes or an overflowing length.
std::optional<EbmlElementHeader> read_ebml_element_header(archive::MediaReader& reader, std::uint64_t position);

}  // namespace nuvra::input::ebml

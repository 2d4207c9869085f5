// Boxes and items of ISO base media files (HEIF, HEIC, AVIF, CR3 ...): just enough of the top-level
// meta box (iinf, iloc, idat) to fetch one item, and the EXIF and XMP items of a picture.
// Malformed input gives nothing, never a message. Every read is capped: the meta box at 8 MiB, an
// item read from the file at the caller's limit. Plain functions; any thread, one reader per caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "input/archive/media_reader.h"

namespace nuvra::input::isobmff {

using archive::Bytes;
using archive::MediaReader;

using FourCc = std::array<char, 4>;
constexpr FourCc fourcc(std::string_view text) { return {text[0], text[1], text[2], text[3]}; }

inline constexpr std::uint64_t kLargestMetaBox = 8u << 20;

// The payload (start, end) of the first box of `type` between `start` and `end` of the file.
std::optional<std::pair<std::uint64_t, std::uint64_t>> find_box(MediaReader& reader, std::uint64_t start,
                                                                 std::uint64_t end, FourCc type);
// The payload of the first top-level meta box, its version and flag bytes included.
std::optional<Bytes> read_meta_box(MediaReader& reader);

struct ChildBox {
    FourCc type{};
    std::span<const std::uint8_t> payload;
};
// The boxes inside a payload; the list stops at the first box that does not fit.
std::vector<ChildBox> child_boxes(std::span<const std::uint8_t> payload);

struct ItemInfo {
    std::uint32_t id = 0;
    FourCc type{};                    // "Exif", "mime", ...
    std::span<const std::uint8_t> rest;  // name, content type and encoding (NUL-terminated) for mime items
};
// The entries (infe version 2 and above) of an iinf payload.
std::vector<ItemInfo> parse_iinf_entries(std::span<const std::uint8_t> payload);

struct Extent {
    std::uint64_t offset = 0;  // base offset added
    std::uint64_t length = 0;
};
struct ItemLocation {
    std::vector<Extent> extents;
    std::uint8_t construction_method = 0;  // 0 in the file, 1 in idat
};
std::optional<ItemLocation> parse_iloc_entry(std::span<const std::uint8_t> payload, std::uint32_t item_id);

// The extents read from the file, joined; nothing when their sum exceeds `limit` or a read fails.
std::optional<Bytes> read_item_extents(MediaReader& reader, std::span<const Extent> extents, std::uint64_t limit);
// The extents taken from the meta box's idat box.
std::optional<Bytes> read_item_from_idat(std::span<const ChildBox> meta_children, std::span<const Extent> extents);

// The TIFF structure of the Exif item (its 4-byte header offset skipped).
std::optional<Bytes> find_isobmff_exif_item(MediaReader& reader);
// The XMP packet of the "application/rdf+xml" mime item.
std::optional<Bytes> find_isobmff_xmp_item(MediaReader& reader);

}  // namespace nuvra::input::isobmff

#include "input/isobmff/isobmff.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/byte_order.h"

namespace nuvra::input::isobmff {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kLargestItem = 1u << 20;

bool read_at(MediaReader& reader, std::uint64_t position, std::span<std::uint8_t> buffer) {
    return archive::seek_to(reader, position) && archive::read_exact(reader, buffer);
}

FourCc type_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return {static_cast<char>(bytes[at]), static_cast<char>(bytes[at + 1]), static_cast<char>(bytes[at + 2]),
            static_cast<char>(bytes[at + 3])};
}

// A cursor over a payload whose reads fail once past its end.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    std::optional<std::uint64_t> number(std::size_t width) {
        if (width > 8 || bytes.size() - at < width || at > bytes.size()) return std::nullopt;
        const std::uint64_t value = bytes::load_be(bytes, at, width);
        at += width;
        return value;
    }
};

struct ItemData {
    std::vector<ChildBox> children;
    std::optional<std::uint32_t> id;
};

// The meta box's children and the first item of its first iinf box that `wanted` accepts.
template <class Wanted>
std::optional<Bytes> find_item(MediaReader& reader, Wanted wanted) {
    const auto meta = read_meta_box(reader);
    if (!meta || meta->size() < 4) return std::nullopt;
    const auto children = child_boxes(std::span(*meta).subspan(4));
    const auto iinf = std::ranges::find_if(children, [](const ChildBox& c) { return c.type == fourcc("iinf"); });
    if (iinf == children.end()) return std::nullopt;
    std::optional<std::uint32_t> id;
    for (const ItemInfo& info : parse_iinf_entries(iinf->payload)) {
        if (wanted(info)) {
            id = info.id;
            break;
        }
    }
    if (!id) return std::nullopt;
    const auto iloc = std::ranges::find_if(children, [](const ChildBox& c) { return c.type == fourcc("iloc"); });
    if (iloc == children.end()) return std::nullopt;
    const auto location = parse_iloc_entry(iloc->payload, *id);
    if (!location) return std::nullopt;
    if (location->construction_method == 0) return read_item_extents(reader, location->extents, kLargestItem);
    if (location->construction_method == 1) return read_item_from_idat(children, location->extents);
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> find_box(MediaReader& reader, std::uint64_t start,
                                                                 std::uint64_t end, FourCc type) {
    while (start <= end && end - start >= 8) {
        std::array<std::uint8_t, 16> header{};
        if (!read_at(reader, start, std::span(header).first(8))) return std::nullopt;
        std::uint64_t size = bytes::be32(header, 0);
        std::uint64_t header_len = 8;
        if (size == 1) {
            if (!archive::read_exact(reader, std::span(header).subspan(8, 8))) return std::nullopt;
            size = bytes::be64(header, 8);
            header_len = 16;
        } else if (size == 0) {
            size = end - start;
        }
        if (size < header_len || size > kMax - start || start + size > end) return std::nullopt;
        if (type_at(header, 4) == type) return std::pair(start + header_len, start + size);
        start += size;
    }
    return std::nullopt;
}

std::optional<Bytes> read_meta_box(MediaReader& reader) {
    const auto length = reader.seek(archive::SeekOrigin::End, 0);
    if (!length) return std::nullopt;
    const auto meta = find_box(reader, 0, *length, fourcc("meta"));
    if (!meta || meta->second - meta->first > kLargestMetaBox) return std::nullopt;
    Bytes payload(static_cast<std::size_t>(meta->second - meta->first));
    if (!read_at(reader, meta->first, payload)) return std::nullopt;
    return payload;
}

std::vector<ChildBox> child_boxes(std::span<const std::uint8_t> payload) {
    std::vector<ChildBox> out;
    std::size_t position = 0;
    while (payload.size() - position >= 8) {
        std::uint64_t size = bytes::be32(payload, position);
        std::size_t header_len = 8;
        if (size == 1) {
            if (payload.size() - position < 16) break;
            size = bytes::be64(payload, position + 8);
            header_len = 16;
        } else if (size == 0) {
            size = payload.size() - position;
        }
        if (size < header_len || size > payload.size() - position) break;
        out.push_back(ChildBox{type_at(payload, position + 4),
                               payload.subspan(position + header_len, static_cast<std::size_t>(size) - header_len)});
        position += static_cast<std::size_t>(size);
    }
    return out;
}

std::vector<ItemInfo> parse_iinf_entries(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return {};
    const std::size_t header_len = payload[0] == 0 ? 6 : 8;
    if (payload.size() < header_len) return {};
    std::vector<ItemInfo> out;
    for (const ChildBox& box : child_boxes(payload.subspan(header_len))) {
        if (box.type != fourcc("infe") || box.payload.empty()) continue;
        const std::uint8_t version = box.payload[0];
        if (version < 2) continue;
        const std::size_t id_len = version == 2 ? 2 : 4;
        const std::size_t fixed = 4 + id_len + 2 + 4;  // version and flags, id, protection index, type
        if (box.payload.size() < fixed) continue;
        ItemInfo info;
        info.id = static_cast<std::uint32_t>(bytes::load_be(box.payload, 4, id_len));
        info.type = type_at(box.payload, 4 + id_len + 2);
        info.rest = box.payload.subspan(fixed);
        out.push_back(info);
    }
    return out;
}

std::optional<ItemLocation> parse_iloc_entry(std::span<const std::uint8_t> payload, std::uint32_t item_id) {
    if (payload.size() < 6) return std::nullopt;
    const std::uint8_t version = payload[0];
    if (payload.size() < (version < 2 ? 8u : 10u)) return std::nullopt;
    const std::size_t offset_size = payload[4] >> 4;
    const std::size_t length_size = payload[4] & 0x0F;
    const std::size_t base_size = payload[5] >> 4;
    const std::size_t index_size = version == 0 ? 0 : payload[5] & 0x0F;
    Cursor in{payload, 6};
    const auto count = in.number(version < 2 ? 2 : 4);
    if (!count) return std::nullopt;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto id = in.number(version < 2 ? 2 : 4);
        const auto method = version >= 1 ? in.number(2) : std::optional<std::uint64_t>(0);
        const auto reference = in.number(2);
        const auto base = in.number(base_size);
        const auto extent_count = in.number(2);
        if (!id || !method || !reference || !base || !extent_count) return std::nullopt;
        if (*id != item_id) {
            const std::uint64_t skip = *extent_count * (index_size + offset_size + length_size);
            if (skip > payload.size() - in.at) return std::nullopt;
            in.at += static_cast<std::size_t>(skip);
            continue;
        }
        ItemLocation location{.construction_method = static_cast<std::uint8_t>(*method & 0x0F)};
        for (std::uint64_t e = 0; e < *extent_count; ++e) {
            const auto index = in.number(index_size);
            const auto offset = in.number(offset_size);
            const auto length = in.number(length_size);
            if (!index || !offset || !length || *offset > kMax - *base) return std::nullopt;
            location.extents.push_back(Extent{*base + *offset, *length});
        }
        return location;
    }
    return std::nullopt;
}

std::optional<Bytes> read_item_extents(MediaReader& reader, std::span<const Extent> extents, std::uint64_t limit) {
    std::uint64_t total = 0;
    for (const Extent& e : extents) {
        if (e.length > kMax - total) return std::nullopt;
        total += e.length;
    }
    if (total > limit) return std::nullopt;
    Bytes out(static_cast<std::size_t>(total));
    std::size_t at = 0;
    for (const Extent& e : extents) {
        if (e.length == 0) continue;
        if (!read_at(reader, e.offset, std::span(out).subspan(at, static_cast<std::size_t>(e.length)))) return std::nullopt;
        at += static_cast<std::size_t>(e.length);
    }
    return out;
}

std::optional<Bytes> read_item_from_idat(std::span<const ChildBox> meta_children, std::span<const Extent> extents) {
    const auto idat = std::ranges::find_if(meta_children, [](const ChildBox& c) { return c.type == fourcc("idat"); });
    if (idat == meta_children.end()) return std::nullopt;
    Bytes out;
    for (const Extent& e : extents) {
        if (e.offset > idat->payload.size() || e.length > idat->payload.size() - e.offset) return std::nullopt;
        const auto piece = idat->payload.subspan(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.length));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

std::optional<Bytes> find_isobmff_exif_item(MediaReader& reader) {
    auto data = find_item(reader, [](const ItemInfo& info) { return info.type == fourcc("Exif"); });
    if (!data || data->size() < 4) return std::nullopt;
    const std::uint64_t header = bytes::be32(*data, 0);
    if (header > data->size() - 4) return std::nullopt;
    return Bytes(data->begin() + 4 + static_cast<std::ptrdiff_t>(header), data->end());
}

std::optional<Bytes> find_isobmff_xmp_item(MediaReader& reader) {
    return find_item(reader, [](const ItemInfo& info) {
        if (info.type != fourcc("mime") || info.rest.empty()) return false;
        const auto rest = info.rest;
        const auto name_end = std::ranges::find(rest, std::uint8_t{0});
        if (name_end == rest.end()) return false;
        const auto type_start = name_end + 1;
        const auto type_end = std::find(type_start, rest.end(), std::uint8_t{0});
        const std::string_view content_type(reinterpret_cast<const char*>(&*rest.begin()) + (type_start - rest.begin()),
                                            static_cast<std::size_t>(type_end - type_start));
        if (content_type != "application/rdf+xml") return false;
        if (type_end == rest.end()) return true;  // no encoding field
        const auto encoding_start = type_end + 1;
        if (encoding_start == rest.end()) return true;  // nothing after the type's NUL
        const auto encoding_end = std::find(encoding_start, rest.end(), std::uint8_t{0});
        if (encoding_end == rest.end()) return false;  // bytes without a NUL
        return encoding_end == encoding_start;          // an empty encoding
    });
}

}  // namespace nuvra::input::isobmff

#include "detection/insta360/camera_description.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/utf8.h"

namespace nuvra::detection::insta360 {
namespace {

// ---- Protocol Buffers wire format -------------------------------------------------------------

struct WireField {
    std::uint64_t number = 0;
    std::uint8_t wire_type = 0;
    std::uint64_t varint = 0;              // wire type 0
    std::span<const std::uint8_t> bytes;   // wire type 2
};

std::optional<std::uint64_t> read_varint(std::span<const std::uint8_t> data, std::size_t& pos) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && pos < data.size(); shift += 7) {
        const std::uint8_t byte = data[pos++];
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

// Calls `visit` for every field until the end or the first malformed key, length or value.
template <class Visit>
void walk_message(std::span<const std::uint8_t> data, Visit visit) {
    std::size_t pos = 0;
    while (pos < data.size()) {
        const auto key = read_varint(data, pos);
        if (!key) return;
        WireField field{*key >> 3, static_cast<std::uint8_t>(*key & 7)};
        switch (field.wire_type) {
            case 0: {
                const auto value = read_varint(data, pos);
                if (!value) return;
                field.varint = *value;
                break;
            }
            case 1: case 5: {
                const std::size_t width = field.wire_type == 1 ? 8 : 4;
                if (data.size() - pos < width) return;
                pos += width;
                break;
            }
            case 2: {
                const auto length = read_varint(data, pos);
                if (!length || *length > data.size() - pos) return;
                field.bytes = data.subspan(pos, static_cast<std::size_t>(*length));
                pos += static_cast<std::size_t>(*length);
                break;
            }
            default: return;  // groups (3, 4) and unknown types end the walk
        }
        visit(field);
    }
}

std::string text_of(std::span<const std::uint8_t> bytes) {
    return utf8::sanitize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<WindowCrop> decode_window_crop(std::span<const std::uint8_t> message) {
    std::array<std::optional<std::uint64_t>, 7> values;  // fields 1 to 6
    walk_message(message, [&](const WireField& f) {
        if (f.wire_type == 0 && f.number >= 1 && f.number <= 6) values[f.number] = f.varint;
    });
    for (std::size_t i = 1; i <= 4; ++i)
        if (!values[i] || *values[i] < 1 || *values[i] > 0xFFFFFFFFu) return std::nullopt;
    const auto low = [](const std::optional<std::uint64_t>& v) { return static_cast<std::uint32_t>(v.value_or(0)); };
    return WindowCrop{low(values[1]), low(values[2]), low(values[3]), low(values[4]), low(values[5]), low(values[6])};
}

// ---- TIFF -------------------------------------------------------------------------------------

constexpr std::uint16_t tag_model = 272;
constexpr std::uint16_t tag_software = 305;
constexpr std::uint16_t tag_exif_ifd = 34665;
constexpr std::uint16_t tag_maker_note = 37500;
constexpr std::uint16_t tag_user_comment = 37510;
constexpr std::uint16_t tag_camera_serial = 50735;
constexpr std::size_t max_ifd_entries = 512;
constexpr std::size_t max_tag_bytes = 4096;

struct TiffEntry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> value{};
};

struct TiffFile {
    MediaByteReader& reader;
    bool big_endian = false;

    std::uint32_t u16(const std::uint8_t* p) const { return big_endian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]); }
    std::uint32_t u32(const std::uint8_t* p) const {
        return big_endian ? (std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3])
                          : (std::uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    }

    std::optional<std::vector<TiffEntry>> read_ifd(std::uint32_t offset) const {
        std::array<std::uint8_t, 2> count_bytes{};
        if (!reader.read_at(offset, count_bytes)) return std::nullopt;
        const std::size_t count = std::min<std::size_t>(u16(count_bytes.data()), max_ifd_entries);
        std::vector<std::uint8_t> raw(count * 12);
        if (!reader.read_at(std::uint64_t{offset} + 2, raw)) return std::nullopt;
        std::vector<TiffEntry> entries(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = &raw[i * 12];
            entries[i] = {static_cast<std::uint16_t>(u16(e)), static_cast<std::uint16_t>(u16(e + 2)), u32(e + 4),
                          {e[8], e[9], e[10], e[11]}};
        }
        return entries;
    }

    // The text of an ASCII or UNDEFINED tag, at most 4096 bytes, without trailing NULs.
    std::optional<std::string> tag_text(const TiffEntry& entry) const {
        if ((entry.type != 2 && entry.type != 7) || entry.count == 0) return std::nullopt;
        std::vector<std::uint8_t> bytes(std::min<std::size_t>(entry.count, max_tag_bytes));
        if (entry.count <= 4) {
            std::copy_n(entry.value.begin(), bytes.size(), bytes.begin());
        } else if (!reader.read_at(u32(entry.value.data()), bytes)) {
            return std::nullopt;
        }
        std::string text = text_of(bytes);
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
};

const TiffEntry* find_tag(const std::vector<TiffEntry>& entries, std::uint16_t tag) {
    for (const TiffEntry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

// The calibration line: the MakerNote, else a UserComment marked "INSTA360"; the first word only.
std::optional<std::string> photo_calibration_text(const TiffFile& tiff, const std::vector<TiffEntry>& entries) {
    std::optional<std::string> text;
    if (const TiffEntry* note = find_tag(entries, tag_maker_note)) text = tiff.tag_text(*note);
    if (!text) {
        if (const TiffEntry* comment = find_tag(entries, tag_user_comment)) {
            const auto comment_text = tiff.tag_text(*comment);
            if (comment_text && comment_text->starts_with("INSTA360")) text = comment_text->substr(8);
        }
    }
    if (!text) return std::nullopt;
    std::string_view view = *text;
    view.remove_prefix(std::min(view.find_first_not_of('\0'), view.size()));
    const std::size_t begin = view.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos) return std::string();
    view = view.substr(begin, view.find_last_not_of(" \t\r\n\f\v") - begin + 1);
    return std::string(view.substr(0, view.find(' ')));
}

}  // namespace

Insta360Metadata decode_camera_description(std::span<const std::uint8_t> message) {
    Insta360Metadata meta;
    std::optional<FisheyeRig> primary, second_candidate, first_candidate;
    std::optional<WindowCrop> crop;
    walk_message(message, [&](const WireField& f) {
        if (f.wire_type != 2) return;
        switch (f.number) {
            case 1: meta.serial = text_of(f.bytes); break;
            case 2: meta.model = text_of(f.bytes); break;
            case 3: meta.firmware = text_of(f.bytes); break;
            case 5: primary = insta360_lens_profile(text_of(f.bytes)); break;
            case 54: second_candidate = insta360_lens_profile(text_of(f.bytes)); break;
            case 111: first_candidate = insta360_lens_profile(text_of(f.bytes)); break;
            case 27: crop = decode_window_crop(f.bytes); break;
            default: break;
        }
    });
    // The alternative calibration: field 111 before field 54, and only with at least two lenses.
    std::optional<FisheyeRig>& candidate = first_candidate ? first_candidate : second_candidate;
    const bool candidate_usable = candidate.has_value() && candidate->lenses.size() >= 2;
    std::optional<FisheyeRig>& target = primary ? meta.second_rig : meta.rig;
    if (primary) meta.rig.swap(primary);
    if (candidate_usable) target.swap(candidate);
    if (crop) {
        if (meta.rig) meta.rig->crop = crop;
        if (meta.second_rig) meta.second_rig->crop = crop;
    }
    return meta;
}

MotionFormat decode_motion_format(std::span<const std::uint8_t> message) {
    MotionFormat format;
    walk_message(message, [&](const WireField& f) {
        if (f.number == 24 && f.wire_type == 0) format.start_timestamp = f.varint;
        if (f.number == 62 && f.wire_type == 0) format.compact = f.varint != 0;
        if (f.number != 65 || f.wire_type != 2) return;
        walk_message(f.bytes, [&](const WireField& scale) {
            if (scale.wire_type != 0) return;
            if (scale.number == 1) format.accel_scale = scale.varint != 0 ? static_cast<float>(scale.varint) : 16.0f;
            if (scale.number == 2 && scale.varint != 0) format.gyro_scale = static_cast<float>(scale.varint);
        });
    });
    return format;
}

std::optional<Insta360Metadata> read_insta360_photo(MediaByteReader& reader) {
    std::array<std::uint8_t, 8> header{};
    if (!reader.read_at(0, header)) return std::nullopt;
    TiffFile tiff{reader, header[0] == 'M'};
    const bool intel = header[0] == 'I' && header[1] == 'I', motorola = header[0] == 'M' && header[1] == 'M';
    if ((!intel && !motorola) || tiff.u16(&header[2]) != 42) return std::nullopt;
    auto entries = tiff.read_ifd(tiff.u32(&header[4]));
    if (!entries) return std::nullopt;
    if (!find_tag(*entries, tag_maker_note)) {
        if (const TiffEntry* exif = find_tag(*entries, tag_exif_ifd)) {
            if (auto exif_entries = tiff.read_ifd(tiff.u32(exif->value.data())))
                entries->insert(entries->end(), exif_entries->begin(), exif_entries->end());
        }
    }
    const auto text = photo_calibration_text(tiff, *entries);
    if (!text) return std::nullopt;
    auto rig = insta360_lens_profile(*text);
    if (!rig) return std::nullopt;
    Insta360Metadata meta;
    const auto text_of_tag = [&](std::uint16_t tag) -> std::optional<std::string> {
        const TiffEntry* entry = find_tag(*entries, tag);
        return entry ? tiff.tag_text(*entry) : std::nullopt;
    };
    meta.serial = text_of_tag(tag_camera_serial);
    meta.model = text_of_tag(tag_model);
    meta.firmware = text_of_tag(tag_software);
    meta.rig = std::move(rig);
    return meta;
}

}  // namespace nuvra::detection::insta360

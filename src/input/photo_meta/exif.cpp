// Containers, the walks that find metadata blocks in them, and the EXIF facts.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/byte_order.h"
#include "core/utf8.h"
#include "input/isobmff/isobmff.h"
#include "input/photo_meta/internal/meta_text.h"
#include "input/photo_meta/internal/numbers.h"
#include "input/photo_meta/photo_meta.h"

namespace nuvra::input::photo_meta {
namespace {

constexpr std::uint64_t kLargestBlock = 1u << 20;
constexpr int kMostMarkers = 4096;
constexpr std::uint32_t kLargestIfdEntries = 200;

bool read_at(MediaReader& reader, std::uint64_t position, std::span<std::uint8_t> buffer) {
    return archive::seek_to(reader, position) && archive::read_exact(reader, buffer);
}

bool begins_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                                                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Little- or big-endian reads of a TIFF block, nothing past its end.
struct Tiff {
    std::span<const std::uint8_t> block;
    bool is_little_endian;

    std::optional<std::uint32_t> u16(std::uint64_t at) const {
        if (at > block.size() || block.size() - at < 2) return std::nullopt;
        const auto i = static_cast<std::size_t>(at);
        return is_little_endian ? bytes::le16(block, i) : bytes::be16(block, i);
    }
    std::optional<std::uint32_t> u32(std::uint64_t at) const {
        if (at > block.size() || block.size() - at < 4) return std::nullopt;
        const auto i = static_cast<std::size_t>(at);
        return is_little_endian ? bytes::le32(block, i) : bytes::be32(block, i);
    }

    // The offset of the first entry of `ifd` with `tag`, after checking the whole IFD.
    std::optional<std::uint64_t> entry(std::uint32_t ifd, std::uint16_t tag) const {
        const auto count = u16(ifd);
        if (!count || *count < 1 || *count > kLargestIfdEntries) return std::nullopt;
        if (std::uint64_t{ifd} + 2 + 12ull * *count > block.size()) return std::nullopt;
        for (std::uint32_t i = 0; i < *count; ++i) {
            const std::uint64_t at = std::uint64_t{ifd} + 2 + 12ull * i;
            if (*u16(at) == tag) return at;
        }
        return std::nullopt;
    }
};

std::optional<std::string> clean_text(std::span<const std::uint8_t> bytes) {
    return clean_meta_text(
        utf8::sanitize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

std::optional<double> within(std::optional<double> value, double above, double below) {
    if (!value || !std::isfinite(*value) || *value <= above || *value >= below) return std::nullopt;
    return value;
}

std::optional<PhotoDate> exif_date(const Tiff& tiff, std::uint32_t ifd, std::uint16_t tag) {
    const auto text = tiff_ascii_tag(tiff.block, ifd, tiff.is_little_endian, tag);
    if (!text) return std::nullopt;
    const auto parsed = parse_exif_datetime(*text);
    if (!parsed || parsed->hour >= 24 || parsed->minute >= 60) return std::nullopt;
    return make_photo_date(parsed->year, parsed->month, parsed->day, std::pair(parsed->hour, parsed->minute));
}

std::optional<std::uint32_t> iso_of(std::optional<std::uint32_t> value) {
    if (!value || *value < 1 || *value > 9'999'999) return std::nullopt;
    return value;
}

// One coordinate of the GPS IFD: degrees, minutes and seconds with the hemisphere reference.
std::optional<double> coordinate(const Tiff& tiff, std::uint32_t gps, std::uint16_t ref_tag, std::uint16_t tag,
                                 char negative) {
    const auto degrees = tiff_rational_tag(tiff.block, gps, tiff.is_little_endian, tag, 0);
    const auto ref = tiff_ascii_tag(tiff.block, gps, tiff.is_little_endian, ref_tag);
    if (!degrees || !ref || ref->empty()) return std::nullopt;
    const double minutes = tiff_rational_tag(tiff.block, gps, tiff.is_little_endian, tag, 1).value_or(0);
    const double seconds = tiff_rational_tag(tiff.block, gps, tiff.is_little_endian, tag, 2).value_or(0);
    const double value = *degrees + minutes / 60 + seconds / 3600;
    const char hemisphere = static_cast<char>((*ref)[0]);
    return (hemisphere == negative || hemisphere == negative + ('a' - 'A')) ? -value : value;
}

std::optional<GpsPosition> gps_of(const Tiff& tiff, std::uint32_t gps) {
    const auto status = tiff_ascii_tag(tiff.block, gps, tiff.is_little_endian, 9);
    if (status && status->size() == 1 && (*status)[0] == 'V') return std::nullopt;  // a void measurement
    std::optional<double> altitude = tiff_rational_tag(tiff.block, gps, tiff.is_little_endian, 6, 0);
    if (altitude && tiff_tag_scalar(tiff.block, gps, tiff.is_little_endian, 5) == 1u) altitude = -*altitude;
    const auto latitude = coordinate(tiff, gps, 1, 2, 'S');
    const auto longitude = coordinate(tiff, gps, 3, 4, 'W');
    if (!latitude || !longitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180 ||
        (*latitude == 0 && *longitude == 0)) {
        return std::nullopt;
    }
    if (altitude && (!std::isfinite(*altitude) || std::fabs(*altitude) >= 100'000)) altitude.reset();
    return GpsPosition{*latitude, *longitude, altitude};
}

// The 32-bit value field of the first IFD0 entry with `tag` (a pointer to another IFD).
std::optional<std::uint32_t> pointer_entry(const Tiff& tiff, std::uint32_t ifd0, std::uint16_t tag) {
    const auto at = tiff.entry(ifd0, tag);
    if (!at) return std::nullopt;
    return tiff.u32(*at + 8);
}

}  // namespace

void fill_missing_facts(PhotoFacts& target, const PhotoFacts& source) {
    auto fill = [](auto& to, const auto& from) {
        if (!to && from) to = from;
    };
    fill(target.focal_length_mm, source.focal_length_mm);
    fill(target.f_number, source.f_number);
    fill(target.exposure_time_s, source.exposure_time_s);
    fill(target.gps, source.gps);
    fill(target.title, source.title);
    fill(target.make, source.make);
    fill(target.model, source.model);
    fill(target.lens, source.lens);
    fill(target.city, source.city);
    fill(target.state, source.state);
    fill(target.country, source.country);
    fill(target.iso, source.iso);
    fill(target.captured, source.captured);
    fill(target.rating, source.rating);
}

std::optional<PhotoContainer> sniff_photo_container(MediaReader& reader) {
    std::array<std::uint8_t, 12> head{};
    if (!read_at(reader, 0, head)) return std::nullopt;
    const std::span<const std::uint8_t> h(head);
    if (head[0] == 0xFF && head[1] == 0xD8) return PhotoContainer::Jpeg;
    if (begins_with(h, std::string_view("II*\0", 4)) || begins_with(h, std::string_view("MM\0*", 4))) {
        return PhotoContainer::Tiff;
    }
    if (begins_with(h, "\x89PNG")) return PhotoContainer::Png;
    if (begins_with(h, "RIFF") && begins_with(h.subspan(8), "WEBP")) return PhotoContainer::WebP;
    if (begins_with(h.subspan(4), "ftyp")) return PhotoContainer::Isobmff;
    return std::nullopt;
}

std::optional<Bytes> read_block_at(MediaReader& reader, std::uint64_t offset, std::uint64_t length) {
    if (length > kLargestBlock) return std::nullopt;
    Bytes out(static_cast<std::size_t>(length));
    if (!read_at(reader, offset, out)) return std::nullopt;
    return out;
}

std::optional<Bytes> find_jpeg_app1(MediaReader& reader, std::span<const std::uint8_t> prefix) {
    std::uint64_t position = 2;
    for (int i = 0; i < kMostMarkers; ++i) {
        std::array<std::uint8_t, 4> marker{};
        if (!read_at(reader, position, marker) || marker[0] != 0xFF) return std::nullopt;
        const std::uint8_t kind = marker[1];
        if (kind == 0x01 || (kind >= 0xD0 && kind <= 0xD7)) {
            position += 2;
            continue;
        }
        if (kind == 0xFF) {
            position += 1;
            continue;
        }
        if (kind == 0xD9 || kind == 0xDA) return std::nullopt;
        const std::uint64_t length = bytes::be16(marker, 2);
        if (length < 2) return std::nullopt;
        if (kind == 0xE1 && length - 2 >= prefix.size()) {
            auto payload = read_block_at(reader, position + 4, length - 2);
            if (!payload) return std::nullopt;
            if (std::equal(prefix.begin(), prefix.end(), payload->begin())) {
                payload->erase(payload->begin(), payload->begin() + static_cast<std::ptrdiff_t>(prefix.size()));
                return payload;
            }
        }
        position += length + 2;
    }
    return std::nullopt;
}

std::optional<Bytes> find_png_chunk(MediaReader& reader, std::string_view type, bool stop_at_idat) {
    std::uint64_t position = 8;
    for (int i = 0; i < kMostMarkers; ++i) {
        std::array<std::uint8_t, 8> head{};
        if (!read_at(reader, position, head)) return std::nullopt;
        const std::uint64_t length = bytes::be32(head, 0);
        const std::span<const std::uint8_t> code = std::span(head).subspan(4);
        if (begins_with(code, type)) return read_block_at(reader, position + 8, length);
        if (begins_with(code, "IEND") || (stop_at_idat && begins_with(code, "IDAT"))) return std::nullopt;
        if (position > std::numeric_limits<std::uint64_t>::max() - (length + 12)) return std::nullopt;
        position += length + 12;
    }
    return std::nullopt;
}

std::optional<Bytes> find_riff_chunk(MediaReader& reader, std::string_view code) {
    std::uint64_t position = 12;
    for (int i = 0; i < kMostMarkers; ++i) {
        std::array<std::uint8_t, 8> head{};
        if (!read_at(reader, position, head)) return std::nullopt;
        const std::uint64_t size = bytes::le32(head, 4);
        if (begins_with(head, code)) return read_block_at(reader, position + 8, size);
        const std::uint64_t step = 8 + size + (size & 1);
        if (position > std::numeric_limits<std::uint64_t>::max() - step) return std::nullopt;
        position += step;
    }
    return std::nullopt;
}

std::optional<Bytes> find_exif_block(PhotoContainer container, MediaReader& reader) {
    switch (container) {
        case PhotoContainer::Jpeg: {
            constexpr std::array<std::uint8_t, 6> kExif = {'E', 'x', 'i', 'f', 0, 0};
            return find_jpeg_app1(reader, kExif);
        }
        case PhotoContainer::Tiff: return archive::read_stream_head(reader, kLargestBlock);
        case PhotoContainer::Png: return find_png_chunk(reader, "eXIf", true);
        case PhotoContainer::WebP: {
            auto chunk = find_riff_chunk(reader, "EXIF");
            if (chunk && begins_with(*chunk, std::string_view("Exif\0\0", 6))) chunk->erase(chunk->begin(), chunk->begin() + 6);
            return chunk;
        }
        case PhotoContainer::Isobmff: return isobmff::find_isobmff_exif_item(reader);
    }
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> tiff_ascii_tag(std::span<const std::uint8_t> block, std::uint32_t ifd,
                                                            bool is_little_endian, std::uint16_t tag) {
    const Tiff tiff{block, is_little_endian};
    const auto at = tiff.entry(ifd, tag);
    if (!at || *tiff.u16(*at + 2) != 2) return std::nullopt;
    const std::uint32_t count = *tiff.u32(*at + 4);
    const std::uint64_t start = count <= 4 ? *at + 8 : *tiff.u32(*at + 8);
    if (start > block.size() || block.size() - start < count) return std::nullopt;
    auto text = block.subspan(static_cast<std::size_t>(start), count);
    const auto nul = std::ranges::find(text, std::uint8_t{0});
    return text.first(static_cast<std::size_t>(nul - text.begin()));
}

std::optional<double> tiff_rational_tag(std::span<const std::uint8_t> block, std::uint32_t ifd, bool is_little_endian,
                                        std::uint16_t tag, std::uint32_t component) {
    const Tiff tiff{block, is_little_endian};
    const auto at = tiff.entry(ifd, tag);
    if (!at) return std::nullopt;
    const std::uint32_t type = *tiff.u16(*at + 2);
    if (*tiff.u32(*at + 4) <= component || (type != 5 && type != 10)) return std::nullopt;
    const std::uint64_t offset = std::uint64_t{*tiff.u32(*at + 8)} + 8ull * component;
    const auto numerator = tiff.u32(offset);
    const auto denominator = tiff.u32(offset + 4);
    if (!numerator || !denominator || *denominator == 0) return std::nullopt;
    if (type == 10) {
        return static_cast<double>(static_cast<std::int32_t>(*numerator)) /
               static_cast<double>(static_cast<std::int32_t>(*denominator));
    }
    return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

std::optional<std::uint32_t> tiff_tag_scalar(std::span<const std::uint8_t> block, std::uint32_t ifd,
                                             bool is_little_endian, std::uint16_t tag) {
    const Tiff tiff{block, is_little_endian};
    const auto at = tiff.entry(ifd, tag);
    if (!at) return std::nullopt;
    switch (*tiff.u16(*at + 2)) {
        case 1: return block[static_cast<std::size_t>(*at + 8)];
        case 3: return tiff.u16(*at + 8);
        case 4: return tiff.u32(*at + 8);
        default: return std::nullopt;
    }
}

PhotoFacts read_exif_facts(std::span<const std::uint8_t> block) {
    PhotoFacts facts;
    if (block.size() < 8) return facts;
    const bool is_little_endian = begins_with(block, "II");
    if (!is_little_endian && !begins_with(block, "MM")) return facts;
    const Tiff tiff{block, is_little_endian};
    if (tiff.u16(2) != 42u) return facts;
    const std::uint32_t ifd0 = *tiff.u32(4);

    auto text = [&](std::uint32_t ifd, std::uint16_t tag) -> std::optional<std::string> {
        const auto bytes = tiff_ascii_tag(block, ifd, is_little_endian, tag);
        return bytes ? clean_text(*bytes) : std::nullopt;
    };
    facts.make = text(ifd0, 0x010F);
    facts.model = text(ifd0, 0x0110);
    if (const auto rating = tiff_tag_scalar(block, ifd0, is_little_endian, 0x4746); rating && *rating >= 1 && *rating <= 5) {
        facts.rating = static_cast<std::uint8_t>(*rating);
    }
    const auto ifd0_count = tiff.u16(ifd0);
    if (!ifd0_count || *ifd0_count < 1 || *ifd0_count > kLargestIfdEntries ||
        std::uint64_t{ifd0} + 2 + 12ull * *ifd0_count > block.size()) {
        return facts;
    }

    if (const auto exif = pointer_entry(tiff, ifd0, 0x8769)) {
        facts.captured = exif_date(tiff, *exif, 0x9003);
        if (!facts.captured) facts.captured = exif_date(tiff, *exif, 0x9004);
        facts.exposure_time_s = within(tiff_rational_tag(block, *exif, is_little_endian, 0x829A, 0), 0, 100'000);
        facts.f_number = within(tiff_rational_tag(block, *exif, is_little_endian, 0x829D, 0), 0, 1'000);
        facts.focal_length_mm = within(tiff_rational_tag(block, *exif, is_little_endian, 0x920A, 0), 0, 10'000);
        const auto iso = tiff_tag_scalar(block, *exif, is_little_endian, 0x8827);
        facts.iso = (iso && *iso != 65'535) ? iso_of(iso) : iso_of(tiff_tag_scalar(block, *exif, is_little_endian, 0x8833));
        facts.lens = text(*exif, 0xA434);
    }
    if (const auto gps = pointer_entry(tiff, ifd0, 0x8825)) facts.gps = gps_of(tiff, *gps);
    return facts;
}

std::optional<ExifDateTime> parse_exif_datetime(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!utf8::is_valid(text)) return std::nullopt;
    text = utf8::trim(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view date = text.substr(0, space);
    const std::string_view time = text.substr(space + 1);
    auto next = [](std::string_view& rest) {
        const std::size_t colon = rest.find(':');
        const std::string_view field = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        return field;
    };
    std::string_view rest = date;
    const std::string_view y = next(rest), mo = next(rest), d = next(rest);
    rest = time;
    const bool has_three = std::ranges::count(time, ':') >= 2;
    const std::string_view h = next(rest), mi = next(rest), s = next(rest);
    if (!has_three || y.empty() || mo.empty() || d.empty()) return std::nullopt;
    const auto year = internal::parse_signed_decimal(y), month = internal::parse_signed_decimal(mo), day = internal::parse_signed_decimal(d);
    const auto hour = internal::parse_signed_decimal(h), minute = internal::parse_signed_decimal(mi), second = internal::parse_signed_decimal(s);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*year < 1 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 ||
        *minute < 0 || *minute > 59 || *second < 0 || *second > 60) {
        return std::nullopt;
    }
    return ExifDateTime{*year, *month, *day, *hour, *minute, *second};
}

std::optional<PhotoDate> make_photo_date(std::int64_t year, std::int64_t month, std::int64_t day,
                                         std::optional<std::pair<std::int64_t, std::int64_t>> hour_minute) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    PhotoDate date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day), {}};
    if (hour_minute) {
        const auto [hour, minute] = *hour_minute;
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
        date.time = PhotoDate::TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute)};
    }
    return date;
}

}  // namespace nuvra::input::photo_meta

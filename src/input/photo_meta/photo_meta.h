// The facts shown about a photo (camera, lens, exposure, capture date, place, rating), read from
// its XMP side files, its EXIF block and its embedded XMP packet, in that order of precedence.
// Nothing here reports errors: a missing or malformed structure gives nothing for that block or
// fact, and every read is capped (blocks and packets at 1 MiB, a TIFF head at 1 MiB). Plain
// functions over their arguments; any thread. Log target nuvra::input::photo_meta.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "input/archive/media_reader.h"

namespace nuvra::input::photo_meta {

using archive::Bytes;
using archive::MediaReader;

struct GpsPosition {
    double latitude = 0;   // degrees, north positive, |latitude| <= 90
    double longitude = 0;  // degrees, east positive, |longitude| <= 180
    std::optional<double> altitude_m;  // below sea level negative, |altitude| < 100,000
    bool operator==(const GpsPosition&) const = default;
};

struct PhotoDate {
    std::uint16_t year = 1;  // 1 to 9999
    std::uint8_t month = 1;  // 1 to 12
    std::uint8_t day = 1;    // 1 to 31, not compared with the month's length
    struct TimeOfDay {
        std::uint8_t hour = 0;    // 0 to 23
        std::uint8_t minute = 0;  // 0 to 59
        bool operator==(const TimeOfDay&) const = default;
    };
    std::optional<TimeOfDay> time;
    bool operator==(const PhotoDate&) const = default;
};

// Every text is clean: not empty, no control characters, single spaces, at most 200 characters.
struct PhotoFacts {
    std::optional<double> focal_length_mm;   // (0, 10,000)
    std::optional<double> f_number;          // (0, 1,000)
    std::optional<double> exposure_time_s;   // (0, 100,000)
    std::optional<GpsPosition> gps;
    std::optional<std::string> title;        // XMP only
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> lens;
    std::optional<std::string> city;         // XMP only
    std::optional<std::string> state;        // XMP only
    std::optional<std::string> country;      // XMP only
    std::optional<std::uint32_t> iso;
    std::optional<PhotoDate> captured;
    std::optional<std::uint8_t> rating;      // 1 to 5
    bool operator==(const PhotoFacts&) const = default;
};

// Fills every fact `target` lacks from `source`.
void fill_missing_facts(PhotoFacts& target, const PhotoFacts& source);

// ---- the whole load ----------------------------------------------------------------------------

// The facts of the picture at `path` (any path form): side files "<path>.xmp" and the path with
// the extension "xmp" first, then EXIF, then the embedded XMP. Never fails.
PhotoFacts load_photo_facts(const std::filesystem::path& path);
// The body of a "photo-meta" thread: loads the facts and sends them; a receiver that is gone is
// not an error.
void photo_meta_task(const std::filesystem::path& path, Sender<PhotoFacts> sender);

// ---- containers and EXIF -----------------------------------------------------------------------

enum class PhotoContainer : std::uint8_t { Jpeg, Tiff, Png, WebP, Isobmff };

std::optional<PhotoContainer> sniff_photo_container(MediaReader& reader);
// The EXIF block (a TIFF structure) of a picture of that container.
std::optional<Bytes> find_exif_block(PhotoContainer container, MediaReader& reader);
// At most 1 MiB read at `offset`.
std::optional<Bytes> read_block_at(MediaReader& reader, std::uint64_t offset, std::uint64_t length);
// The payload after `prefix` of the first APP1 segment that begins with it, before the scan.
std::optional<Bytes> find_jpeg_app1(MediaReader& reader, std::span<const std::uint8_t> prefix);
std::optional<Bytes> find_png_chunk(MediaReader& reader, std::string_view type, bool stop_at_idat);
std::optional<Bytes> find_riff_chunk(MediaReader& reader, std::string_view code);

// Lookups in one IFD of a TIFF block (1 to 200 entries, all inside the block); the first entry
// with the tag decides.
std::optional<std::span<const std::uint8_t>> tiff_ascii_tag(std::span<const std::uint8_t> block, std::uint32_t ifd,
                                                            bool is_little_endian, std::uint16_t tag);
std::optional<double> tiff_rational_tag(std::span<const std::uint8_t> block, std::uint32_t ifd, bool is_little_endian,
                                        std::uint16_t tag, std::uint32_t component);
std::optional<std::uint32_t> tiff_tag_scalar(std::span<const std::uint8_t> block, std::uint32_t ifd,
                                             bool is_little_endian, std::uint16_t tag);

// The facts of an EXIF block (title and places always absent).
PhotoFacts read_exif_facts(std::span<const std::uint8_t> block);

struct ExifDateTime {
    std::int64_t year, month, day, hour, minute, second;
};
// "2021:05:01 10:20:30" (seconds up to 60 accepted).
std::optional<ExifDateTime> parse_exif_datetime(std::span<const std::uint8_t> text);
std::optional<PhotoDate> make_photo_date(std::int64_t year, std::int64_t month, std::int64_t day,
                                         std::optional<std::pair<std::int64_t, std::int64_t>> hour_minute);

// ---- photo XMP ----------------------------------------------------------------------------------

// The text of a packet: UTF-16 in either byte order (by its mark or its zero bytes), else UTF-8
// without its mark; invalid sequences become U+FFFD.
std::string decode_xmp_text(std::span<const std::uint8_t> bytes);
std::string decode_utf16_lossy(std::span<const std::uint8_t> bytes, bool is_big_endian);
// The facts of the standard photo properties of a packet; an XML error keeps what came before it.
// Document types are refused (reading ends there).
PhotoFacts parse_photo_xmp(std::string_view text);
// A decimal number or a rational "28/10"; nothing when not finite or divided by zero.
std::optional<double> parse_xmp_number(std::string_view text);

}  // namespace nuvra::input::photo_meta

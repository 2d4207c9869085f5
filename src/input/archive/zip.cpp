// The zip central directory and the gzip member header.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

#include "core/utf8.h"
#include "input/archive/internal/formats.h"
#include "core/byte_order.h"

namespace nuvra::input::archive::internal {

using bytes::le16;
using bytes::le32;
using bytes::le64;

namespace {

constexpr std::uint64_t kLargestEndRecord = 22 + 65535;        // the fixed part plus the longest comment
constexpr std::uint64_t kLargestCentralDirectory = 256u << 20;  // read in one piece
constexpr std::size_t kFirstRecordReserve = 65536;
constexpr std::size_t kCentralHeaderBytes = 46;

constexpr std::array<std::uint8_t, 4> kEndSignature = {0x50, 0x4B, 0x05, 0x06};
constexpr std::array<std::uint8_t, 4> kZip64LocatorSignature = {0x50, 0x4B, 0x06, 0x07};
constexpr std::array<std::uint8_t, 4> kZip64EndSignature = {0x50, 0x4B, 0x06, 0x06};
constexpr std::array<std::uint8_t, 4> kCentralSignature = {0x50, 0x4B, 0x01, 0x02};

constexpr std::array<char16_t, 128> kCodePage437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t, 4> signature) {
    return bytes.size() >= 4 && std::equal(signature.begin(), signature.end(), bytes.begin());
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct EndRecord {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t end = 0;  // where the (Zip64) end record stands: the central directory ends before it
};

FormatResult<EndRecord> find_end_record(ReadAt& source, std::uint64_t len) {
    const std::uint64_t tail_len = std::min(len, kLargestEndRecord);
    Bytes tail(static_cast<std::size_t>(tail_len));
    if (auto read = read_exact_at(source, len - tail_len, tail); !read) return std::unexpected(FormatError::of_io(read.error()));
    std::optional<std::size_t> at;
    for (std::size_t i = tail.size() >= 4 ? tail.size() - 4 + 1 : 0; i-- > 0;) {
        if (starts_with(std::span(tail).subspan(i), kEndSignature)) {
            at = i;
            break;
        }
    }
    if (!at) return std::unexpected(FormatError::because("no end of central directory"));
    if (*at + 22 > tail.size()) return std::unexpected(FormatError::because("end of central directory cut short"));
    const std::span<const std::uint8_t> record = std::span(tail).subspan(*at, 22);
    return EndRecord{.entries = le16(record, 10),
                     .size = le32(record, 12),
                     .offset = le32(record, 16),
                     .end = len - tail_len + *at};
}

// Replaces the 32-bit values by those of the Zip64 end record when one of them is saturated.
FormatResult<void> apply_zip64(ReadAt& source, EndRecord& record) {
    if (record.entries != 0xFFFF && record.size != 0xFFFFFFFF && record.offset != 0xFFFFFFFF) return {};
    if (record.end < 20) return {};
    std::array<std::uint8_t, 20> locator{};
    if (auto read = read_exact_at(source, record.end - 20, locator); !read) {
        return std::unexpected(FormatError::of_io(read.error()));
    }
    if (!starts_with(locator, kZip64LocatorSignature)) return {};
    auto take = [&](std::uint64_t position) {
        std::array<std::uint8_t, 56> end{};
        if (!read_exact_at(source, position, end) || !starts_with(end, kZip64EndSignature)) return false;
        record.entries = le64(end, 32);
        record.size = le64(end, 40);
        record.offset = le64(end, 48);
        record.end = position;
        return true;
    };
    // Where the locator says, else right before the locator.
    if (take(le64(locator, 8))) return {};
    if (take(record.end >= 76 ? record.end - 76 : 0)) return {};
    return std::unexpected(FormatError::because("Zip64 end record missing"));
}

struct ExtraValues {
    std::optional<std::string> unicode_name;
};

void read_extra_blocks(std::span<const std::uint8_t> extra, std::span<const std::uint8_t> raw_name, ZipRecord& record,
                       std::uint32_t size32, std::uint32_t compressed32, std::uint32_t offset32,
                       ExtraValues& values) {
    if (extra.size() < 4) return;
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const std::uint16_t id = le16(extra, at);
        const std::size_t size = le16(extra, at + 2);
        if (at + 4 + size > extra.size()) break;
        const std::span<const std::uint8_t> data = extra.subspan(at + 4, size);
        if (id == 0x0001) {
            std::size_t next = 0;
            auto take = [&](std::uint64_t& field, std::uint32_t value32) {
                if (value32 != 0xFFFFFFFF || next + 8 > data.size()) return;
                field = le64(data, next);
                next += 8;
            };
            take(record.uncompressed_size, size32);
            take(record.compressed_size, compressed32);
            take(record.local_header_offset, offset32);
        } else if (id == 0x7075 && size > 5 && data[0] == 1) {
            const std::uint32_t crc = static_cast<std::uint32_t>(
                crc32(0, raw_name.data(), static_cast<uInt>(raw_name.size())));
            if (le32(data, 1) == crc) {
                const std::string_view text = as_text(data.subspan(5));
                values.unicode_name = utf8::is_valid(text) ? std::optional<std::string>(std::string(text)) : std::nullopt;
            }
        }
        at += 4 + size;
    }
}

std::string decode_name(std::span<const std::uint8_t> raw, std::uint16_t flags) {
    const std::string_view text = as_text(raw);
    const bool is_ascii = std::ranges::all_of(raw, [](std::uint8_t b) { return b < 0x80; });
    if ((flags & 0x0800) != 0 || is_ascii || utf8::is_valid(text)) return utf8::sanitize(text);
    return decode_cp437(raw);
}

// Walks the central directory headers; the walk ends early, without failure, at the first header
// that is not whole.
std::vector<ZipRecord> walk_entries(std::span<const std::uint8_t> directory, std::uint64_t entries,
                                    std::uint64_t shift) {
    std::vector<ZipRecord> records;
    records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries, kFirstRecordReserve)));
    std::size_t p = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (p + kCentralHeaderBytes > directory.size()) break;
        const std::span<const std::uint8_t> header = directory.subspan(p);
        if (!starts_with(header, kCentralSignature)) break;
        const std::size_t name_len = le16(header, 28);
        const std::size_t extra_len = le16(header, 30);
        const std::size_t comment_len = le16(header, 32);
        if (kCentralHeaderBytes + name_len + extra_len > header.size()) break;
        const std::uint16_t flags = le16(header, 8);
        const std::uint32_t compressed32 = le32(header, 20);
        const std::uint32_t size32 = le32(header, 24);
        const std::uint32_t offset32 = le32(header, 42);
        ZipRecord record{.compressed_size = compressed32,
                         .uncompressed_size = size32,
                         .local_header_offset = offset32,
                         .method = le16(header, 10),
                         .is_encrypted = (flags & 1) != 0};
        const auto raw_name = header.subspan(kCentralHeaderBytes, name_len);
        ExtraValues values;
        read_extra_blocks(header.subspan(kCentralHeaderBytes + name_len, extra_len), raw_name, record, size32,
                          compressed32, offset32, values);
        record.name = values.unicode_name ? *values.unicode_name : decode_name(raw_name, flags);
        std::ranges::replace(record.name, '\\', '/');
        p += kCentralHeaderBytes + name_len + extra_len + comment_len;
        if (record.local_header_offset > std::numeric_limits<std::uint64_t>::max() - shift) continue;
        record.local_header_offset += shift;
        if (record.name.ends_with('/')) continue;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

std::string decode_cp437(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const std::uint8_t b : bytes) utf8::append(out, b < 0x80 ? char32_t(b) : char32_t(kCodePage437High[b - 0x80]));
    return out;
}

FormatResult<std::vector<ZipRecord>> read_zip_central_directory(ReadAt& source, std::uint64_t source_len) {
    auto end = find_end_record(source, source_len);
    if (!end) return std::unexpected(end.error());
    if (auto zip64 = apply_zip64(source, *end); !zip64) return std::unexpected(zip64.error());

    // Data in front of the archive (a self-extracting program) makes every stored offset too small.
    std::uint64_t shift = 0;
    std::array<std::uint8_t, 4> signature{};
    if (!read_exact_at(source, end->offset, signature) || signature != kCentralSignature) {
        if (end->offset > std::numeric_limits<std::uint64_t>::max() - end->size || end->offset + end->size > end->end) {
            return std::unexpected(FormatError::because("central directory past its end record"));
        }
        shift = end->end - (end->offset + end->size);
    }
    const std::uint64_t start = end->offset + shift;
    if (start > end->end) return std::unexpected(FormatError::because("central directory past its end record"));
    const std::uint64_t span = end->end - start;
    if (span > kLargestCentralDirectory) return std::unexpected(FormatError::because("central directory too large"));
    Bytes directory(static_cast<std::size_t>(span));
    if (auto read = read_exact_at(source, start, directory); !read) return std::unexpected(FormatError::of_io(read.error()));
    return walk_entries(directory, end->entries, shift);
}

FormatResult<GzipHeader> read_gzip_header(ReadAt& source, std::uint64_t source_len) {
    std::array<std::uint8_t, 10> head{};
    if (!read_exact_at(source, 0, head) || head[0] != 0x1F || head[1] != 0x8B) {
        return std::unexpected(FormatError::because("not gzip"));
    }
    if (head[2] != 8) return std::unexpected(FormatError::because("gzip without Deflate"));
    const std::uint8_t flags = head[3];
    std::uint64_t position = 10;
    if ((flags & 0x04) != 0) {
        std::array<std::uint8_t, 2> length{};
        if (auto read = read_exact_at(source, position, length); !read) return std::unexpected(FormatError::of_io(read.error()));
        position = 12 + le16(length, 0);
    }
    // A zero-terminated field read byte by byte; its bytes, or a failure.
    auto read_field = [&]() -> FormatResult<Bytes> {
        Bytes field;
        while (true) {
            std::array<std::uint8_t, 1> byte{};
            if (auto read = read_exact_at(source, position, byte); !read) return std::unexpected(FormatError::of_io(read.error()));
            ++position;
            if (byte[0] == 0) return field;
            if (field.size() == 4096) return std::unexpected(FormatError::because("gzip header field without an end"));
            field.push_back(byte[0]);
        }
    };
    GzipHeader header;
    if ((flags & 0x08) != 0) {
        auto field = read_field();
        if (!field) return std::unexpected(field.error());
        const std::string_view text = as_text(*field);
        if (!field->empty()) {
            if (utf8::is_valid(text)) {
                header.name = std::string(text);
            } else {
                std::string latin1;
                for (const std::uint8_t b : *field) utf8::append(latin1, b);
                header.name = std::move(latin1);
            }
        }
    }
    if ((flags & 0x10) != 0) {
        if (auto field = read_field(); !field) return std::unexpected(field.error());
    }
    if ((flags & 0x02) != 0) position += 2;
    if (source_len < position + 8) return std::unexpected(FormatError::because("gzip file cut short"));
    header.data_offset = position;
    header.data_length = source_len - position - 8;
    return header;
}

}  // namespace nuvra::input::archive::internal

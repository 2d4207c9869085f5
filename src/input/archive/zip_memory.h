// Zip archives held wholly in memory (scene packages, bundles): the central directory is walked by
// the same code as the archive index's, then every member within a size cap is extracted at once.
// Pure function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace nuvra::input::archive {

struct ZipMember {
    std::string name;  // slash-separated, UTF-8, as the directory gives it
    std::vector<std::uint8_t> data;
};

struct ZipNotZip {};
struct ZipUnsupportedMethod {
    std::string name;
    std::uint16_t method = 0;
};
struct ZipBadMember {
    std::string name;
    std::string error;
};
// Exactly one outcome: no readable archive, the members in directory order, or the first member
// that could not be extracted.
using ZipRead = std::variant<ZipNotZip, std::vector<ZipMember>, ZipUnsupportedMethod, ZipBadMember>;

// One file member as the central directory lists it, for extraction on demand.
struct ZipEntry {
    std::string name;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;  // as declared; inflating may give more, or less
    std::uint64_t local_header_offset = 0;
    std::uint16_t method = 0;
};
// The directory's file members in order, or none when `bytes` is no readable zip archive.
std::optional<std::vector<ZipEntry>> read_zip_entries(std::span<const std::uint8_t> bytes);

// One member's bytes, at most `cap` of them: none when its local header or data lie outside
// `bytes`; ZipUnsupportedMethod or ZipBadMember when it cannot be extracted.
using ZipExtract = std::variant<std::optional<std::vector<std::uint8_t>>, ZipUnsupportedMethod, ZipBadMember>;
ZipExtract extract_zip_entry(std::span<const std::uint8_t> bytes, const ZipEntry& entry, std::uint64_t cap);

// Every member at once. Members whose declared uncompressed size exceeds `cap` are left out; inflating one member stops
// at `cap` bytes. The result owns its bytes.
ZipRead read_zip_directory(std::span<const std::uint8_t> bytes, std::uint64_t cap);

// "not a zip archive", "zip member {} uses compression method {}, which this build does not read",
// "zip member {} does not decompress: {}"; empty for the member list.
std::string zip_read_error_text(const ZipRead& read);

// The first member's name, ASCII lower-cased, when `head` begins with a whole zip local header
// whose name ends in ".usd", ".usda" or ".usdc".
std::optional<std::string> zip_first_member_usd_name(std::span<const std::uint8_t> head);

}  // namespace nuvra::input::archive

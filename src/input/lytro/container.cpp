#include "input/lytro/container.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/utf8.h"

namespace nuvra::input::lytro {
namespace {

constexpr std::uint8_t kFileSignature[8] = {0x89, 'L', 'F', 'P', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kMetadataMagic[8] = {0x89, 'L', 'F', 'M', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kContentMagic[8] = {0x89, 'L', 'F', 'C', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kHeaderBytes = 96;  // magic, length, name

}  // namespace

bool has_lfp_signature(std::span<const std::uint8_t> head) {
    return head.size() > 15 && std::memcmp(head.data(), kFileSignature, 8) == 0;
}

Result<LfpSections> read_lfp_sections(std::span<const std::uint8_t> file) {
    if (!has_lfp_signature(file)) return std::unexpected(Error("not a Lytro LFP container (bad signature)"));
    LfpSections sections;
    bool have_metadata = false;
    std::size_t at = 16;
    while (at <= file.size() && file.size() - at >= kHeaderBytes) {
        const bool is_metadata = std::memcmp(file.data() + at, kMetadataMagic, 8) == 0;
        if (!is_metadata && std::memcmp(file.data() + at, kContentMagic, 8) != 0) break;
        const std::uint64_t length = bytes::be64(file, at + 8);
        const std::size_t data = at + kHeaderBytes;
        if (length > file.size() - data) return std::unexpected(Error("truncated or malformed LFP container"));
        const auto* name_bytes = reinterpret_cast<const char*>(file.data() + at + 16);
        const std::string name(name_bytes, strnlen(name_bytes, 80));
        const SectionRange range{data, std::size_t(length)};
        if (is_metadata && !have_metadata) {
            sections.table_of_contents = range;
            have_metadata = true;
        }
        if (name.size() >= 5 && name.starts_with("sha1-") && utf8::is_valid(name)) sections.by_name[name] = range;
        const std::size_t end = data + std::size_t(length);
        at = end + (16 - end % 16) % 16;
    }
    if (!have_metadata) return std::unexpected(Error("LFP container has no frame metadata"));
    return sections;
}

}  // namespace nuvra::input::lytro

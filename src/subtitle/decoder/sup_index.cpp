// The seek index of a PGS (.sup) file: every presentation composition that starts an epoch or is
// an acquisition point, by its presentation time.
#include <fmt/core.h>

#include "core/fd.h"
#include "logging/logging.h"
#include "subtitle/decoder/decoder.h"

namespace nuvra::subtitle::decoder {
namespace {

constexpr const char* kLog = "nuvra::subtitle::decoder";
constexpr std::size_t kHeader = 13;
constexpr std::uint8_t kPresentationComposition = 0x16;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::optional<SupIndex> index_sup_bytes(std::span<const std::uint8_t> bytes) {
    SupIndex index;
    std::size_t at = 0;
    while (at + kHeader <= bytes.size()) {
        const std::uint8_t* h = bytes.data() + at;
        if (h[0] != 'P' || h[1] != 'G') break;
        const std::uint32_t pts = be32(h + 2);
        const std::uint8_t type = h[10];
        const std::size_t size = std::size_t{h[11]} << 8 | h[12];
        if (type == kPresentationComposition && size >= 8 && at + kHeader + 8 <= bytes.size()) {
            const std::uint8_t state = h[kHeader + 7];
            if (state >= 0x40) index.emplace_back(MediaTime{std::int64_t{pts} * 1000 / 9}, static_cast<std::int64_t>(at));
        }
        at += kHeader + size;
    }
    if (index.empty()) return std::nullopt;
    return index;
}

std::optional<SupIndex> index_sup_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) {
        NUVRA_LOG_WARN(kLog, "sup index {}: {}", path.string(), bytes.error().text());
        return std::nullopt;
    }
    return index_sup_bytes({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

}  // namespace nuvra::subtitle::decoder

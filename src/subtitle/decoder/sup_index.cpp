// The seek index of a PGS (.sup) file: every presentation composition that starts an epoch or is
// an acquisition point, by its presentation time. A file is read through the file-access layer
// (inside archives too), one small window at a time.
#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/core.h>

#include "input/archive/path_forms.h"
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

// A file read through a window of 8 KiB: whole fields are read from it, and a segment's body is
// skipped inside it or by a seek of the reader, so that a large file is never held whole.
class SegmentWindow {
public:
    explicit SegmentWindow(input::archive::MediaReader& reader) : reader_(reader) {}

    // Fills `out`; false at the end of the file or on a read error.
    bool read(std::span<std::uint8_t> out) {
        std::size_t done = 0;
        while (done < out.size()) {
            if (at_ == filled_ && !refill()) return false;
            const std::size_t n = std::min(out.size() - done, filled_ - at_);
            std::memcpy(out.data() + done, buffer_.data() + at_, n);
            at_ += n;
            done += n;
        }
        return true;
    }
    bool skip(std::uint64_t count) {
        const std::uint64_t held = filled_ - at_;
        if (count <= held) {
            at_ += static_cast<std::size_t>(count);
            return true;
        }
        at_ = filled_ = 0;
        return reader_.seek(input::archive::SeekOrigin::Current, static_cast<std::int64_t>(count - held)).has_value();
    }

private:
    bool refill() {
        auto got = reader_.read(buffer_);
        if (!got || *got == 0) return false;
        filled_ = *got;
        at_ = 0;
        return true;
    }

    input::archive::MediaReader& reader_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t filled_ = 0, at_ = 0;
};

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
    auto reader = input::archive::open_media_reader(path);
    if (!reader) {
        NUVRA_LOG_WARN(kLog, "sup index {}: {}", path.string(), reader.error().text());
        return std::nullopt;
    }
    if (!(*reader)->seek(input::archive::SeekOrigin::Start, 0)) return std::nullopt;
    SegmentWindow window(**reader);
    SupIndex index;
    std::uint64_t offset = 0;  // of the segment header being read
    std::array<std::uint8_t, kHeader> h{};
    while (window.read(h) && h[0] == 'P' && h[1] == 'G') {
        const std::uint32_t pts = be32(h.data() + 2);
        const std::size_t size = std::size_t{h[11]} << 8 | h[12];
        std::size_t body = size;
        if (h[10] == kPresentationComposition && size >= 8) {
            std::array<std::uint8_t, 8> composition{};
            if (!window.read(composition)) break;
            if (composition[7] >= 0x40) index.emplace_back(MediaTime{std::int64_t{pts} * 1000 / 9}, static_cast<std::int64_t>(offset));
            body -= 8;
        }
        if (!window.skip(body)) break;
        offset += kHeader + size;
    }
    if (index.empty()) return std::nullopt;
    return index;
}

}  // namespace nuvra::subtitle::decoder

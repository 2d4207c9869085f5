// The Katanga hand-off as it lies in shared memory: a POSIX shared-memory object (mode 0600)
// holding a 64-byte header and the side-by-side picture (left eye in the left half, right eye in
// the right half, 8-bit BGRA rows), and a named semaphore posted once per finished frame (at
// most one post pending, like an auto-reset event). The header's sequence word is odd while the
// picture changes, so a reader that sees the same even value before and after its copy has a
// whole frame. Plain data and pure functions; any thread, either process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nuvra::native::display::katanga {

// The design's names, in the POSIX form.
inline constexpr std::string_view kMappingName = "/KatangaMappedFile";
inline constexpr std::string_view kFrameReadyName = "/KatangaFrameReadyD3D12";

inline constexpr char kMagic[8] = {'N', 'U', 'V', 'R', 'K', 'T', 'N', 'G'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kFormatBgra8 = 1;
inline constexpr std::size_t kHeaderBytes = 64;

struct Header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t width;         // both eyes
    std::uint32_t height;
    std::uint32_t stride_bytes;  // bytes per row of the picture
    std::uint32_t format;        // kFormatBgra8
    std::uint32_t reserved0;
    std::atomic<std::uint64_t> sequence;  // odd while the picture is written
    std::uint64_t frames_published;
    std::uint64_t reserved1[2];
};
static_assert(sizeof(Header) == kHeaderBytes);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The whole object's size for a picture of `width` x `height`.
constexpr std::size_t mapping_bytes(std::uint32_t width, std::uint32_t height) {
    return kHeaderBytes + static_cast<std::size_t>(width) * height * 4;
}

// Where one eye's picture lands in its half: the copy size (at most the eye size, at least 1)
// and the offset that centres it.
struct EyePlacement {
    std::uint32_t width, height, x0, y0;
    bool operator==(const EyePlacement&) const = default;
};
EyePlacement place_eye(std::uint32_t rendered_width, std::uint32_t rendered_height, std::uint32_t eye_width,
                       std::uint32_t eye_height);

}  // namespace nuvra::native::display::katanga

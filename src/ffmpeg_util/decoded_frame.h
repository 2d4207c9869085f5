// Decoded pictures and the pools their plane buffers come from.
// A FramePool may be shared by any threads (it locks itself); a DecodedFrame has one owner at a
// time and is handed between threads whole. Releasing a picture returns its buffers to their
// pool when the pool still exists.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/media_time.h"
#include "ffmpeg_util/colour.h"

namespace nuvra::ffmpeg_util {

class FramePool;

// A byte buffer on loan from a FramePool; goes back to the pool on destruction (or is freed
// when the pool is gone). The pool reference does not keep the pool alive.
class PooledBuffer {
public:
    PooledBuffer() = default;
    PooledBuffer(std::vector<std::uint8_t> bytes, std::weak_ptr<FramePool> pool);
    PooledBuffer(PooledBuffer&&) noexcept = default;
    PooledBuffer& operator=(PooledBuffer&& other) noexcept;
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;
    ~PooledBuffer();

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

private:
    void give_back();
    std::vector<std::uint8_t> bytes_;
    std::weak_ptr<FramePool> pool_;
};

// A shared, lock-guarded list of reusable byte buffers.
class FramePool {
public:
    static std::shared_ptr<FramePool> create();
    // Puts a buffer back for reuse (called by PooledBuffer).
    void give_back(std::vector<std::uint8_t> bytes);
    std::size_t pooled_count() const;

private:
    friend std::vector<std::uint8_t> frame_pool_get(FramePool& pool, std::size_t n_bytes);
    FramePool() = default;
    mutable std::mutex mutex_;  // leaf lock, guards free_
    std::vector<std::vector<std::uint8_t>> free_;
};

// Takes a buffer for `n_bytes`: first drops every pooled buffer whose capacity / 4 exceeds
// n_bytes, then takes the first with capacity >= n_bytes, else the last remaining one (the caller
// grows it), else a new empty buffer. The caller sets the length. Never fails.
std::vector<std::uint8_t> frame_pool_get(FramePool& pool, std::size_t n_bytes);

// frame_pool_get, sized to n_bytes and wrapped so that it goes back to `pool` when released.
PooledBuffer take_pooled_buffer(const std::shared_ptr<FramePool>& pool, std::size_t n_bytes);

// A fence shared by a decoder and the renderer; the GPU layer implements it over a timeline
// semaphore. Declared here so that a zero-copy decode path can plug in without this area
// depending on the GPU layer.
class SharedFence {
public:
    virtual ~SharedFence() = default;
    virtual std::uint64_t completed_value() const = 0;
};

// A ring of GPU textures a decoder writes and the renderer reads, with producer and consumer
// fences. The software decode path keeps pictures in FramePool buffers and leaves this unused.
struct SharedDecodeTarget {
    struct Slot {
        std::atomic<std::uint64_t> consumer_fence_value{0};  // written after a successful signal
    };
    std::shared_ptr<SharedFence> consumer_fence;
    std::atomic<std::uint64_t> consumer_counter{1};  // the next value the consumer signals
    std::vector<Slot> slots;
    std::atomic<std::int64_t> consumer_held_slot{-1};  // slot the consumer holds, -1 for none

    explicit SharedDecodeTarget(std::size_t slot_count) : slots(slot_count) {}
    std::size_t slot_count() const { return slots.size(); }
};

// One picture's place in a SharedDecodeTarget ring.
struct SharedSlotRef {
    std::shared_ptr<SharedDecodeTarget> target;
    std::uint32_t slot = 0;
};

enum class PlaneLayout : std::uint8_t {
    Planar,             // Y, U, V in planes 0, 1, 2
    ChromaInterleaved,  // Y in plane 0, interleaved UV in plane 1 (NV12)
};

struct FramePlane {
    PooledBuffer buffer;
    std::uint32_t stride_bytes = 0;
};

// One decoded video picture. Planes are either in memory (FramePool buffers) or, on a zero-copy
// path, in a shared GPU texture slot (no planes then).
struct DecodedFrame {
    MediaTime timestamp{};           // presentation time on the source's time line
    MediaTime duration{};            // zero when unknown
    std::uint32_t width = 0;         // luma samples
    std::uint32_t height = 0;
    PlaneLayout layout = PlaneLayout::Planar;
    // 8: one byte per sample; 10: 16-bit little-endian samples holding 10 bits in the low bits.
    std::uint8_t bit_depth = 8;
    std::uint8_t chroma_shift_x = 1;  // log2 of horizontal chroma subsampling
    std::uint8_t chroma_shift_y = 1;  // log2 of vertical chroma subsampling
    std::array<FramePlane, 3> planes;
    ColourDescription colour;
    std::uint32_t sample_aspect_num = 1;
    std::uint32_t sample_aspect_den = 1;
    bool is_interlaced_source = false;  // the decoder saw fields (and deinterlaced them)
    bool is_end_of_stream = false;      // the last picture the source will deliver
    std::uint64_t seek_serial = 0;      // the seek generation the picture was decoded under
    std::unique_ptr<DecodedFrame> second_view;  // the dependent view of a two-view source
    std::optional<SharedSlotRef> shared_slot;   // zero-copy path only

    bool has_planes() const { return !planes[0].buffer.empty(); }
    std::uint32_t chroma_width() const { return (width + (1u << chroma_shift_x) - 1) >> chroma_shift_x; }
    std::uint32_t chroma_height() const { return (height + (1u << chroma_shift_y) - 1) >> chroma_shift_y; }
};

}  // namespace nuvra::ffmpeg_util

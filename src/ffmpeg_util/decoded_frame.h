// Decoded pictures and the pools their plane memory comes from.
// A FramePool may be shared by any threads (it locks itself); a DecodedFrame has one owner at a
// time and is handed between threads whole. Releasing a picture returns its memory to its pool
// when the pool still exists.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/media_time.h"
#include "ffmpeg_util/colour.h"

namespace nuvra::ffmpeg_util {

class FramePool;

// Memory for one plane of a decoded picture, made by a FramePool's allocator: 64-byte aligned
// bytes, written by the decoder and read by the renderer. A kind of memory that something else
// backs (a GPU buffer mapped into the process) derives from it, so that its user can find that
// backing again.
class PlaneMemory {
public:
    PlaneMemory(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    virtual ~PlaneMemory() = default;
    PlaneMemory(const PlaneMemory&) = delete;
    PlaneMemory& operator=(const PlaneMemory&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_;
    std::size_t size_;
};

// Makes plane memory of at least `n_bytes`; null when it cannot. Called on decoding threads.
using PlaneAllocator = std::function<std::unique_ptr<PlaneMemory>(std::size_t n_bytes)>;

// Bytes of one plane. Either a byte buffer on loan from a FramePool (converted pictures; it goes
// back to the pool on destruction, or is freed when the pool is gone) or a view of bytes that an
// owner keeps valid: a reference on the decoder's own buffer, which the decoder filled straight
// into pool memory, so that no copy is made. A view's bytes are shared with the decoder: read only.
class PooledBuffer {
public:
    PooledBuffer() = default;
    PooledBuffer(std::vector<std::uint8_t> bytes, std::weak_ptr<FramePool> pool);
    // `memory` is the pool memory that holds the bytes, when they lie in one (else null).
    PooledBuffer(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size,
                 std::shared_ptr<const PlaneMemory> memory);
    PooledBuffer(PooledBuffer&&) noexcept = default;
    PooledBuffer& operator=(PooledBuffer&& other) noexcept;
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;
    ~PooledBuffer();

    const std::uint8_t* data() const { return view_ ? view_ : bytes_.data(); }
    std::size_t size() const { return view_ ? view_size_ : bytes_.size(); }
    bool empty() const { return size() == 0; }
    // The pool memory holding the bytes, and where in it they start; null for byte buffers and
    // for views of memory no pool made.
    const PlaneMemory* memory() const { return memory_.get(); }
    std::size_t offset_in_memory() const { return memory_ ? static_cast<std::size_t>(view_ - memory_->data()) : 0; }

private:
    void give_back();
    std::vector<std::uint8_t> bytes_;
    std::weak_ptr<FramePool> pool_;
    std::shared_ptr<const void> owner_;
    std::shared_ptr<const PlaneMemory> memory_;
    const std::uint8_t* view_ = nullptr;
    std::size_t view_size_ = 0;
};

// A shared, lock-guarded store of reusable memory: byte buffers for converted pictures, and plane
// memory that the decoder writes into directly. Any thread.
class FramePool {
public:
    // Plane memory that waited through this many takes without being reused goes back to the
    // system: it belongs to an older picture size or to a burst that is over. Steady decoding
    // reuses every block within a few pictures, so the pool holds no more than it needs.
    static constexpr std::uint64_t kStaleAfterTakes = 256;

    // `allocator` empty: ordinary aligned memory.
    static std::shared_ptr<FramePool> create(PlaneAllocator allocator = {});
    // Puts a buffer back for reuse (called by PooledBuffer).
    void give_back(std::vector<std::uint8_t> bytes);
    std::size_t pooled_count() const;

    // Plane memory of at least `n_bytes`, shared until its last holder lets go; it then comes
    // back for reuse. First drops every kept block more than four times too large and every
    // stale one, then takes the smallest that fits, else makes a new one. Null when the allocator
    // fails.
    std::shared_ptr<PlaneMemory> take_plane_memory(std::size_t n_bytes);
    // The handed-out plane memory that contains `address`, if any (a decoder's picture plane that
    // was written into pool memory).
    std::shared_ptr<const PlaneMemory> find_plane_memory(const std::uint8_t* address) const;
    std::size_t free_plane_count() const;
    std::size_t live_plane_count() const;  // handed out and not back yet

private:
    friend std::vector<std::uint8_t> frame_pool_get(FramePool& pool, std::size_t n_bytes);
    explicit FramePool(PlaneAllocator allocator) : allocator_(std::move(allocator)) {}
    void take_back(PlaneMemory* memory);

    PlaneAllocator allocator_;
    std::weak_ptr<FramePool> self_;
    mutable std::mutex mutex_;  // leaf lock, guards the three lists
    std::vector<std::vector<std::uint8_t>> free_;
    struct FreePlane {
        std::unique_ptr<PlaneMemory> memory;
        std::uint64_t returned_at = 0;  // the take count when it came back
    };
    std::vector<FreePlane> free_planes_;
    std::map<const std::uint8_t*, std::weak_ptr<PlaneMemory>> live_planes_;  // by first byte
    std::uint64_t takes_ = 0;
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
    std::uint32_t stride_bytes = 0;  // from one row's start to the next; at least the row's bytes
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

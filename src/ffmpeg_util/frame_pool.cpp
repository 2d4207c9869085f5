#include "ffmpeg_util/decoded_frame.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace nuvra::ffmpeg_util {
namespace {

constexpr std::size_t kPlaneAlignment = 64;  // the widest SIMD loads of the decoders

// Ordinary process memory for planes.
class HeapPlaneMemory final : public PlaneMemory {
public:
    explicit HeapPlaneMemory(std::uint8_t* data, std::size_t size) : PlaneMemory(data, size) {}
    ~HeapPlaneMemory() override { std::free(data()); }
};

std::unique_ptr<PlaneMemory> heap_plane_memory(std::size_t n_bytes) {
    const std::size_t rounded = (n_bytes + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
    auto* bytes = static_cast<std::uint8_t*>(std::aligned_alloc(kPlaneAlignment, std::max(rounded, kPlaneAlignment)));
    if (bytes == nullptr) return nullptr;
    return std::make_unique<HeapPlaneMemory>(bytes, rounded);
}

}  // namespace

PooledBuffer::PooledBuffer(std::vector<std::uint8_t> bytes, std::weak_ptr<FramePool> pool)
    : bytes_(std::move(bytes)), pool_(std::move(pool)) {}

PooledBuffer::PooledBuffer(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size,
                           std::shared_ptr<const PlaneMemory> memory)
    : owner_(std::move(owner)), memory_(std::move(memory)), view_(data), view_size_(size) {}

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept {
    if (this != &other) {
        give_back();
        bytes_ = std::move(other.bytes_);
        pool_ = std::move(other.pool_);
        owner_ = std::move(other.owner_);
        memory_ = std::move(other.memory_);
        view_ = std::exchange(other.view_, nullptr);
        view_size_ = std::exchange(other.view_size_, 0);
    }
    return *this;
}

PooledBuffer::~PooledBuffer() { give_back(); }

void PooledBuffer::give_back() {
    owner_.reset();
    memory_.reset();
    view_ = nullptr;
    view_size_ = 0;
    if (bytes_.capacity() == 0) return;
    if (auto pool = pool_.lock()) pool->give_back(std::move(bytes_));
    bytes_ = {};
}

std::shared_ptr<FramePool> FramePool::create(PlaneAllocator allocator) {
    if (!allocator) allocator = heap_plane_memory;
    std::shared_ptr<FramePool> pool(new FramePool(std::move(allocator)));
    pool->self_ = pool;
    return pool;
}

void FramePool::give_back(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(bytes));
}

std::size_t FramePool::pooled_count() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

std::shared_ptr<PlaneMemory> FramePool::take_plane_memory(std::size_t n_bytes) {
    std::unique_ptr<PlaneMemory> memory;
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t now = ++takes_;
        // Much larger blocks would pin memory that a smaller stream no longer needs.
        std::erase_if(free_planes_, [&](const FreePlane& f) {
            return f.memory->size() / 4 > n_bytes || now - f.returned_at > kStaleAfterTakes;
        });
        // The smallest block that fits, so that a chroma plane does not take a luma plane's block.
        auto fit = free_planes_.end();
        for (auto it = free_planes_.begin(); it != free_planes_.end(); ++it) {
            if (it->memory->size() >= n_bytes && (fit == free_planes_.end() || it->memory->size() < fit->memory->size()))
                fit = it;
        }
        if (fit != free_planes_.end()) {
            memory = std::move(fit->memory);
            free_planes_.erase(fit);
        }
    }
    if (!memory) memory = allocator_(n_bytes);  // outside the lock: a GPU allocation may take a while
    if (!memory) return nullptr;
    std::shared_ptr<PlaneMemory> shared(memory.release(), [pool = self_](PlaneMemory* m) {
        if (auto alive = pool.lock()) {
            alive->take_back(m);
        } else {
            delete m;
        }
    });
    std::lock_guard lock(mutex_);
    live_planes_[shared->data()] = shared;
    return shared;
}

void FramePool::take_back(PlaneMemory* memory) {
    std::unique_ptr<PlaneMemory> owned(memory);
    std::lock_guard lock(mutex_);
    live_planes_.erase(memory->data());
    free_planes_.push_back({std::move(owned), takes_});
}

std::shared_ptr<const PlaneMemory> FramePool::find_plane_memory(const std::uint8_t* address) const {
    std::shared_ptr<PlaneMemory> memory;
    {
        std::lock_guard lock(mutex_);
        auto after = live_planes_.upper_bound(address);
        if (after == live_planes_.begin()) return nullptr;
        memory = std::prev(after)->second.lock();
    }
    // Dropped outside the lock: the last reference going hands the memory back to this pool.
    if (!memory || address >= memory->data() + memory->size()) return nullptr;
    return memory;
}

std::size_t FramePool::free_plane_count() const {
    std::lock_guard lock(mutex_);
    return free_planes_.size();
}

std::size_t FramePool::live_plane_count() const {
    std::lock_guard lock(mutex_);
    return live_planes_.size();
}

std::vector<std::uint8_t> frame_pool_get(FramePool& pool, std::size_t n_bytes) {
    std::lock_guard lock(pool.mutex_);
    auto& free = pool.free_;
    // Much larger buffers would pin memory a smaller stream no longer needs.
    std::erase_if(free, [n_bytes](const std::vector<std::uint8_t>& b) { return b.capacity() / 4 > n_bytes; });
    auto fit = std::find_if(free.begin(), free.end(),
                            [n_bytes](const std::vector<std::uint8_t>& b) { return b.capacity() >= n_bytes; });
    if (fit == free.end() && !free.empty()) fit = free.end() - 1;
    if (fit == free.end()) return {};
    std::vector<std::uint8_t> taken = std::move(*fit);
    free.erase(fit);
    return taken;
}

PooledBuffer take_pooled_buffer(const std::shared_ptr<FramePool>& pool, std::size_t n_bytes) {
    std::vector<std::uint8_t> bytes = frame_pool_get(*pool, n_bytes);
    bytes.resize(n_bytes);  // a reused buffer keeps its old bytes: no fill, the caller overwrites
    return PooledBuffer(std::move(bytes), pool);
}

}  // namespace nuvra::ffmpeg_util

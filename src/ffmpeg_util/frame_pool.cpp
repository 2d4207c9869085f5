#include "ffmpeg_util/decoded_frame.h"

#include <algorithm>

namespace nuvra::ffmpeg_util {

PooledBuffer::PooledBuffer(std::vector<std::uint8_t> bytes, std::weak_ptr<FramePool> pool)
    : bytes_(std::move(bytes)), pool_(std::move(pool)) {}

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept {
    if (this != &other) {
        give_back();
        bytes_ = std::move(other.bytes_);
        pool_ = std::move(other.pool_);
    }
    return *this;
}

PooledBuffer::~PooledBuffer() { give_back(); }

void PooledBuffer::give_back() {
    if (bytes_.capacity() == 0) return;
    if (auto pool = pool_.lock()) pool->give_back(std::move(bytes_));
    bytes_ = {};
}

std::shared_ptr<FramePool> FramePool::create() {
    return std::shared_ptr<FramePool>(new FramePool());
}

void FramePool::give_back(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(bytes));
}

std::size_t FramePool::pooled_count() const {
    std::lock_guard lock(mutex_);
    return free_.size();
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

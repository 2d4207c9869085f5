#include "input/archive/internal/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace nuvra::input::archive::internal {

class InflateState {
public:
    static std::unique_ptr<InflateState> fresh() {
        auto state = std::unique_ptr<InflateState>(new InflateState);
        if (inflateInit2(&state->stream, -MAX_WBITS) != Z_OK) return nullptr;
        state->is_initialised_ = true;
        return state;
    }
    // A complete copy (window, tables, bit buffer) that continues exactly where this one stands.
    std::unique_ptr<InflateState> copy() const {
        auto state = std::unique_ptr<InflateState>(new InflateState);
        // zlib's signature takes the source as non-const; it only reads it.
        if (inflateCopy(&state->stream, const_cast<z_stream*>(&stream)) != Z_OK) return nullptr;
        state->is_initialised_ = true;
        state->stream.next_in = nullptr;  // the copy must not point into another reader's buffer
        state->stream.avail_in = 0;
        return state;
    }
    ~InflateState() {
        if (is_initialised_) inflateEnd(&stream);
    }
    InflateState(const InflateState&) = delete;
    InflateState& operator=(const InflateState&) = delete;

    z_stream stream{};

private:
    InflateState() = default;
    bool is_initialised_ = false;
};

DeflateCheckpoint::~DeflateCheckpoint() = default;

namespace {

constexpr std::uint64_t kFirstInterval = 1u << 20;
constexpr std::size_t kInputPiece = 65536;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

const char* zlib_code_name(int code) {
    switch (code) {
        case Z_ERRNO: return "ErrNo";
        case Z_STREAM_ERROR: return "Stream";
        case Z_DATA_ERROR: return "Data";
        case Z_MEM_ERROR: return "Mem";
        case Z_BUF_ERROR: return "Buf";
        case Z_VERSION_ERROR: return "Version";
        case Z_NEED_DICT: return "NeedDict";
        default: return "Param";
    }
}

Error damaged(int code) {
    return Error(ErrorKind::InvalidData, std::string("damaged deflate data (") + zlib_code_name(code) + ")");
}

}  // namespace

std::shared_ptr<DeflateStream> DeflateStream::create(std::shared_ptr<ReadAt> source, std::uint64_t data_offset,
                                                     std::uint64_t compressed_length) {
    return std::shared_ptr<DeflateStream>(new DeflateStream(std::move(source), data_offset, compressed_length));
}

DeflateStream::DeflateStream(std::shared_ptr<ReadAt> source, std::uint64_t data_offset,
                             std::uint64_t compressed_length)
    : source_(std::move(source)),
      data_offset_(data_offset),
      compressed_length_(compressed_length),
      interval_(std::max(compressed_length / kMostCheckpoints, kFirstInterval)) {
    auto first = std::make_shared<DeflateCheckpoint>();
    first->state = InflateState::fresh();
    checkpoints_.push_back(std::move(first));
}

std::optional<std::uint64_t> DeflateStream::total_length() const {
    const std::uint64_t value = total_plus_one_.load(std::memory_order_acquire);
    if (value == 0) return std::nullopt;
    return value - 1;
}

std::size_t DeflateStream::checkpoint_count() const {
    std::lock_guard lock(mutex_);
    return checkpoints_.size();
}

std::uint64_t DeflateStream::interval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

std::shared_ptr<const DeflateCheckpoint> DeflateStream::first_checkpoint() const {
    std::lock_guard lock(mutex_);
    return checkpoints_.front();
}

std::shared_ptr<const DeflateCheckpoint> DeflateStream::checkpoint_before(std::uint64_t target) const {
    std::lock_guard lock(mutex_);
    const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), target,
                                        [](std::uint64_t t, const auto& c) { return t < c->output_position; });
    return after == checkpoints_.begin() ? checkpoints_.front() : *(after - 1);
}

void DeflateStream::offer_checkpoint(const InflateState& state, std::uint64_t output_position,
                                     std::uint64_t input_position) {
    std::lock_guard lock(mutex_);
    auto threshold = [&] {
        return checkpoints_.empty() ? interval_ : saturating_add(checkpoints_.back()->output_position, interval_);
    };
    if (output_position < threshold()) return;
    if (checkpoints_.size() >= kMostCheckpoints) {
        interval_ = interval_ > kMax / 2 ? kMax : interval_ * 2;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < checkpoints_.size(); i += 2) checkpoints_[kept++] = std::move(checkpoints_[i]);
        checkpoints_.resize(kept);
        if (output_position < threshold()) return;
    }
    auto copy = state.copy();
    if (!copy) return;  // out of memory: seeking stays correct, only slower
    auto checkpoint = std::make_shared<DeflateCheckpoint>();
    checkpoint->state = std::move(copy);
    checkpoint->output_position = output_position;
    checkpoint->input_position = input_position;
    checkpoints_.push_back(std::move(checkpoint));
}

void DeflateStream::set_total_length(std::uint64_t length) {
    std::uint64_t unset = 0;
    total_plus_one_.compare_exchange_strong(unset, saturating_add(length, 1), std::memory_order_acq_rel);
}

DeflateReader::DeflateReader(std::shared_ptr<DeflateStream> stream, std::unique_ptr<InflateState> state,
                             const DeflateCheckpoint& at)
    : stream_(std::move(stream)),
      state_(std::move(state)),
      input_position_(at.input_position),
      output_position_(at.output_position) {}

DeflateReader::DeflateReader(DeflateReader&&) noexcept = default;
DeflateReader& DeflateReader::operator=(DeflateReader&&) noexcept = default;
DeflateReader::~DeflateReader() = default;

Result<DeflateReader> DeflateReader::at_start(std::shared_ptr<DeflateStream> stream) {
    const auto first = stream->first_checkpoint();
    return from_checkpoint(std::move(stream), *first);
}

Result<DeflateReader> DeflateReader::from_checkpoint(std::shared_ptr<DeflateStream> stream,
                                                     const DeflateCheckpoint& checkpoint) {
    auto state = checkpoint.state ? checkpoint.state->copy() : nullptr;
    if (!state) return std::unexpected(damaged(Z_MEM_ERROR));
    return DeflateReader(std::move(stream), std::move(state), checkpoint);
}

Result<std::size_t> DeflateReader::read(std::span<std::uint8_t> buffer) {
    if (buffer.empty() || is_finished_) return 0;
    const std::size_t want = std::min<std::size_t>(buffer.size(), std::numeric_limits<uInt>::max());
    while (true) {
        if (consumed_ == input_.size()) {
            const std::uint64_t remaining = stream_->compressed_length_ - input_position_;
            input_.clear();
            consumed_ = 0;
            if (remaining > 0) {
                input_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kInputPiece)));
                if (auto got = read_exact_at(*stream_->source_, stream_->data_offset_ + input_position_, input_);
                    !got) {
                    input_.clear();
                    return std::unexpected(got.error());
                }
            }
        }
        z_stream& z = state_->stream;
        const uInt available_in = static_cast<uInt>(input_.size() - consumed_);
        z.next_in = input_.data() + consumed_;
        z.avail_in = available_in;
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(want);
        const int code = inflate(&z, Z_NO_FLUSH);
        const std::size_t used = available_in - z.avail_in;
        const std::size_t written = want - z.avail_out;
        z.next_in = nullptr;
        z.avail_in = 0;
        consumed_ += used;
        input_position_ += used;
        output_position_ += written;

        if (code == Z_BUF_ERROR) {
            if (input_position_ >= stream_->compressed_length_) {
                return fail(ErrorKind::UnexpectedEof, "compressed data ends before the stream does");
            }
        } else if (code != Z_OK && code != Z_STREAM_END) {
            return std::unexpected(damaged(code));
        }
        if (code == Z_STREAM_END) {
            is_finished_ = true;
            stream_->set_total_length(output_position_);
        }
        stream_->offer_checkpoint(*state_, output_position_, input_position_);
        if (written > 0) return written;
        if (is_finished_) return 0;
    }
}

Result<void> DeflateReader::seek(std::uint64_t target) {
    const auto checkpoint = stream_->checkpoint_before(target);
    if (target < output_position_ || checkpoint->output_position > output_position_) {
        auto restarted = from_checkpoint(stream_, *checkpoint);
        if (!restarted) return std::unexpected(restarted.error());
        *this = std::move(*restarted);
    }
    Bytes scratch(kInputPiece);
    while (output_position_ < target) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(target - output_position_, kInputPiece));
        auto n = read(std::span(scratch).first(want));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
    }
    return {};
}

}  // namespace nuvra::input::archive::internal

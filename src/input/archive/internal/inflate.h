// Seekable Deflate streams: one DeflateStream per stretch of compressed data, shared by all of its
// readers, keeps copies of the decoder's state (checkpoints) at intervals of output, so that any
// reader can start decoding near any position. The stream's lock guards the checkpoint list; it
// is never held while data is read or decoded. A DeflateReader belongs to one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "input/archive/media_reader.h"

namespace nuvra::input::archive::internal {

class InflateState;  // the complete state of a raw Deflate decoder (zlib), copyable

struct DeflateCheckpoint {
    std::unique_ptr<InflateState> state;
    std::uint64_t output_position = 0;  // decompressed bytes produced before this point
    std::uint64_t input_position = 0;   // compressed bytes consumed before this point
    ~DeflateCheckpoint();
};

inline constexpr std::size_t kMostCheckpoints = 256;

class DeflateStream {
public:
    // `source` must allow reads from several threads at once (positional reads).
    static std::shared_ptr<DeflateStream> create(std::shared_ptr<ReadAt> source, std::uint64_t data_offset,
                                                 std::uint64_t compressed_length);

    std::optional<std::uint64_t> total_length() const;
    std::size_t checkpoint_count() const;
    std::uint64_t interval() const;

private:
    friend class DeflateReader;
    DeflateStream(std::shared_ptr<ReadAt> source, std::uint64_t data_offset, std::uint64_t compressed_length);
    std::shared_ptr<const DeflateCheckpoint> first_checkpoint() const;
    // The last checkpoint at or before `target`.
    std::shared_ptr<const DeflateCheckpoint> checkpoint_before(std::uint64_t target) const;
    // Records the reader's state when its output has passed the next threshold.
    void offer_checkpoint(const InflateState& state, std::uint64_t output_position, std::uint64_t input_position);
    void set_total_length(std::uint64_t length);

    const std::shared_ptr<ReadAt> source_;
    const std::uint64_t data_offset_;
    const std::uint64_t compressed_length_;
    mutable std::mutex mutex_;  // leaf lock; guards checkpoints_ and interval_
    std::vector<std::shared_ptr<const DeflateCheckpoint>> checkpoints_;
    std::uint64_t interval_;
    std::atomic<std::uint64_t> total_plus_one_{0};  // 0 until the first reader reaches the end
};

class DeflateReader {
public:
    static Result<DeflateReader> at_start(std::shared_ptr<DeflateStream> stream);
    static Result<DeflateReader> from_checkpoint(std::shared_ptr<DeflateStream> stream,
                                                 const DeflateCheckpoint& checkpoint);
    DeflateReader(DeflateReader&&) noexcept;
    DeflateReader& operator=(DeflateReader&&) noexcept;
    ~DeflateReader();

    // Decodes up to buffer.size() bytes; 0 at the end of the stream.
    Result<std::size_t> read(std::span<std::uint8_t> buffer);
    // Moves to output position `target`, from the nearest usable checkpoint or onwards from here.
    // A stream that ends before the target stays at its end.
    Result<void> seek(std::uint64_t target);

    std::uint64_t output_position() const { return output_position_; }
    const std::shared_ptr<DeflateStream>& stream() const { return stream_; }

private:
    DeflateReader(std::shared_ptr<DeflateStream> stream, std::unique_ptr<InflateState> state,
                  const DeflateCheckpoint& at);

    Bytes input_;
    std::size_t consumed_ = 0;
    std::shared_ptr<DeflateStream> stream_;
    std::unique_ptr<InflateState> state_;
    std::uint64_t input_position_ = 0;
    std::uint64_t output_position_ = 0;
    bool is_finished_ = false;
};

}  // namespace nuvra::input::archive::internal

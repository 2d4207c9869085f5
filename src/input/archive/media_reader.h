// Byte readers shared by every reader of media bytes: positional reading (ReadAt), the seekable
// MediaReader that every path form opens to, the plain-file implementations of both, a reader over
// a byte range of another, and the whole-buffer helpers built on them. A reader object belongs to
// one thread at a time; the functions here hold no state of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/fd.h"
#include "core/result.h"

namespace nuvra::input::archive {

using Bytes = std::vector<std::uint8_t>;

// Positional reading without a shared file position, so that several readers of one file never
// disturb one another.
class ReadAt {
public:
    virtual ~ReadAt() = default;
    // Reads up to buffer.size() bytes at `position`; 0 at or past the end.
    virtual Result<std::size_t> read_at(std::uint64_t position, std::span<std::uint8_t> buffer) = 0;
    // The current length in bytes.
    virtual Result<std::uint64_t> len() = 0;
};

// Fills `buffer` exactly from `position`; a source that ends first is an UnexpectedEof error.
Result<void> read_exact_at(ReadAt& source, std::uint64_t position, std::span<std::uint8_t> buffer);

enum class SeekOrigin : std::uint8_t { Start, Current, End };

// A seekable byte reader.
class MediaReader {
public:
    virtual ~MediaReader() = default;
    // Fills part of `buffer` and gives the count; 0 at the end (or for an empty buffer).
    virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
    // Moves the position by `offset` from the origin (from Start the offset must not be negative)
    // and gives the new position. A position past the end is allowed; reads there give 0.
    virtual Result<std::uint64_t> seek(SeekOrigin origin, std::int64_t offset) = 0;
    // The stream's length; the position is unchanged.
    virtual Result<std::uint64_t> stream_len() = 0;
};

using MediaReaderPtr = std::unique_ptr<MediaReader>;

// Seeks to an absolute position (which may exceed the signed range).
Result<std::uint64_t> seek_to(MediaReader& reader, std::uint64_t position);
// Fills `buffer` exactly; the end of the stream first is an UnexpectedEof error.
Result<void> read_exact(MediaReader& reader, std::span<std::uint8_t> buffer);
// Reads from the current position to the end; more than `cap_bytes` is an InvalidData error that
// names the cap, so that a small compressed input cannot expand into unbounded memory.
Result<Bytes> read_to_end(MediaReader& reader, std::uint64_t cap_bytes, std::size_t first_capacity = 0);
// Reads from offset 0 until the end or `limit_bytes`, whichever comes first; nothing on a seek or
// read error.
std::optional<Bytes> read_stream_head(MediaReader& reader, std::size_t limit_bytes);

// The new position of a seek by `offset` from `base`, or the InvalidInput error `message` when it
// falls before 0 or past the u64 range.
Result<std::uint64_t> offset_position(std::uint64_t base, std::int64_t offset, const char* message);
// The position a seek by `offset` from `origin` gives: from 0, from `current`, or from `length()`
// (asked only for End; its error is the result).
template <class Length>
Result<std::uint64_t> seek_target(SeekOrigin origin, std::int64_t offset, std::uint64_t current, Length length,
                                  const char* message) {
    std::uint64_t base = origin == SeekOrigin::Current ? current : 0;
    if (origin == SeekOrigin::End) {
        Result<std::uint64_t> end = length();
        if (!end) return end;
        base = *end;
    }
    return offset_position(base, offset, message);
}

// A plain file opened read-only: positional reads (ReadAt) whose length is asked anew each time.
class PlainFileReadAt final : public ReadAt {
public:
    static Result<std::unique_ptr<PlainFileReadAt>> open(const std::filesystem::path& file);
    Result<std::size_t> read_at(std::uint64_t position, std::span<std::uint8_t> buffer) override;
    Result<std::uint64_t> len() override;

private:
    explicit PlainFileReadAt(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// A plain file opened read-only as a MediaReader with its own position.
class PlainFileReader final : public MediaReader {
public:
    static Result<std::unique_ptr<PlainFileReader>> open(const std::filesystem::path& file);
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    Result<std::uint64_t> seek(SeekOrigin origin, std::int64_t offset) override;
    Result<std::uint64_t> stream_len() override;

private:
    explicit PlainFileReader(std::unique_ptr<PlainFileReadAt> file) : file_(std::move(file)) {}
    std::unique_ptr<PlainFileReadAt> file_;
    std::uint64_t position_ = 0;
};

// The byte range (offset, length) of another reader, which it owns; used for a video stored
// inside a photo. Seeking outside the range's start fails with "seek before the start of the range".
class RangeReader final : public MediaReader {
public:
    RangeReader(MediaReaderPtr inner, std::uint64_t offset, std::uint64_t length)
        : inner_(std::move(inner)), offset_(offset), length_(length) {}
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    Result<std::uint64_t> seek(SeekOrigin origin, std::int64_t offset) override;
    Result<std::uint64_t> stream_len() override { return length_; }

private:
    MediaReaderPtr inner_;
    std::uint64_t offset_;
    std::uint64_t length_;
    std::uint64_t position_ = 0;
};

}  // namespace nuvra::input::archive

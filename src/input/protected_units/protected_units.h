// Blu-ray stream files with copy-protected stretches. A BDAV stream is stored in aligned units of
// 6,144 bytes (32 source packets of 192 bytes); a unit the disc marks as protected that is still
// scrambled is replaced by null packets, and the stretch of such units is recorded so that the
// demultiplexer can say that the picture holds until the next keyframe. Nothing is decrypted.
// A reader belongs to one thread at a time; ProtectedStretches is shared with the demultiplexer.
// Log target nuvra::input::protected_units.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/resilient_file/resilient_file.h"

namespace nuvra::input::protected_units {

using archive::MediaReader;
using archive::MediaReaderPtr;
using archive::SeekOrigin;
using resilient_file::ResilientFile;

inline constexpr std::size_t kUnitBytes = 6144;
inline constexpr std::size_t kPacketBytes = 192;

// When `unit` is a whole unit marked protected (copy-permission bits set) whose packets 2 to 4 do
// not all begin with the sync byte, rewrites it as 32 null packets carrying the first packet's
// arrival time stamp with the permission bits cleared, and returns true.
bool blank_protected_unit(std::span<std::uint8_t> unit);

// The stretches of blanked units of one stream file.
class ProtectedStretches {
public:
    explicit ProtectedStretches(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    std::uint64_t count() const { return count_.load(std::memory_order_acquire); }

    // Merges into a stored stretch it touches, else stores it and warns once about it.
    void record(std::uint64_t start, std::uint64_t end, std::uint64_t units);
    // The end and unit count of the largest stretch starting after `after` and at or before `until`.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> find(std::uint64_t after, std::uint64_t until) const;

private:
    struct Stretch {
        std::uint64_t start, end, units;
    };
    const std::string name_;
    std::atomic<std::uint64_t> count_{0};  // written under mutex_, read without it
    mutable std::mutex mutex_;             // leaf lock; guards stretches_
    std::vector<Stretch> stretches_;
};

// Logs that reading reached a protected stretch of `units` aligned units.
void note_protected_stretch(std::uint64_t units);

// Reads `buffer.size()` bytes at `offset` from the underlying file, or fewer at its end; an error
// only when nothing was read.
using UnitReadAt = std::function<Result<std::size_t>(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

// The unit logic shared by the seekable reader and the Blu-ray clip callback: position, the
// buffered unit and the open stretch of blanked units.
class UnitBlanker {
public:
    explicit UnitBlanker(std::shared_ptr<ProtectedStretches> stretches);
    // Fills `buffer` from the position through `read_at`; an error only when nothing was delivered.
    Result<std::size_t> read(std::span<std::uint8_t> buffer, const UnitReadAt& read_at);
    // Records the open stretch, if any; every seek operation does this first.
    void close_stretch();
    std::uint64_t position() const { return position_; }
    void set_position(std::uint64_t position) { position_ = position; }
    const std::shared_ptr<ProtectedStretches>& stretches() const { return stretches_; }

private:
    // Checks one piece read at unit offset `at`: blanks and tracks a whole protected unit, else
    // closes the open stretch.
    void check(std::uint64_t at, std::span<std::uint8_t> piece);

    bool is_stretch_open_ = false;
    std::uint64_t stretch_start_ = 0, stretch_end_ = 0;
    std::shared_ptr<ProtectedStretches> stretches_;
    std::vector<std::uint8_t> unit_;
    std::uint64_t position_ = 0;
    std::uint64_t buffered_offset_ = 0, buffered_length_ = 0;
};

// The seekable reader over a ResilientFile.
class ProtectedUnitReader final : public MediaReader {
public:
    explicit ProtectedUnitReader(ResilientFile file);
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    Result<std::uint64_t> seek(SeekOrigin origin, std::int64_t offset) override;
    Result<std::uint64_t> stream_len() override;
    std::uint64_t stream_position();
    const std::shared_ptr<ProtectedStretches>& stretches() const { return blanker_.stretches(); }

private:
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);

    std::optional<std::uint64_t> cached_position_;
    UnitBlanker blanker_;
    ResilientFile file_;
};

// Wraps a freshly opened file whose first three packets look like a BDAV stream (sync bytes at 4,
// 196 and 388, none at 0); otherwise gives the file itself at position 0. A read error while
// probing gives nothing: the caller opens the file again without the layer.
std::optional<MediaReaderPtr> probe_protected_units(ResilientFile file);

}  // namespace nuvra::input::protected_units

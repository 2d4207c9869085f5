// Byte sources the picture readers pull from: a whole file held in memory, or an open file read
// through a buffer. Both behave alike, including the error for data that end early. A source
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/fd.h"
#include "core/result.h"

namespace nuvra::input::image {

// The text of the error for data that end before a read was filled.
inline constexpr std::string_view kShortRead = "failed to fill whole buffer";

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `out.size()` bytes from the current position; 0 only at the end.
    virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
    // Moves to an absolute position (past the end is allowed: reads there give 0), discarding
    // buffered bytes.
    virtual Result<void> seek(std::uint64_t position) = 0;
    virtual std::uint64_t position() const = 0;
    virtual Result<std::uint64_t> size() = 0;

    // Exactly `out.size()` bytes; data that end first are an InvalidData error kShortRead.
    Result<void> read_exact(std::span<std::uint8_t> out);
    // Up to `out.size()` bytes at `position`, as many as exist.
    Result<std::size_t> read_at(std::uint64_t position, std::span<std::uint8_t> out);
};

class MemorySource final : public ByteSource {
public:
    // The bytes must outlive the source.
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    Result<std::size_t> read(std::span<std::uint8_t> out) override;
    Result<void> seek(std::uint64_t position) override;
    std::uint64_t position() const override { return position_; }
    Result<std::uint64_t> size() override { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

class FileSource final : public ByteSource {
public:
    FileSource(UniqueFd fd, std::size_t buffer_bytes);
    Result<std::size_t> read(std::span<std::uint8_t> out) override;
    Result<void> seek(std::uint64_t position) override;
    std::uint64_t position() const override { return position_; }
    Result<std::uint64_t> size() override;

private:
    UniqueFd fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffered_ = 0, taken_ = 0;  // bytes in buffer_, bytes of them already read
    std::uint64_t position_ = 0;           // of the next byte a read returns
    std::uint64_t file_offset_ = 0;        // of the byte after buffer_'s last
};

inline constexpr std::size_t kRowSourceBuffer = 1u << 20;

// Opens `path` for reading behind a buffer (1 MiB for row sources).
Result<std::unique_ptr<FileSource>> open_buffered_file(const std::filesystem::path& path,
                                                       std::size_t buffer_bytes = kRowSourceBuffer);

}  // namespace nuvra::input::image

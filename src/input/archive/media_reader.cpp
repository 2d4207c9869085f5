#include "input/archive/media_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include <fmt/core.h>

namespace nuvra::input::archive {

Result<void> read_exact_at(ReadAt& source, std::uint64_t position, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto n = source.read_at(position + done, buffer.subspan(done));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return fail(ErrorKind::UnexpectedEof, "failed to fill whole buffer");
        done += *n;
    }
    return {};
}

Result<std::uint64_t> offset_position(std::uint64_t base, std::int64_t offset, const char* message) {
    if (offset >= 0) {
        const auto step = static_cast<std::uint64_t>(offset);
        if (base > std::numeric_limits<std::uint64_t>::max() - step) return fail(ErrorKind::InvalidInput, message);
        return base + step;
    }
    // The magnitude of the most negative offset does not fit an int64, but it fits a u64.
    const std::uint64_t back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
    if (back > base) return fail(ErrorKind::InvalidInput, message);
    return base - back;
}

Result<std::uint64_t> seek_to(MediaReader& reader, std::uint64_t position) {
    if (position <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return reader.seek(SeekOrigin::Start, static_cast<std::int64_t>(position));
    }
    auto start = reader.seek(SeekOrigin::Start, std::numeric_limits<std::int64_t>::max());
    if (!start) return start;
    return reader.seek(SeekOrigin::Current,
                       static_cast<std::int64_t>(position - static_cast<std::uint64_t>(*start)));
}

Result<void> read_exact(MediaReader& reader, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto n = reader.read(buffer.subspan(done));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return fail(ErrorKind::UnexpectedEof, "failed to fill whole buffer");
        done += *n;
    }
    return {};
}

Result<Bytes> read_to_end(MediaReader& reader, std::uint64_t cap_bytes, std::size_t first_capacity) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(first_capacity, cap_bytes)));
    constexpr std::size_t kChunk = 1 << 16;
    while (true) {
        const std::size_t old_size = out.size();
        // One byte past the cap is read, so that a stream of exactly the cap is still accepted.
        const std::uint64_t left = cap_bytes - old_size;
        const std::size_t want = static_cast<std::size_t>(
            left >= kChunk ? kChunk : left + 1);
        if (old_size + want > out.capacity()) {
            // Grow by doubling, but never past the cap: a refused read must not take twice the cap.
            const std::uint64_t doubled = std::max<std::uint64_t>(out.capacity() * 2, old_size + want);
            const std::uint64_t most = cap_bytes == std::numeric_limits<std::uint64_t>::max() ? doubled : cap_bytes + 1;
            out.reserve(static_cast<std::size_t>(std::min(doubled, most)));
        }
        out.resize(old_size + want);
        auto n = reader.read(std::span(out).subspan(old_size, want));
        if (!n) return std::unexpected(n.error());
        out.resize(old_size + *n);
        if (*n == 0) return out;
        if (out.size() > cap_bytes) {
            const std::string cap = cap_bytes % (1u << 20) == 0 ? fmt::format("{} MiB", cap_bytes >> 20)
                                                                 : fmt::format("{} bytes", cap_bytes);
            return fail(ErrorKind::InvalidData, fmt::format("the content is larger than the {} a whole read may take", cap));
        }
    }
}

std::optional<Bytes> read_stream_head(MediaReader& reader, std::size_t limit_bytes) {
    if (!reader.seek(SeekOrigin::Start, 0)) return std::nullopt;
    Bytes out;
    constexpr std::size_t kChunk = 1 << 16;
    while (out.size() < limit_bytes) {
        const std::size_t old_size = out.size();
        const std::size_t want = std::min(kChunk, limit_bytes - old_size);
        out.resize(old_size + want);
        auto n = reader.read(std::span(out).subspan(old_size, want));
        if (!n) return std::nullopt;
        out.resize(old_size + *n);
        if (*n == 0) break;
    }
    return out;
}

Result<std::unique_ptr<PlainFileReadAt>> PlainFileReadAt::open(const std::filesystem::path& file) {
    auto fd = open_fd(file, O_RDONLY);
    if (!fd) return std::unexpected(fd.error());
    struct stat info {};
    if (fstat(fd->get(), &info) != 0) return std::unexpected(system_error(errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(system_error(EISDIR));
    return std::unique_ptr<PlainFileReadAt>(new PlainFileReadAt(std::move(*fd)));
}

Result<std::size_t> PlainFileReadAt::read_at(std::uint64_t position, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return 0;
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    while (true) {
        const ssize_t n = pread(fd_.get(), buffer.data(), buffer.size(), static_cast<off_t>(position));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(system_error(errno));
    }
}

Result<std::uint64_t> PlainFileReadAt::len() {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0) return std::unexpected(system_error(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

Result<std::unique_ptr<PlainFileReader>> PlainFileReader::open(const std::filesystem::path& file) {
    auto inner = PlainFileReadAt::open(file);
    if (!inner) return std::unexpected(inner.error());
    return std::unique_ptr<PlainFileReader>(new PlainFileReader(std::move(*inner)));
}

Result<std::size_t> PlainFileReader::read(std::span<std::uint8_t> buffer) {
    auto n = file_->read_at(position_, buffer);
    if (n) position_ += *n;
    return n;
}

Result<std::uint64_t> PlainFileReader::seek(SeekOrigin origin, std::int64_t offset) {
    auto position = seek_target(origin, offset, position_, [&] { return file_->len(); },
                                "invalid seek to a negative or overflowing position");
    if (position) position_ = *position;
    return position;
}

Result<std::uint64_t> PlainFileReader::stream_len() { return file_->len(); }

Result<std::size_t> RangeReader::read(std::span<std::uint8_t> buffer) {
    if (position_ >= length_ || buffer.empty()) return 0;
    auto at = seek_to(*inner_, offset_ + position_);
    if (!at) return std::unexpected(at.error());
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length_ - position_));
    auto n = inner_->read(buffer.first(want));
    if (n) position_ += *n;
    return n;
}

Result<std::uint64_t> RangeReader::seek(SeekOrigin origin, std::int64_t offset) {
    auto position = seek_target(origin, offset, position_, [&] { return Result<std::uint64_t>(length_); },
                                "seek before the start of the range");
    if (position) position_ = *position;
    return position;
}

}  // namespace nuvra::input::archive

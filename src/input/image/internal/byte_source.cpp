#include "input/image/internal/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nuvra::input::image {

Result<void> ByteSource::read_exact(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        auto got = read(out.subspan(done));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return fail(ErrorKind::InvalidData, std::string(kShortRead));
        done += *got;
    }
    return {};
}

Result<std::size_t> ByteSource::read_at(std::uint64_t position, std::span<std::uint8_t> out) {
    if (auto moved = seek(position); !moved) return std::unexpected(moved.error());
    std::size_t done = 0;
    while (done < out.size()) {
        auto got = read(out.subspan(done));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        done += *got;
    }
    return done;
}

Result<std::size_t> MemorySource::read(std::span<std::uint8_t> out) {
    if (position_ >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(out.size(), bytes_.size() - position_);
    std::memcpy(out.data(), bytes_.data() + position_, count);
    position_ += count;
    return count;
}

Result<void> MemorySource::seek(std::uint64_t position) {
    position_ = position;
    return {};
}

FileSource::FileSource(UniqueFd fd, std::size_t buffer_bytes) : fd_(std::move(fd)), buffer_(std::max<std::size_t>(buffer_bytes, 1)) {}

Result<std::size_t> FileSource::read(std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    if (taken_ == buffered_) {
        // Large reads bypass the buffer.
        if (out.size() >= buffer_.size()) {
            ssize_t got = 0;
            do got = pread(fd_.get(), out.data(), out.size(), static_cast<off_t>(file_offset_));
            while (got < 0 && errno == EINTR);
            if (got < 0) return std::unexpected(system_error(errno));
            file_offset_ += static_cast<std::uint64_t>(got);
            position_ = file_offset_;
            return static_cast<std::size_t>(got);
        }
        ssize_t got = 0;
        do got = pread(fd_.get(), buffer_.data(), buffer_.size(), static_cast<off_t>(file_offset_));
        while (got < 0 && errno == EINTR);
        if (got < 0) return std::unexpected(system_error(errno));
        buffered_ = static_cast<std::size_t>(got);
        taken_ = 0;
        file_offset_ += buffered_;
        if (buffered_ == 0) return 0;
    }
    const std::size_t count = std::min(out.size(), buffered_ - taken_);
    std::memcpy(out.data(), buffer_.data() + taken_, count);
    taken_ += count;
    position_ += count;
    return count;
}

Result<void> FileSource::seek(std::uint64_t position) {
    buffered_ = taken_ = 0;
    position_ = file_offset_ = position;
    return {};
}

Result<std::uint64_t> FileSource::size() {
    struct stat info{};
    if (fstat(fd_.get(), &info) != 0) return std::unexpected(system_error(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

Result<std::unique_ptr<FileSource>> open_buffered_file(const std::filesystem::path& path, std::size_t buffer_bytes) {
    auto fd = open_fd(path, O_RDONLY);
    if (!fd) return std::unexpected(fd.error());
    return std::make_unique<FileSource>(std::move(*fd), buffer_bytes);
}

}  // namespace nuvra::input::image

#include "core/fd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace nuvra {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Result<void> UniqueFd::close() {
    if (fd_ < 0) return {};
    if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(system_error(errno));
    return {};
}

ErrorKind error_kind_of(int error_number) {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR: return ErrorKind::NotFound;
        case EACCES:
        case EPERM: return ErrorKind::PermissionDenied;
        case EAGAIN:
        case ETIMEDOUT: return ErrorKind::TimedOut;
        default: return ErrorKind::Io;
    }
}

Error system_error(int error_number) { return Error(error_kind_of(error_number), std::strerror(error_number)); }

Error system_error(int error_number, std::string_view what) {
    return fail_with_context(what, system_error(error_number)).error();
}

Result<UniqueFd> open_fd(const std::filesystem::path& file, int flags, mode_t mode) {
    UniqueFd fd(::open(file.c_str(), flags | O_CLOEXEC, mode));
    if (!fd) return std::unexpected(system_error(errno));
    return fd;
}

int write_all_raw(int fd, const void* bytes, std::size_t size) noexcept {
    const auto* at = static_cast<const char*>(bytes);
    bool is_socket = true;  // until the first send says otherwise
    while (size > 0) {
        ssize_t written = -1;
        if (is_socket) {
            written = ::send(fd, at, size, MSG_NOSIGNAL);
            if (written < 0 && errno == ENOTSOCK) {
                is_socket = false;
                continue;
            }
        } else {
            written = ::write(fd, at, size);
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;  // no progress on a non-empty write
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    if (const int error = write_all_raw(fd, bytes.data(), bytes.size()); error != 0)
        return std::unexpected(system_error(error));
    return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
    if (const int error = write_all_raw(fd, bytes.data(), bytes.size()); error != 0)
        return std::unexpected(system_error(error));
    return {};
}

Result<void> read_exact(int fd, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(system_error(errno));
        if (got == 0) return fail(ErrorKind::Io, std::string(kEndedEarly));
        done += static_cast<std::size_t>(got);
    }
    return {};
}

Result<std::string> read_all(int fd) {
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(system_error(errno));
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<std::string> read_file(const std::filesystem::path& file, int extra_flags) {
    auto fd = open_fd(file, O_RDONLY | extra_flags);
    if (!fd) return std::unexpected(fd.error());
    return read_all(fd->get());
}

Result<std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_bytes, int extra_flags) {
    auto fd = open_fd(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | extra_flags);
    if (!fd) return std::unexpected(fd.error());
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return std::unexpected(system_error(errno));
    if (!S_ISREG(info.st_mode)) return fail(ErrorKind::InvalidData, "not a regular file");
    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return fail(ErrorKind::InvalidData, too_large);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd->get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(system_error(errno));
        if (got == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) return fail(ErrorKind::InvalidData, too_large);
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace nuvra

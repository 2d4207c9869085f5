// File descriptors owned by scope, and the read and write loops every caller of the system's
// read/write needs (interrupted calls retried, short transfers continued). The errors they give
// carry the system's own description as their text (strerror) and a kind from errno, so that the
// caller adds only its context ("writing /x failed: " + error.text()). Any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace nuvra {

// Owns one file descriptor and closes it when destroyed. Move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release() { return std::exchange(fd_, -1); }
    // Closes the held descriptor (if any) and holds `fd` instead.
    void reset(int fd = -1);
    // Closes now and reports a failing close, which on some file systems is the first sign of
    // a lost write.
    Result<void> close();

private:
    int fd_ = -1;
};

// The kind of a failed system call's errno: NotFound (ENOENT, ENOTDIR), PermissionDenied (EACCES,
// EPERM), TimedOut (EAGAIN, ETIMEDOUT: a socket time-out), else Io.
ErrorKind error_kind_of(int error_number);
// Error(error_kind_of(n), strerror(n)).
Error system_error(int error_number);
// Error(error_kind_of(n), "<what>: <strerror(n)>").
Error system_error(int error_number, std::string_view what);

// Opens `file` with `flags` | O_CLOEXEC (and `mode` when creating).
Result<UniqueFd> open_fd(const std::filesystem::path& file, int flags, mode_t mode = 0);

// Writes all of `bytes`. On a socket it sends with MSG_NOSIGNAL, so a vanished peer is an error
// (EPIPE) and not a SIGPIPE. Returns 0 or the errno of the failure. Async-signal-safe: for
// signal handlers, which must not allocate.
int write_all_raw(int fd, const void* bytes, std::size_t size) noexcept;
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);
Result<void> write_all(int fd, std::string_view bytes);

// Reads exactly `bytes.size()` bytes; the end of the data before that is an Io error whose text is
// kEndedEarly. A socket receive time-out is TimedOut.
inline constexpr std::string_view kEndedEarly = "the data ended early";
Result<void> read_exact(int fd, std::span<std::uint8_t> bytes);

// Reads until the end of the data.
Result<std::string> read_all(int fd);

// The whole content of `file`, opened read-only with `extra_flags` (for example O_NOFOLLOW).
// For trusted files only: a FIFO at the name blocks, and nothing caps the size.
Result<std::string> read_file(const std::filesystem::path& file, int extra_flags = 0);

// The whole content of a file that anyone could have replaced with something else (state files,
// settings, files handed in by other programs): opened non-blocking, so that a FIFO or device at
// the name cannot stall the caller; refused unless it is a regular file; refused when it holds
// more than `max_bytes` (checked before reading and while reading, so a growing file cannot pass).
// Errors: InvalidData "not a regular file", InvalidData "larger than <max_bytes> bytes", else the
// system's description (NotFound for a missing file).
Result<std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_bytes, int extra_flags = 0);

}  // namespace nuvra

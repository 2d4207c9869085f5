#include "platform/single_instance/internal/wire.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/core.h>

namespace nuvra::platform::single_instance::internal {
namespace fs = std::filesystem;

namespace {
constexpr auto kGateWait = std::chrono::seconds(3);
}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

std::string errno_text(int error) { return std::strerror(error); }

Error errno_error(std::string_view what, int error) {
    const ErrorKind kind = error == ENOENT ? ErrorKind::NotFound
                           : (error == EACCES || error == EPERM) ? ErrorKind::PermissionDenied
                           : (error == EAGAIN || error == ETIMEDOUT) ? ErrorKind::TimedOut
                                                                     : ErrorKind::Io;
    return Error(kind, fmt::format("{}: {}", what, errno_text(error)));
}

fs::path lock_path(const fs::path& folder, std::string_view name) { return folder / (std::string(name) + ".lock"); }
fs::path gate_path(const fs::path& folder, std::string_view name) { return folder / (std::string(name) + ".gate"); }
fs::path socket_path(const fs::path& folder, std::string_view name) { return folder / (std::string(name) + ".sock"); }

Result<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        return fail(ErrorKind::InvalidInput, fmt::format("the socket path {} is too long", text));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

Result<UniqueFd> open_lock_file(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(errno_error(fmt::format("opening {}", file.string()), errno));
    return fd;
}

Result<UniqueFd> hold_gate(const fs::path& folder, std::string_view name) {
    auto gate = open_lock_file(gate_path(folder, name));
    if (!gate) return gate;
    const auto deadline = std::chrono::steady_clock::now() + kGateWait;
    while (::flock(gate->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::unexpected(errno_error("locking the instance gate", errno));
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(ErrorKind::TimedOut, "another start held the instance gate for too long");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return gate;
}

void put_frame_header(std::span<std::uint8_t, kFrameHeaderBytes> out, std::uint64_t tag, std::uint32_t length) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(tag >> (8 * i));
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

void read_frame_header(std::span<const std::uint8_t, kFrameHeaderBytes> in, std::uint64_t& tag,
                       std::uint32_t& length) {
    tag = 0;
    length = 0;
    for (int i = 0; i < 8; ++i) tag |= std::uint64_t(in[i]) << (8 * i);
    for (int i = 0; i < 4; ++i) length |= std::uint32_t(in[8 + i]) << (8 * i);
}

void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
    const timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<void> read_exact(int fd, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::recv(fd, bytes.data() + done, bytes.size() - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(errno_error("receiving", errno));
        if (got == 0) return fail(ErrorKind::Io, "receiving: the peer closed the connection early");
        done += static_cast<std::size_t>(got);
    }
    return {};
}

Result<void> write_exact(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return std::unexpected(errno_error("sending", errno));
        done += static_cast<std::size_t>(sent);
    }
    return {};
}

}  // namespace nuvra::platform::single_instance::internal

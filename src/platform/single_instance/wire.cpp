#include "platform/single_instance/internal/wire.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

#include <fmt/core.h>

namespace nuvra::platform::single_instance::internal {
namespace fs = std::filesystem;

namespace {
constexpr auto kGateWait = std::chrono::seconds(3);
}  // namespace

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

Result<LockFile> open_lock_file(const fs::path& file) {
    auto lock = LockFile::open(file, {.follow_links = false});
    if (!lock) return fail_with_context(fmt::format("opening {}", file.string()), lock.error());
    return lock;
}

Result<LockFile> hold_gate(const fs::path& folder, std::string_view name) {
    auto gate = open_lock_file(gate_path(folder, name));
    if (!gate) return gate;
    const auto locked = gate->lock_until(LockMode::Exclusive, std::chrono::steady_clock::now() + kGateWait);
    if (!locked) return fail_with_context("locking the instance gate", locked.error());
    if (!*locked) return fail(ErrorKind::TimedOut, "another start held the instance gate for too long");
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

Result<void> receive_exact(int fd, std::span<std::uint8_t> bytes) {
    auto received = read_exact(fd, bytes);
    if (received) return received;
    if (received.error().text() == kEndedEarly)
        return fail(ErrorKind::Io, "receiving: the peer closed the connection early");
    return fail_with_context("receiving", received.error());
}

Result<void> send_exact(int fd, std::span<const std::uint8_t> bytes) {
    auto sent = write_all(fd, bytes);
    if (sent) return sent;
    return fail_with_context("sending", sent.error());
}

}  // namespace nuvra::platform::single_instance::internal

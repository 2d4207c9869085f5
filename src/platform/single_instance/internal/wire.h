// Shared pieces of the lock, listener and sender: the gate lock, paths and the message frame.
// Private to single_instance.
#pragma once

#include <sys/un.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/fd.h"
#include "core/lock_file.h"
#include "core/result.h"

namespace nuvra::platform::single_instance::internal {

std::filesystem::path lock_path(const std::filesystem::path& folder, std::string_view name);
std::filesystem::path gate_path(const std::filesystem::path& folder, std::string_view name);
std::filesystem::path socket_path(const std::filesystem::path& folder, std::string_view name);

// The socket address of `path`; fails when the path is too long for one.
Result<sockaddr_un> socket_address(const std::filesystem::path& path);

// Opens (creating, owner-only, never through a link) a file used only for its flock.
Result<LockFile> open_lock_file(const std::filesystem::path& file);

// The gate: held for the few steps that decide who is first and who owns the socket, so that
// two starts at the same moment see one consistent answer. Waits at most a few seconds.
Result<LockFile> hold_gate(const std::filesystem::path& folder, std::string_view name);

// Frame: the tag (8 bytes) and the payload length (4 bytes), little-endian, then the payload.
inline constexpr std::size_t kFrameHeaderBytes = 12;
// The listener's one-byte answers: taken, or refused (its instance is ending; try again).
inline constexpr std::uint8_t kReceipt = 1;
inline constexpr std::uint8_t kRefused = 2;
void put_frame_header(std::span<std::uint8_t, kFrameHeaderBytes> out, std::uint64_t tag, std::uint32_t length);
void read_frame_header(std::span<const std::uint8_t, kFrameHeaderBytes> in, std::uint64_t& tag,
                       std::uint32_t& length);

// Sets send and receive time-outs on a socket.
void set_io_timeout(int fd, std::chrono::milliseconds timeout);
// Reads or writes exactly `bytes` on a connected socket; fails on end of stream, error or
// time-out ("receiving: ...", "sending: ...").
Result<void> receive_exact(int fd, std::span<std::uint8_t> bytes);
Result<void> send_exact(int fd, std::span<const std::uint8_t> bytes);

}  // namespace nuvra::platform::single_instance::internal

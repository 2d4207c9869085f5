#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include <fmt/core.h>

#include "platform/single_instance/internal/wire.h"
#include "platform/single_instance/single_instance.h"

namespace nuvra::platform::single_instance {

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(100);

// Connects to the listener, retrying while the running instance has not opened it yet.
Result<UniqueFd> connect_when_listening(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    auto address = internal::socket_address(path);
    if (!address) return std::unexpected(address.error());
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return std::unexpected(system_error(errno, "creating a socket"));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) return fd;
        const int error = errno;
        const bool not_yet = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
        if (!not_yet) return std::unexpected(system_error(error, fmt::format("connecting to {}", path.string())));
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(ErrorKind::NotFound,
                        fmt::format("no running instance took hand-overs within {} ms", patience.count()));
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace

Result<void> send_handover(const std::filesystem::path& folder, std::string_view name, const HandoverMessage& message,
                           const HandoverTimeouts& timeouts) {
    if (message.data.size() > kMaxMessageBytes)
        return fail(ErrorKind::InvalidInput, fmt::format("a hand-over of {} bytes is over the limit", message.data.size()));
    auto connection = connect_when_listening(internal::socket_path(folder, name), timeouts.find_listener);
    if (!connection) return std::unexpected(connection.error());
    internal::set_io_timeout(connection->get(), timeouts.answer);

    std::array<std::uint8_t, internal::kFrameHeaderBytes> header{};
    internal::put_frame_header(header, message.tag, static_cast<std::uint32_t>(message.data.size()));
    if (auto r = internal::send_exact(connection->get(), header); !r) return r;
    if (auto r = internal::send_exact(connection->get(), message.data); !r) return r;
    std::array<std::uint8_t, 1> receipt{};
    if (auto r = internal::receive_exact(connection->get(), receipt); !r) {
        if (r.error().kind == ErrorKind::TimedOut)
            return fail(ErrorKind::TimedOut,
                        fmt::format("the running instance did not answer within {} ms", timeouts.answer.count()));
        return r;
    }
    if (receipt[0] != internal::kReceipt) return fail(ErrorKind::InvalidData, "the running instance gave an unknown answer");
    return {};
}

}  // namespace nuvra::platform::single_instance

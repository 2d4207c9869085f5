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

// Connects to the listener; NotFound when nobody listens on the socket (yet or any more).
Result<UniqueFd> connect_to_listener(const std::filesystem::path& path) {
    auto address = internal::socket_address(path);
    if (!address) return std::unexpected(address.error());
    for (;;) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return std::unexpected(system_error(errno, "creating a socket"));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) return fd;
        const int error = errno;
        if (error == EINTR) continue;
        if (error == ENOENT || error == ECONNREFUSED || error == EAGAIN)
            return fail(ErrorKind::NotFound, "no instance receives hand-overs");
        return std::unexpected(system_error(error, fmt::format("connecting to {}", path.string())));
    }
}

// Nobody listens, the listener refused, or it went away between the message and its answer: the
// first instance is ending (it starts listening before anything else, so it is never still
// starting when a later start looks).
bool first_instance_is_ending(const Error& error) {
    return error.kind == ErrorKind::NotFound || error.kind == ErrorKind::Cancelled || error.kind == ErrorKind::Io;
}

}  // namespace

Result<void> send_handover(const std::filesystem::path& folder, std::string_view name, const HandoverMessage& message,
                           std::chrono::milliseconds answer) {
    if (message.data.size() > kMaxMessageBytes)
        return fail(ErrorKind::InvalidInput, fmt::format("a hand-over of {} bytes is over the limit", message.data.size()));
    auto connection = connect_to_listener(internal::socket_path(folder, name));
    if (!connection) return std::unexpected(connection.error());
    internal::set_io_timeout(connection->get(), answer);

    std::array<std::uint8_t, internal::kFrameHeaderBytes> header{};
    internal::put_frame_header(header, message.tag, static_cast<std::uint32_t>(message.data.size()));
    if (auto r = internal::send_exact(connection->get(), header); !r) return r;
    if (auto r = internal::send_exact(connection->get(), message.data); !r) return r;
    std::array<std::uint8_t, 1> reply{};
    if (auto r = internal::receive_exact(connection->get(), reply); !r) {
        if (r.error().kind == ErrorKind::TimedOut)
            return fail(ErrorKind::TimedOut,
                        fmt::format("the running instance did not answer within {} ms", answer.count()));
        return r;
    }
    if (reply[0] == internal::kRefused)
        return fail(ErrorKind::Cancelled, "the running instance is closing and refused the request");
    if (reply[0] != internal::kReceipt) return fail(ErrorKind::InvalidData, "the running instance gave an unknown answer");
    return {};
}

Result<std::optional<FirstInstance>> hand_over_or_claim(const std::filesystem::path& folder, std::string_view name,
                                                        const HandoverMessage& message,
                                                        HandoverListener::Handler handler,
                                                        const HandoverTimeouts& timeouts) {
    const auto deadline = std::chrono::steady_clock::now() + timeouts.patience;
    for (;;) {
        auto sent = send_handover(folder, name, message, timeouts.answer);
        if (sent) return std::optional<FirstInstance>();
        if (!first_instance_is_ending(sent.error())) return std::unexpected(sent.error());
        auto claimed = FirstInstance::claim(folder, name, handler);
        if (claimed && *claimed) return claimed;
        if (!claimed && claimed.error().kind != ErrorKind::TimedOut) return std::unexpected(claimed.error());
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(ErrorKind::NotFound, fmt::format("no running instance took the request, and none ended "
                                                         "to let this start take its place, within {} ms",
                                                         timeouts.patience.count()));
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace nuvra::platform::single_instance

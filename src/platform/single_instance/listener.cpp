#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>

#include "core/thread.h"
#include "logging/logging.h"
#include "platform/single_instance/internal/wire.h"
#include "platform/single_instance/single_instance.h"

namespace nuvra::platform::single_instance {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "nuvra::platform::single_instance";
// How long one peer may take to deliver its message; others wait behind it at most this long.
constexpr auto kPeerTimeout = std::chrono::seconds(5);

// True when a listener answers on `address`: the socket is in use, not left over.
bool someone_listens(const sockaddr_un& address) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe && ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Result<UniqueFd> bind_listening_socket(const fs::path& path) {
    auto address = internal::socket_address(path);
    if (!address) return std::unexpected(address.error());
    if (someone_listens(*address))
        return fail(ErrorKind::Unsupported, "another instance already receives hand-overs");
    ::unlink(path.c_str());  // a socket left by an instance that ended
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(system_error(errno, "creating the hand-over socket"));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::unexpected(system_error(errno, fmt::format("binding {}", path.string())));
    if (::listen(fd.get(), 16) != 0) return std::unexpected(system_error(errno, "listening"));
    return fd;
}

bool peer_is_this_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    if (peer.uid == ::geteuid()) return true;
    NUVRA_LOG_WARN_F(kLogTarget, ({{"uid", peer.uid}, {"pid", peer.pid}}),
                     "hand-over refused: the sender is another user");
    return false;
}

// Reads one framed message from a connected peer.
Result<HandoverMessage> receive_message(int connection) {
    std::array<std::uint8_t, internal::kFrameHeaderBytes> header{};
    if (auto r = internal::receive_exact(connection, header); !r) return std::unexpected(r.error());
    HandoverMessage message;
    std::uint32_t length = 0;
    internal::read_frame_header(header, message.tag, length);
    if (length > kMaxMessageBytes)
        return fail(ErrorKind::InvalidData, fmt::format("a message of {} bytes is over the limit", length));
    message.data.resize(length);
    if (auto r = internal::receive_exact(connection, message.data); !r) return std::unexpected(r.error());
    return message;
}

}  // namespace

struct HandoverListener::State {
    fs::path path;
    UniqueFd socket;
    struct stat bound {};   // identity of the socket file this listener made
    UniqueFd wake_read;     // readable once the owner asks the thread to stop
    UniqueFd wake_write;
    Handler handler;
    NamedThread thread;

    void serve_one(int connection) const;
    void run() const;
};

void HandoverListener::State::serve_one(int connection) const {
    internal::set_io_timeout(connection, kPeerTimeout);
    if (!peer_is_this_user(connection)) return;
    auto message = receive_message(connection);
    if (!message) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"e", message.error().text()}}), "hand-over dropped");
        return;
    }
    const std::uint8_t answer = handler(std::move(*message)) ? internal::kReceipt : internal::kRefused;
    (void)internal::send_exact(connection, std::span(&answer, 1));
}

void HandoverListener::State::run() const {
    std::array<pollfd, 2> watched{{{socket.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}}};
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            NUVRA_LOG_WARN_F(kLogTarget, ({{"e", std::strerror(errno)}}), "hand-over listener stopped");
            return;
        }
        if (watched[1].revents != 0) return;
        if (watched[0].revents == 0) continue;
        UniqueFd connection(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection) serve_one(connection.get());
    }
}

HandoverListener::HandoverListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<HandoverListener>> HandoverListener::start(const fs::path& folder, std::string_view name,
                                                                  Handler handler) {
    auto gate = internal::hold_gate(folder, name);
    if (!gate) return std::unexpected(gate.error());
    return start_holding_gate(folder, name, std::move(handler));
}

Result<std::unique_ptr<HandoverListener>> HandoverListener::start_holding_gate(const fs::path& folder,
                                                                               std::string_view name, Handler handler) {
    auto state = std::make_unique<State>();
    state->path = internal::socket_path(folder, name);
    state->handler = std::move(handler);
    auto socket = bind_listening_socket(state->path);
    if (!socket) return std::unexpected(socket.error());
    state->socket = std::move(*socket);
    ::lstat(state->path.c_str(), &state->bound);
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        const Error error = system_error(errno, "creating a pipe");
        ::unlink(state->path.c_str());
        return std::unexpected(error);
    }
    state->wake_read = UniqueFd(pipe_ends[0]);
    state->wake_write = UniqueFd(pipe_ends[1]);
    const State* running = state.get();
    auto thread = NamedThread::start("handover-listen", [running] { running->run(); });
    if (!thread) {
        ::unlink(state->path.c_str());
        return fail(ErrorKind::Io, fmt::format("starting the hand-over thread failed: {}", thread.error().text()));
    }
    state->thread = std::move(*thread);
    return std::unique_ptr<HandoverListener>(new HandoverListener(std::move(state)));
}

HandoverListener::~HandoverListener() {
    const char stop = 1;
    (void)!::write(state_->wake_write.get(), &stop, 1);
    state_->thread.join();
    // Remove the socket only while it is still the file this listener bound.
    struct stat now {};
    if (::lstat(state_->path.c_str(), &now) == 0 && now.st_ino == state_->bound.st_ino &&
        now.st_dev == state_->bound.st_dev)
        ::unlink(state_->path.c_str());
}

}  // namespace nuvra::platform::single_instance

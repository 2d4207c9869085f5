// One instance per user session, and the hand-over of a later start's request to it.
// The instance lock is a lock file held with flock: it exists while any instance runs, like a
// named mutex whose handle every instance keeps. The hand-over is one tagged message over a
// Unix-domain socket that the instance with a window listens on; the listener accepts only peers
// of the same user, caps the message size and never waits long for a peer.
// Both live in a private folder (0700) under $XDG_RUNTIME_DIR, else /tmp/nuvra-<uid>.
// Depends on core and logging. Each object has one owner thread; the listener runs its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/lock_file.h"
#include "core/result.h"

namespace nuvra::platform::single_instance {

// The name of the program's lock and socket inside the private folder.
inline constexpr std::string_view kInstanceName = "com.nuvra.app.single-instance";
// The largest message a listener accepts, in bytes.
inline constexpr std::size_t kMaxMessageBytes = 4u << 20;

// "$XDG_RUNTIME_DIR/nuvra" when that variable names an existing folder, else "/tmp/nuvra-<uid>";
// created with mode 0700 when missing. Fails when the folder is a link, belongs to another user
// or is open to others.
Result<std::filesystem::path> private_runtime_folder();

// This process's hold on the one-instance-per-session lock (the stand-in for a named mutex that
// every instance keeps a handle to). Held until the object is destroyed (in practice: until the
// process ends). Not to be confused with appdata's per-process instance-id locks.
class SingleInstanceLock {
public:
    // Takes the lock `<folder>/<name>.lock`. `already_existed` tells whether another process
    // held it at that moment.
    static Result<SingleInstanceLock> acquire(const std::filesystem::path& folder, std::string_view name);

    bool already_existed() const { return already_existed_; }

private:
    SingleInstanceLock(LockFile file, bool already_existed)
        : file_(std::move(file)), already_existed_(already_existed) {}
    LockFile file_;
    bool already_existed_ = false;
};

// One hand-over: a 64-bit tag and the payload bytes (the program's launch request).
struct HandoverMessage {
    std::uint64_t tag = 0;
    std::vector<std::uint8_t> data;
};

// Receives hand-overs on `<folder>/<name>.sock` on its own thread "handover-listen".
class HandoverListener {
public:
    // Called on the listener thread once per message, after the sender's user was checked;
    // should only queue the message (the sender waits for it to return).
    using Handler = std::function<void(HandoverMessage)>;

    // Binds the socket (replacing one that nobody answers on any more) and starts the thread.
    // Fails when another live listener owns the socket or the thread cannot start.
    static Result<std::unique_ptr<HandoverListener>> start(const std::filesystem::path& folder,
                                                          std::string_view name, Handler handler);
    // Stops the thread and removes the socket if it is still this listener's.
    ~HandoverListener();
    HandoverListener(const HandoverListener&) = delete;
    HandoverListener& operator=(const HandoverListener&) = delete;

private:
    struct State;  // socket, wake-up pipe and thread; defined in listener.cpp
    explicit HandoverListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct HandoverTimeouts {
    // How long to keep trying while the running instance has no listener yet (still starting).
    std::chrono::milliseconds find_listener{5000};
    // How long the running instance may take to take the message.
    std::chrono::milliseconds answer{5000};
};

// Sends one message to the listener of `<folder>/<name>.sock` and waits for its receipt.
// Errors: NotFound when no listener appeared in time, TimedOut when it did not answer, Io.
Result<void> send_handover(const std::filesystem::path& folder, std::string_view name,
                           const HandoverMessage& message, const HandoverTimeouts& timeouts = {});

}  // namespace nuvra::platform::single_instance

// One instance per user session, and the hand-over of a later start's request to it.
// The first instance holds a lock file with flock and listens on a Unix-domain socket; it takes
// both together at start and gives both up together at its end, so that a later start either
// hands its request over or becomes the first instance itself, never loses it. The hand-over is
// one tagged message; the listener accepts only peers of the same user, caps the message size,
// never waits long for a peer, and answers with a receipt or a refusal.
// Both live in a private folder (0700) under $XDG_RUNTIME_DIR, else /tmp/nuvra-<uid>.
// Depends on core and logging. Each object has one owner thread; the listener runs its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// One hand-over: a 64-bit tag and the payload bytes (the program's launch request).
struct HandoverMessage {
    std::uint64_t tag = 0;
    std::vector<std::uint8_t> data;
};

// Receives hand-overs on `<folder>/<name>.sock` on its own thread "handover-listen".
class HandoverListener {
public:
    // Called on the listener thread once per message, after the sender's user was checked; should
    // only queue the message (the sender waits for it to return). True when the message was
    // taken; a message that is not taken is refused, and its sender tries again.
    using Handler = std::function<bool(HandoverMessage)>;

    // Binds the socket (replacing one that nobody answers on any more) and starts the thread.
    // Fails when another live listener owns the socket or the thread cannot start.
    static Result<std::unique_ptr<HandoverListener>> start(const std::filesystem::path& folder,
                                                          std::string_view name, Handler handler);
    // Stops the thread and removes the socket if it is still this listener's.
    ~HandoverListener();
    HandoverListener(const HandoverListener&) = delete;
    HandoverListener& operator=(const HandoverListener&) = delete;

private:
    friend class FirstInstance;
    // `start` for a caller that holds the gate already.
    static Result<std::unique_ptr<HandoverListener>> start_holding_gate(const std::filesystem::path& folder,
                                                                       std::string_view name, Handler handler);
    struct State;  // socket, wake-up pipe and thread; defined in listener.cpp
    explicit HandoverListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The first instance of the session (the stand-in for the holder of a named mutex with a window
// to hand requests to): it holds `<folder>/<name>.lock` exclusively and receives hand-overs. Both
// begin together under the gate, before any slow start-up work, so that a later start never finds
// a first instance that is not listening yet. Move-only; one owner thread.
class FirstInstance {
public:
    // Under the gate: when no process holds the lock, takes it and starts receiving hand-overs
    // with `handler`; nullopt when another process holds it (another instance is first). Errors:
    // the gate, the lock file or the listener failed; a gate held too long is TimedOut.
    static Result<std::optional<FirstInstance>> claim(const std::filesystem::path& folder, std::string_view name,
                                                      HandoverListener::Handler handler);

    FirstInstance(FirstInstance&&) noexcept = default;
    FirstInstance& operator=(FirstInstance&& other) noexcept;  // stops this one first
    ~FirstInstance() { stop(); }

    // Stops receiving hand-overs, then gives up the lock, so that a start from then on becomes the
    // first instance itself. Later calls do nothing.
    void stop();

private:
    FirstInstance(LockFile lock, std::unique_ptr<HandoverListener> listener)
        : lock_(std::move(lock)), listener_(std::move(listener)) {}
    std::optional<LockFile> lock_;                // released after the listener
    std::unique_ptr<HandoverListener> listener_;  // destroyed first
};

// Passes hand-overs on to whoever handles them once that exists: messages that arrive before
// `attach` wait here (the window does not exist yet while the program starts) and are delivered,
// in order, by `attach`; after `close` (the window is gone) messages are refused, so that their
// senders try again and find the next first instance. Any thread.
class HandoverRelay {
public:
    using Deliver = std::function<bool(HandoverMessage)>;

    // The listener's handler: keeps, delivers or refuses the message.
    bool take(HandoverMessage message);
    HandoverListener::Handler handler();
    // From now on messages go to `deliver`, the kept ones first. False when one of them was not
    // delivered (it is dropped).
    bool attach(Deliver deliver);
    // Refuses every later message; messages still kept are dropped. Returns how many were kept.
    std::size_t close();

private:
    std::mutex mutex_;                        // leaf lock, guards the fields below
    std::vector<HandoverMessage> waiting_;
    Deliver deliver_;
    bool is_closed_ = false;
};

struct HandoverTimeouts {
    // How long to keep trying while the first instance cannot take the message (it is ending:
    // its listener is gone, or it refuses) and has not yet let another start take its place.
    std::chrono::milliseconds patience{10'000};
    // How long the first instance may take to answer one message.
    std::chrono::milliseconds answer{5000};
};

// Sends one message to the listener of `<folder>/<name>.sock` and waits for its answer, once.
// Errors: NotFound when nobody listens, Cancelled when the listener refused the message (its
// instance is ending), TimedOut when it did not answer within `answer`, Io.
Result<void> send_handover(const std::filesystem::path& folder, std::string_view name,
                           const HandoverMessage& message, std::chrono::milliseconds answer);

// A later start's way to the first instance: sends `message`; while nobody takes it (the first
// instance is ending), claims the first instance's place with `handler` instead, trying again
// every 100 ms for `patience`. nullopt: the message was delivered; a FirstInstance: this start
// is now the first instance and keeps its request. Errors: NotFound when neither happened in
// time, TimedOut when the first instance did not answer, Io.
Result<std::optional<FirstInstance>> hand_over_or_claim(const std::filesystem::path& folder, std::string_view name,
                                                        const HandoverMessage& message,
                                                        HandoverListener::Handler handler,
                                                        const HandoverTimeouts& timeouts = {});

}  // namespace nuvra::platform::single_instance

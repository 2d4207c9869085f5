// Named threads. The system keeps only the first 15 bytes of a thread's name (what `top -H` and
// debuggers show); the full name stays with the thread in `current_thread_name`. A thread that
// cannot start is an error for the caller to report, never the end of the program. Every thread
// started here has its own alternate signal stack, so that a fault handler still runs after the
// thread overflowed its stack.
//
//   auto worker = NamedThread::start("video-decoder", [state](std::stop_token stop) { ... });
//   if (!worker) return fail(std::string("video worker could not start: ") + worker.error().text());
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.h"

namespace nuvra {

// The stack a thread gets when its design asks for "the default stack size".
inline constexpr std::size_t kDefaultStackBytes = 2u << 20;

struct ThreadOptions {
    std::size_t stack_bytes = 0;  // 0: the system's default stack size
};

// A started thread, like std::jthread: destroying it (or assigning over it) asks it to stop
// through its stop token and joins it. Move-only; owned by one thread at a time.
class NamedThread {
public:
    using Body = std::move_only_function<void(std::stop_token)>;

    // Starts `body` on a new thread named `name` (empty: unnamed, the system shows the
    // starting thread's name). The error's text is the system's reason ("Resource temporarily
    // unavailable").
    static Result<NamedThread> start(std::string name, Body body, ThreadOptions options = {});
    // The same for a body that takes no stop token.
    static Result<NamedThread> start(std::string name, std::move_only_function<void()> body,
                                     ThreadOptions options = {});

    NamedThread() = default;
    NamedThread(NamedThread&& other) noexcept;
    NamedThread& operator=(NamedThread&& other) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;
    ~NamedThread();

    bool joinable() const { return is_joinable_; }
    void join();
    // Lets the thread run on alone; its stop token stays valid.
    void detach();
    // Asks the thread to stop; true when this call was the first to ask.
    bool request_stop() { return stop_.request_stop(); }
    std::stop_token get_stop_token() const { return stop_.get_token(); }

private:
    pthread_t thread_{};
    bool is_joinable_ = false;
    std::stop_source stop_{std::nostopstate};
};

// The size of the alternate signal stack each thread gets: room for a fault handler that walks
// the stack and reads the loaded modules.
inline constexpr std::size_t kSignalStackBytes = 64u << 10;

// Gives the calling thread an alternate signal stack of at least kSignalStackBytes unless it has
// one already (one that someone else installed is left alone); the stack installed here is
// released when the thread ends. NamedThread calls it for every thread it starts; the main thread
// and threads started by other means call it themselves. Never fails: without memory for it the
// thread runs on without one.
void ensure_signal_stack_for_this_thread();

// Names the calling thread: the system gets the first 15 bytes, `current_thread_name` the whole
// name. For threads not started by NamedThread (the main thread, a forked process).
void set_current_thread_name(std::string_view name);
// The calling thread's full name as set through this header; empty when it was never set.
const std::string& current_thread_name();

}  // namespace nuvra

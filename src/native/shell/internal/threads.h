// Named threads with a chosen stack size (std::thread cannot set one). Any thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.h"

namespace nuvra::native::shell::internal {

// A started thread; joined by `join` (or detached when `detach` was called). Move-only.
class ThreadHandle {
public:
    ThreadHandle() = default;
    ThreadHandle(ThreadHandle&& other) noexcept : thread_(other.thread_), joinable_(std::exchange(other.joinable_, false)) {}
    ThreadHandle& operator=(ThreadHandle&& other) noexcept;
    ~ThreadHandle();  // joins a thread that is still joinable
    bool joinable() const { return joinable_; }
    void join();
    void detach();

private:
    friend Result<ThreadHandle> start_thread(std::string name, std::size_t stack_bytes, std::function<void()> body);
    pthread_t thread_{};
    bool joinable_ = false;
};

// Starts `body` on a thread named `name` (Linux keeps 15 bytes) with `stack_bytes` of stack.
// The error carries the system's reason.
Result<ThreadHandle> start_thread(std::string name, std::size_t stack_bytes, std::function<void()> body);

inline constexpr std::size_t kDefaultStackBytes = 2u << 20;

}  // namespace nuvra::native::shell::internal

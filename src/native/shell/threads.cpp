#include <cstring>
#include <memory>
#include <utility>

#include "native/shell/internal/threads.h"

namespace nuvra::native::shell::internal {
namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* run(void* argument) {
    std::unique_ptr<Start> start(static_cast<Start*>(argument));
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

}  // namespace

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
    if (this != &other) {
        if (joinable_) join();
        thread_ = other.thread_;
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

ThreadHandle::~ThreadHandle() {
    if (joinable_) join();
}

void ThreadHandle::join() {
    if (!std::exchange(joinable_, false)) return;
    pthread_join(thread_, nullptr);
}

void ThreadHandle::detach() {
    if (!std::exchange(joinable_, false)) return;
    pthread_detach(thread_);
}

Result<ThreadHandle> start_thread(std::string name, std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
    ThreadHandle handle;
    const int error = pthread_create(&handle.thread_, &attributes, run, start.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) return fail(ErrorKind::Io, std::strerror(error));
    start.release();  // the thread owns it now
    handle.joinable_ = true;
    return handle;
}

}  // namespace nuvra::native::shell::internal

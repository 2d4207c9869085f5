#include "core/thread.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace nuvra {
namespace {

thread_local std::string t_thread_name;

// The alternate signal stack this thread installed: removed and freed when the thread ends.
class SignalStack {
public:
    SignalStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // not ours to replace
        const long system_minimum = sysconf(_SC_SIGSTKSZ);
        size_ = std::max<std::size_t>(kSignalStackBytes, system_minimum > 0 ? static_cast<std::size_t>(system_minimum) : 0);
        void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) return;
        const stack_t stack{.ss_sp = memory, .ss_flags = 0, .ss_size = size_};
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, size_);
            return;
        }
        memory_ = memory;
    }
    ~SignalStack() {
        if (!memory_) return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != memory_) return;  // replaced since
        const stack_t off{.ss_sp = nullptr, .ss_flags = SS_DISABLE, .ss_size = 0};
        if (sigaltstack(&off, nullptr) == 0) munmap(memory_, size_);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    void* memory_ = nullptr;
    std::size_t size_ = 0;
};

struct Start {
    std::string name;
    NamedThread::Body body;
    std::stop_token stop;
};

void* run(void* argument) {
    ensure_signal_stack_for_this_thread();
    const std::unique_ptr<Start> start(static_cast<Start*>(argument));
    if (!start->name.empty()) set_current_thread_name(start->name);
    start->body(std::move(start->stop));
    return nullptr;
}

}  // namespace

void ensure_signal_stack_for_this_thread() {
    thread_local const SignalStack stack;  // made on the first call, released at the thread's end
}

void set_current_thread_name(std::string_view name) {
    t_thread_name = std::string(name);
    // Linux refuses names past 15 bytes (ERANGE) instead of cutting them.
    const std::string kept(name.substr(0, 15));
    pthread_setname_np(pthread_self(), kept.c_str());
}

const std::string& current_thread_name() { return t_thread_name; }

Result<NamedThread> NamedThread::start(std::string name, Body body, ThreadOptions options) {
    NamedThread thread;
    thread.stop_ = std::stop_source();
    auto start = std::make_unique<Start>(Start{std::move(name), std::move(body), thread.stop_.get_token()});
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = options.stack_bytes ? pthread_attr_setstacksize(&attributes, options.stack_bytes) : 0;
    if (error == 0) error = pthread_create(&thread.thread_, &attributes, run, start.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) return fail(ErrorKind::Io, std::strerror(error));
    start.release();  // the thread owns it now
    thread.is_joinable_ = true;
    return thread;
}

Result<NamedThread> NamedThread::start(std::string name, std::move_only_function<void()> body,
                                       ThreadOptions options) {
    return start(std::move(name), Body([body = std::move(body)](std::stop_token) mutable { body(); }), options);
}

NamedThread::NamedThread(NamedThread&& other) noexcept
    : thread_(other.thread_), is_joinable_(std::exchange(other.is_joinable_, false)),
      stop_(std::exchange(other.stop_, std::stop_source(std::nostopstate))) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        if (is_joinable_) {
            request_stop();
            join();
        }
        thread_ = other.thread_;
        is_joinable_ = std::exchange(other.is_joinable_, false);
        stop_ = std::exchange(other.stop_, std::stop_source(std::nostopstate));
    }
    return *this;
}

NamedThread::~NamedThread() {
    if (!is_joinable_) return;
    request_stop();
    join();
}

void NamedThread::join() {
    if (!std::exchange(is_joinable_, false)) return;
    pthread_join(thread_, nullptr);
}

void NamedThread::detach() {
    if (!std::exchange(is_joinable_, false)) return;
    pthread_detach(thread_);
}

}  // namespace nuvra

#include "core/thread.h"

#include <cstring>
#include <utility>

namespace nuvra {
namespace {

thread_local std::string t_thread_name;

struct Start {
    std::string name;
    NamedThread::Body body;
    std::stop_token stop;
};

void* run(void* argument) {
    const std::unique_ptr<Start> start(static_cast<Start*>(argument));
    if (!start->name.empty()) set_current_thread_name(start->name);
    start->body(std::move(start->stop));
    return nullptr;
}

}  // namespace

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

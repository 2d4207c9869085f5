// A start-up prefetch: a named thread that computes one value while the rest of the program
// starts, and hands it to whoever takes it later (waiting for the thread while it still runs).
// When the thread cannot start, or its body ends by throwing, the taker gets nothing and builds
// the value itself. Start on any thread; take on one thread (the taker); the destructor joins.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"
#include "core/thread.h"

namespace nuvra {

template <class T>
class Prefetch {
public:
    // Starts `body` on a thread named `name`. The error is the system's reason when the thread
    // cannot start (the caller logs it and builds the value itself later).
    template <class Body>
    static Result<std::shared_ptr<Prefetch>> start(std::string name, Body body) {
        std::shared_ptr<Prefetch> prefetch(new Prefetch());
        std::promise<T> promise;
        prefetch->result_ = promise.get_future();
        auto thread = NamedThread::start(std::move(name), [promise = std::move(promise), body = std::move(body)]() mutable {
            try {
                promise.set_value(body());
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        });
        if (!thread) return std::unexpected(thread.error());
        prefetch->thread_ = std::move(*thread);
        return prefetch;
    }

    // The value, waiting for the thread while it runs; none when the body threw (its text in
    // `failure`, when given) or when it was taken before.
    std::optional<T> take(std::string* failure = nullptr) {
        std::optional<T> value;
        if (result_.valid()) {
            try {
                value.emplace(result_.get());
            } catch (const std::exception& e) {
                if (failure) *failure = e.what();
            } catch (...) {
                if (failure) *failure = "unknown failure";
            }
        }
        if (thread_.joinable()) thread_.join();
        return value;
    }

    ~Prefetch() {
        if (thread_.joinable()) thread_.join();
    }

private:
    Prefetch() = default;
    NamedThread thread_;
    std::future<T> result_;
};

}  // namespace nuvra

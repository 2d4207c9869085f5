// src/gpu/error_scope.h: labelled builds of GPU objects under error scopes. A build (one stage,
// one feature) runs inside a validation scope and an out-of-memory scope; pieces that it hands to
// worker threads run under the same shared ErrorCapture, so the first error of each kind is
// caught whichever thread raised it. Running out of GPU memory is an ordinary, reportable
// BuildError; a validation error is a program fault, reported the same way with its own text.
// Any thread; the current capture is per thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/assert.h"
#include "core/result.h"
#include "gpu/device.h"

namespace nuvra::gpu {

// The first out-of-memory and the first validation error of one build, from any of its threads.
class ErrorCapture {
public:
    struct Caught {
        std::optional<GpuError> out_of_memory;
        std::optional<GpuError> validation;
    };
    // Keeps each error only if its slot is still empty: the first one wins.
    void merge(std::optional<GpuError> out_of_memory, std::optional<GpuError> validation);
    // Takes both slots out, leaving them empty.
    Caught take();

private:
    std::mutex mutex_;  // leaf lock, guards slots_
    Caught slots_;
};

// The calling thread's current capture; empty outside builds.
std::shared_ptr<ErrorCapture> current_error_capture();

// Installs a capture as the calling thread's current one for its lifetime and restores the
// previous one afterwards (a build inside a build keeps its errors to itself).
class CaptureInstall {
public:
    explicit CaptureInstall(std::shared_ptr<ErrorCapture> capture);
    ~CaptureInstall();
    CaptureInstall(const CaptureInstall&) = delete;
    CaptureInstall& operator=(const CaptureInstall&) = delete;

private:
    std::shared_ptr<ErrorCapture> previous_;
};

// Pushes a validation and then an out-of-memory scope on the calling thread with `capture`
// installed; on destruction pops both (out of memory first), restores the previous capture and
// merges what the scopes caught into `capture`.
class ScopedCapture {
public:
    ScopedCapture(Device& device, std::shared_ptr<ErrorCapture> capture);
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

private:
    Device& device_;
    std::shared_ptr<ErrorCapture> capture_;
    CaptureInstall install_;
};

// A build that failed on the GPU side.
struct BuildError {
    enum class Kind : std::uint8_t { OutOfMemory, Validation };
    Kind kind = Kind::OutOfMemory;
    std::string label;
    GpuError error;
    // "GPU out of memory while building {label}: {error}", or for validation
    // "Vulkan validation error while building {label}: {error}".
    std::string text() const;
    Error to_error() const;
};

// Decides a finished build from its capture: out of memory wins over validation; none: fine.
// A validation error is logged at error level here, as it is a program fault.
std::optional<BuildError> decide_build(std::string_view label, ErrorCapture& capture);

// Runs `piece` under `capture` (see ScopedCapture); without a capture it just runs. Returns the
// piece's result untouched: the build that owns the capture decides about errors.
template <class Piece>
auto run_in_error_scope(Device& device, const std::shared_ptr<ErrorCapture>& capture, Piece&& piece)
    -> std::invoke_result_t<Piece&> {
    if (!capture) return piece();
    ScopedCapture scope(device, capture);
    return piece();
}

// Runs `build` under a fresh capture and returns its result, or the BuildError its scopes caught
// (the result is then dropped). Pieces handed to workers inherit the capture (parallel_build.h).
template <class Build>
auto build_in_error_scope(Device& device, std::string_view label, Build&& build)
    -> std::expected<std::invoke_result_t<Build&>, BuildError> {
    using R = std::invoke_result_t<Build&>;
    auto capture = std::make_shared<ErrorCapture>();
    if constexpr (std::is_void_v<R>) {
        run_in_error_scope(device, capture, build);
        if (auto failure = decide_build(label, *capture)) return std::unexpected(std::move(*failure));
        return {};
    } else {
        R result = run_in_error_scope(device, capture, build);
        if (auto failure = decide_build(label, *capture)) return std::unexpected(std::move(*failure));
        return result;
    }
}

// The lock-guarded input of one build job, taken exactly once by whichever thread runs the job.
template <class T>
class JobSlot {
public:
    explicit JobSlot(T value) : value_(std::move(value)) {}
    // A second take is a broken assertion with `fault` as its text.
    T take(std::string_view fault = "pipeline build taken twice") {
        std::lock_guard lock(mutex_);
        NUVRA_ASSERT(value_.has_value(), fault);
        T value = std::move(*value_);
        value_.reset();
        return value;
    }

private:
    std::mutex mutex_;  // leaf lock, guards value_
    std::optional<T> value_;
};

}  // namespace nuvra::gpu

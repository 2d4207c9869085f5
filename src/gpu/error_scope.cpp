#include "gpu/error_scope.h"

#include <fmt/core.h>

#include "logging/logging.h"

namespace nuvra::gpu {
namespace {

constexpr const char* kLogTarget = "nuvra::gpu::error_scope";

// The build whose errors this thread's GPU calls belong to; per thread, never shared.
thread_local std::shared_ptr<ErrorCapture> t_current_capture;

}  // namespace

void ErrorCapture::merge(std::optional<GpuError> out_of_memory, std::optional<GpuError> validation) {
    std::lock_guard lock(mutex_);
    if (out_of_memory && !slots_.out_of_memory) slots_.out_of_memory = std::move(out_of_memory);
    if (validation && !slots_.validation) slots_.validation = std::move(validation);
}

ErrorCapture::Caught ErrorCapture::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(slots_, Caught{});
}

std::shared_ptr<ErrorCapture> current_error_capture() { return t_current_capture; }

CaptureInstall::CaptureInstall(std::shared_ptr<ErrorCapture> capture)
    : previous_(std::exchange(t_current_capture, std::move(capture))) {}

CaptureInstall::~CaptureInstall() { t_current_capture = std::move(previous_); }

ScopedCapture::ScopedCapture(Device& device, std::shared_ptr<ErrorCapture> capture)
    : device_(device), capture_(capture), install_(std::move(capture)) {
    device_.push_error_scope(ErrorFilter::Validation);
    device_.push_error_scope(ErrorFilter::OutOfMemory);
}

ScopedCapture::~ScopedCapture() {
    auto out_of_memory = device_.pop_error_scope();
    auto validation = device_.pop_error_scope();
    capture_->merge(std::move(out_of_memory), std::move(validation));
}

std::string BuildError::text() const {
    if (kind == Kind::OutOfMemory)
        return fmt::format("GPU out of memory while building {}: {}", label, describe_gpu_error(error));
    return fmt::format("Vulkan validation error while building {}: {}", label, describe_gpu_error(error));
}

Error BuildError::to_error() const {
    return Error(kind == Kind::OutOfMemory ? ErrorKind::Other : ErrorKind::InvalidInput, text());
}

std::optional<BuildError> decide_build(std::string_view label, ErrorCapture& capture) {
    ErrorCapture::Caught caught = capture.take();
    if (caught.out_of_memory)  // a validation error caught with it goes unreported
        return BuildError{BuildError::Kind::OutOfMemory, std::string(label), std::move(*caught.out_of_memory)};
    if (!caught.validation) return std::nullopt;
    BuildError failure{BuildError::Kind::Validation, std::string(label), std::move(*caught.validation)};
    NUVRA_LOG_ERROR(kLogTarget, "{}", failure.text());
    return failure;
}

}  // namespace nuvra::gpu

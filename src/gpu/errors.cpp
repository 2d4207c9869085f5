// GPU errors: texts, the per-thread error scopes and where uncaught errors go.
#include <fmt/core.h>

#include "gpu/internal/vk.h"
#include "logging/logging.h"

namespace nuvra::gpu {
namespace {

struct OpenScope {
    const detail::DeviceImpl* device;
    ErrorFilter filter;
    std::optional<GpuError> error;  // the first one caught
};

// Scopes belong to the thread that pushed them, as errors are raised on the calling thread.
thread_local std::vector<OpenScope> t_scopes;

bool matches(ErrorFilter filter, GpuErrorKind kind) {
    switch (filter) {
        case ErrorFilter::Validation: return kind == GpuErrorKind::Validation;
        case ErrorFilter::OutOfMemory: return kind == GpuErrorKind::OutOfMemory;
        case ErrorFilter::Internal: return kind == GpuErrorKind::Internal;
    }
    return false;
}

}  // namespace

std::string describe_gpu_error(const GpuError& error) {
    if (error.kind != GpuErrorKind::OutOfMemory) return error.description;
    constexpr std::size_t kMaxSources = 8;
    std::string text = "Out of Memory";
    for (std::size_t i = 0; i < error.sources.size() && i < kMaxSources; ++i) text += ": " + error.sources[i];
    if (error.sources.size() > kMaxSources) text += ": ...";
    return text;
}

void Device::push_error_scope(ErrorFilter filter) { t_scopes.push_back({impl_.get(), filter, std::nullopt}); }

std::optional<GpuError> Device::pop_error_scope() {
    if (t_scopes.empty() || t_scopes.back().device != impl_.get()) {
        GpuError error = detail::validation_error("device", impl_->label, "no error scope is open on this thread");
        impl_->raise(error);
        return error;
    }
    std::optional<GpuError> caught = std::move(t_scopes.back().error);
    t_scopes.pop_back();
    return caught;
}

void Device::set_uncaptured_error_handler(std::function<void(const GpuError&)> handler) {
    std::lock_guard lock(impl_->handler_mutex);
    impl_->uncaptured_handler = std::move(handler);
}

namespace detail {

// Validation-layer messages arrive on the thread that made the offending call, without knowing
// the device: they go to that thread's innermost validation scope, else to the log.
void raise_layer_validation_message(std::string message) {
    for (auto it = t_scopes.rbegin(); it != t_scopes.rend(); ++it) {
        if (it->filter != ErrorFilter::Validation) continue;
        if (!it->error) it->error = GpuError{GpuErrorKind::Validation, std::move(message), {}};
        return;
    }
    NUVRA_LOG_ERROR(kLogTarget, "Vulkan validation: {}", message);
}

void DeviceImpl::raise(GpuError error) {
    for (auto it = t_scopes.rbegin(); it != t_scopes.rend(); ++it) {
        if (it->device != this || !matches(it->filter, error.kind)) continue;
        if (!it->error) it->error = std::move(error);
        return;
    }
    std::function<void(const GpuError&)> handler;
    {
        std::lock_guard lock(handler_mutex);
        handler = uncaptured_handler;
    }
    if (handler) {
        handler(error);
    } else {
        NUVRA_LOG_ERROR(kLogTarget, "uncaptured GPU error on {}: {}", label, describe_gpu_error(error));
    }
}

GpuError DeviceImpl::fail_vk(VkResult result, std::string_view what) {
    GpuError error;
    const std::string text = fmt::format("{} failed (VkResult {})", what, static_cast<int>(result));
    if (result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY ||
        result == VK_ERROR_OUT_OF_POOL_MEMORY || result == VK_ERROR_FRAGMENTED_POOL) {
        error.kind = GpuErrorKind::OutOfMemory;
        error.sources = {text, result == VK_ERROR_OUT_OF_HOST_MEMORY ? "host memory exhausted" : "device memory exhausted"};
    } else {
        error.kind = GpuErrorKind::Internal;
        error.description = text;
        if (result == VK_ERROR_DEVICE_LOST) mark_lost(text);
    }
    raise(error);
    return error;
}

void DeviceImpl::mark_lost(std::string_view reason) {
    if (is_lost.exchange(true)) return;
    NUVRA_LOG_ERROR(kLogTarget, "device {} lost: {}", label, reason);
    std::function<void(std::string_view)> handler;
    {
        std::lock_guard lock(handler_mutex);
        handler = lost_handler;
    }
    if (handler) handler(reason);
}

std::string label_or_location(std::string_view label, const std::source_location& where) {
    if (!label.empty()) return std::string(label);
    std::string_view file = where.file_name();
    if (const auto slash = file.rfind("src/"); slash != std::string_view::npos) file.remove_prefix(slash + 4);
    return fmt::format("{}:{}", file, where.line());
}

GpuError validation_error(std::string_view object, std::string_view label, std::string_view rule) {
    return GpuError{GpuErrorKind::Validation, fmt::format("{} \"{}\": {}", object, label, rule), {}};
}

Error to_error(const GpuError& error) {
    return Error(error.kind == GpuErrorKind::Validation ? ErrorKind::InvalidInput : ErrorKind::Other,
                 describe_gpu_error(error));
}

std::unexpected<Error> reject(DeviceImpl& device, GpuError error) {
    Error result = to_error(error);
    device.raise(std::move(error));
    return std::unexpected(std::move(result));
}

std::unexpected<Error> reject_vk(DeviceImpl& device, VkResult result, std::string_view what) {
    return std::unexpected(to_error(device.fail_vk(result, what)));
}

std::unexpected<Error> reject_invalid(DeviceImpl& device, std::string_view object, std::string_view label,
                                      std::string_view rule) {
    return reject(device, validation_error(object, label, rule));
}

}  // namespace detail
}  // namespace nuvra::gpu

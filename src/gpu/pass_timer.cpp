#include "gpu/pass_timer.h"

namespace nuvra::gpu {

Result<GpuPassTimer> GpuPassTimer::create(Device& device, std::uint32_t capacity) {
    if (!device.features().timestamp_queries) return fail(ErrorKind::Unsupported, "the device has no timestamp queries");
    if (capacity == 0) return fail(ErrorKind::InvalidInput, "a pass timer needs room for at least one pass");
    auto queries = device.create_query_set({.label = "gpu-pass-timestamps", .type = QueryType::Timestamp,
                                            .count = 2 * capacity});
    if (!queries) return std::unexpected(queries.error());
    GpuPassTimer timer;
    timer.queries_ = std::move(*queries);
    timer.capacity_ = capacity;
    timer.names_.reserve(capacity);
    return timer;
}

std::optional<PassTimestampWrites> GpuPassTimer::time_pass(std::string_view name) {
    if (!is_on() || names_.size() >= capacity_) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    return PassTimestampWrites{.query_set = &queries_, .beginning_index = 2 * n, .end_index = 2 * n + 1};
}

void GpuPassTimer::resolve(CommandEncoder& encoder, const Buffer& destination) const {
    if (!is_on() || names_.empty()) return;
    encoder.resolve_query_set(queries_, 0, 2 * static_cast<std::uint32_t>(names_.size()), destination, 0);
}

}  // namespace nuvra::gpu

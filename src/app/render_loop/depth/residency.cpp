#include "app/render_loop/depth/residency.h"

#include <algorithm>

#include "depth/attempt_store.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::depth {
namespace {

namespace cat = nuvra::depth::catalogue;

constexpr const char* kLogTarget = "nuvra::app::render_loop::depth";
constexpr const char* kResidencyTarget = "nuvra::app::render_loop::depth::residency";

struct MeasuredNeed {
    std::string_view id;
    std::uint32_t size;
    std::uint64_t mib;
};
constexpr MeasuredNeed kMeasured[] = {
    {"da-v2-small-fp16", 252, 111},        {"da-v2-small-fp16", 518, 201},        {"da-v2-base-fp16", 518, 456},
    {"da-v2-base-q4f16", 252, 137},        {"da-v3-mono-large", 252, 918},        {"da-v3-mono-large", 518, 1115},
    {"da-v3-mono-large-q4f16", 252, 448},  {"da-v3-mono-large-q4f16", 518, 868}, {"da-v3-mono-large-q4f16", 1036, 1976},
    {"lotus-depth-d", 256, 2039},          {"lotus-depth-d", 384, 2537},          {"lotus-depth-d", 512, 2558},
    {"lotus-depth-d", 768, 4547},          {"lotus-depth-d", 1024, 4636},
};

const cat::DepthModelEntry& row_of(std::size_t row) { return cat::depth_models()[std::min(row, cat::kLastDepthModelRow)]; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

std::optional<std::uint64_t> depth_model_vram_estimate(std::string_view model_id, std::uint32_t size) {
    for (const MeasuredNeed& m : kMeasured)
        if (m.id == model_id && m.size == size) return cat::with_memory_margin(m.mib << 20);
    return std::nullopt;
}

void ResidentEstimator::resize_buffers(std::uint32_t new_size) {
    size = new_size;
    output.assign(std::size_t{new_size} * new_size, 0.0f);
    bytes.assign(std::size_t{new_size} * new_size, 0);
    range = {};
}

DepthResultOf<void> choose_depth_residency(const ResidencyDevice& device, std::size_t row, std::uint32_t size,
                                           std::uint64_t bytes_freed, std::pair<std::uint64_t, std::uint64_t>* mib) {
    const cat::DepthModelEntry& model = row_of(row);
    if (!device.key.empty())
        if (auto checked = nuvra::depth::check_session_attempt(device.key, model.id, model.display_name, size); !checked)
            return checked;
    const auto need = depth_model_vram_estimate(model.id, size);
    const auto figures = need && device.query ? device.query() : std::nullopt;
    if (!need || !figures) return {};
    const std::uint64_t use = figures->current_usage > bytes_freed ? figures->current_usage - bytes_freed : 0;
    const std::uint64_t free = figures->budget > use ? figures->budget - use : 0;
    if (free < saturating_add(*need, kResidencyMargin)) {
        if (mib) *mib = {*need >> 20, free >> 20};
        return std::unexpected(DepthError::out_of_video_memory(model.display_name, size, *need >> 20, free >> 20));
    }
    return {};
}

bool close_for_budget(EstimatorCache& cache, const ResidencyDevice& device) {
    if (cache.size() < 2 || !device.query) return false;
    const auto figures = device.query();
    if (!figures || figures->current_usage <= figures->budget) return false;
    NUVRA_LOG_INFO(kLogTarget, "depth: closed the {} session - this process is over its video-memory budget",
                   row_of(cache.back().row).id);
    cache.pop_back();
    return true;
}

std::uint64_t make_room_for(EstimatorCache& cache, const ResidencyDevice& device, std::size_t row, std::uint32_t size) {
    const cat::DepthModelEntry& wanted = row_of(row);
    const auto need = depth_model_vram_estimate(wanted.id, size);
    std::uint64_t freed = 0;
    while (!cache.empty()) {
        const auto figures = need && device.query ? device.query() : std::nullopt;
        if (figures) {
            const std::uint64_t use = figures->current_usage > freed ? figures->current_usage - freed : 0;
            const std::uint64_t free = figures->budget > use ? figures->budget - use : 0;
            const bool fits = free >= saturating_add(*need, kResidencyMargin);
            if (fits && cache.size() < 2) break;
        }
        const ResidentEstimator& last = cache.back();
        const cat::DepthModelEntry& closed = row_of(last.row);
        if (cat::depth_model_by_id(closed.id))
            if (const auto estimate = depth_model_vram_estimate(closed.id, last.size)) freed = saturating_add(freed, *estimate);
        NUVRA_LOG_INFO(kResidencyTarget, "depth: closing the {} session to make room for {} @ {}x{}", closed.id, wanted.id, size,
                       size);
        cache.pop_back();
    }
    return freed;
}

std::optional<std::size_t> find_resident_estimator(const EstimatorCache& cache, std::size_t row, std::uint32_t size) {
    const bool free_size = row_of(row).kind != cat::ModelKind::Standard;
    for (std::size_t i = 0; i < cache.size(); ++i) {
        if (row_of(cache[i].row).id != row_of(row).id) continue;
        if (free_size || cache[i].size == size) return i;
    }
    return std::nullopt;
}

ResidencySummary residency_summary(const EstimatorCache& cache, const ResidencyDevice& device) {
    ResidencySummary summary{.adapter_name = device.adapter_name};
    for (const ResidentEstimator& entry : cache) summary.resident.emplace_back(std::string(row_of(entry.row).id), entry.size);
    if (const auto figures = device.query ? device.query() : std::nullopt) {
        summary.figures_known = true;
        summary.current_use = figures->current_usage;
        summary.budget = figures->budget;
    }
    return summary;
}

}  // namespace nuvra::app::render_loop::depth

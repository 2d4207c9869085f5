// Which depth estimators stay open: the worker keeps built sessions in a cache (most recently used
// first, the current one at the front) so that switching back costs nothing. A model is admitted
// at a size only when it did not take a process down there before (the session attempt store)
// and the device has room for it; older estimators are closed to make room or when the process is
// over its memory budget; a free-size model is re-pointed to another size instead of rebuilt.
// The memory table holds the measured needs. Depth worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/render_loop/depth/worker.h"

namespace nuvra::app::render_loop::depth {

// The measured memory of (model id, input edge) plus 25 %; none for pairs not in the table.
std::optional<std::uint64_t> depth_model_vram_estimate(std::string_view model_id, std::uint32_t size);

// Added to every estimated need before it is compared with the free memory.
inline constexpr std::uint64_t kResidencyMargin = 512ull << 20;

// One cached estimator with its buffers.
struct ResidentEstimator {
    std::unique_ptr<Estimator> estimator;
    std::size_t row = 0;                     // catalogue row
    std::uint32_t size = 0;                  // S
    bool has_run = false;
    nuvra::depth::DepthRangeState range;     // starts anew with every new depth generation
    std::vector<float> output;               // S x S raw model values
    std::vector<std::uint8_t> bytes;         // S x S normalised
    // Fresh, zero-filled buffers for `size`, and a new range.
    void resize_buffers(std::uint32_t new_size);
};

using EstimatorCache = std::vector<ResidentEstimator>;

// The device as the rules see it: its attempt-store key and, when it reports them, its figures.
struct ResidencyDevice {
    std::string key;                          // "vendor:device"; empty: no attempt check
    std::string adapter_name;
    std::function<std::optional<MemoryFigures>()> query;  // empty: no figures
};

// Admits (row, S), or refuses with UnfinishedAttempt or OutOfVideoMemory (then `mib`, when
// given, receives the needed and free MiB the refusal names).
DepthResultOf<void> choose_depth_residency(const ResidencyDevice& device, std::size_t row, std::uint32_t size,
                                           std::uint64_t bytes_freed, std::pair<std::uint64_t, std::uint64_t>* mib = nullptr);
// Over budget with two or more estimators: closes the least recently used one. True when it did.
bool close_for_budget(EstimatorCache& cache, const ResidencyDevice& device);
// Closes least recently used estimators until (model, S) fits beside at most one other; returns
// the estimated bytes freed.
std::uint64_t make_room_for(EstimatorCache& cache, const ResidencyDevice& device, std::size_t row, std::uint32_t size);
// The entry that serves (row, S): same model and size, or for a free-size model the same model.
std::optional<std::size_t> find_resident_estimator(const EstimatorCache& cache, std::size_t row, std::uint32_t size);
ResidencySummary residency_summary(const EstimatorCache& cache, const ResidencyDevice& device);

}  // namespace nuvra::app::render_loop::depth

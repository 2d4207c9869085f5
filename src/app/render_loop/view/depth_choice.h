// Which depth model runs now and at which input size, and the depth stage's per-frame decisions:
// whether it runs, whether a result belongs to the viewport or the whole sphere, how a large
// still is cut into tiles for its fine depth, and the picture's average colour that the headset
// shows around it. Pure functions of their inputs (any thread), except the ambient colour word,
// which the render thread writes and the headset thread reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "depth/catalogue/depth_models.h"
#include "native/shell/shared_window_state.h"
#include "settings/view_mode.h"

namespace nuvra::app::render_loop::view {

// The fields of the shared state the model choice reads.
struct DepthChoiceInputs {
    std::uint64_t export_depth_override = 0;     // packed, see `pack_depth_override`; 0 none
    std::uint64_t perf_test_depth_override = 0;  // packed; 0 none
    std::uint32_t inference_resolution = 518;     // requested size for video; 0 the largest that fits
    std::uint32_t stills_inference_resolution = 0;
    native::shell::WorkerDepthModel worker_depth_model;  // what the worker really runs; zero: as asked
    std::uint8_t depth_model = 0;                 // row for video
    std::uint8_t stills_depth_model = 255;        // 255: as video
    std::uint8_t sphere_depth_model = 15;         // 255: not set
    std::uint64_t gpu_memory_budget = 0;          // bytes; 0 none
    bool fp32_models_only = false;
    bool source_is_still = false;
    bool sphere_view = false;
};

struct DepthChoice {
    std::size_t row = 0;
    std::uint32_t size = 0;
    bool operator==(const DepthChoice&) const = default;
};

// Bit 63 present, bits 32..39 the row, bits 0..31 the requested size.
std::uint64_t pack_depth_override(std::size_t row, std::uint32_t size);

// The row that may run for a chosen index: the last row stands for larger indices; with FP32
// required a row of another precision gives `belmara-fp32`; without it, `belmara-fp32` gives its
// family's other row.
std::size_t depth_model_index(std::uint64_t choice, bool fp32_only);

// The model and size for this frame: an export's override, else the performance test's, else
// the sphere, still or video choice; the size fitted to the memory budget.
DepthChoice active_depth_model(const DepthChoiceInputs& in, const ::nuvra::depth::catalogue::MemoryNeed& need = {});
// What really runs: the worker's pair when it reports one (taken as it is), else the active choice.
DepthChoice running_depth_model(const DepthChoiceInputs& in, const ::nuvra::depth::catalogue::MemoryNeed& need = {});

// The parameters of the external-frame depth encode.
struct DepthEncodeParams {
    std::uint64_t generation = 0;
    std::uint64_t timestamp = 0;
    std::uint32_t size = 0;
    std::array<float, 3> mean{}, std{};
    std::uint32_t zero = 0;
};
DepthEncodeParams external_depth_encode_params(const DepthChoiceInputs& in, std::uint64_t generation,
                                               std::uint64_t timestamp, const ::nuvra::depth::catalogue::MemoryNeed& need = {});

// ---- The depth stage's decisions ----

// The shared-state fields the decision reads, by their role in it.
struct DepthStageInputs {
    std::uint8_t depth_hold = 0;
    bool depth_toggle = false, depth_veto = false, view_gate = false;
    std::uint8_t output_kind = 0;
    std::uint8_t mode_kind = 0;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> stored_mode;  // decoded (kind, sub)
    std::uint8_t mode_index = 0;  // above 7 counts as 0
    float depth_amount = 0.0f;
    bool mode7_depth = false, depth_always = false;
};
// `request`: the depth-drawing decision (bits 0..7 its view kind, 2 no pipeline view; bits 8 and
// 16 two further flags); `depth_needed_now`: the playback phase's depth decision for the frame.
bool depth_stage_wanted(std::uint32_t request, std::optional<std::uint64_t> source_kind, const DepthStageInputs& in,
                        bool depth_needed_now);

struct ViewportFacts {
    bool active = false;
    std::uint8_t region_mode = 0;
    bool single_region_active = false;
    std::vector<bool> region_active;  // the region list's active flags
    settings::ViewMode view_mode = settings::ViewMode::TwoD;
};
// True when a depth result belongs to the viewport rather than to the whole sphere.
bool depth_for_viewport(const ViewportFacts& pipeline);

struct FineDepthTile {
    std::uint32_t x = 0, y = 0, edge = 0;
    bool operator==(const FineDepthTile&) const = default;
};
// Tiles of side `edge` x `density` (at most the picture's short side), overlapping by at least a
// quarter, nearest the centre first; none when the picture fits one inference.
std::vector<FineDepthTile> plan_fine_depth_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t edge,
                                                 std::uint32_t density);

// The ambient colour as the shared state keeps it: red, green, blue in linear light as 16-bit
// fractions (each clamped to 0..1), with the fast-follow count (at most 127).
native::shell::AmbientColour ambient_colour_of(std::array<float, 3> rgb, std::uint8_t fast_samples);
std::optional<std::array<float, 3>> rgb_of(const native::shell::AmbientColour& colour);
// Smooths `rgb` into the colour (the first value is stored as it is); `fast` follows quickly for
// this and the next five calls.
void follow_ambient_colour(std::atomic<native::shell::AmbientColour>& colour, std::array<float, 3> rgb, bool fast);

}  // namespace nuvra::app::render_loop::view

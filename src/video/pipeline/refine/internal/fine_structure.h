// The fine-structure stage: regular lattice patterns of the depth map are detected and flattened,
// thin lines are processed, by a small interpreted plan of named groups of steps. This header
// holds the stage's pipelines, its per-size textures, the sizing record the plans take their tile
// sizes and radii from, the plan itself and its recording.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "video/pipeline/refine/internal/conventions.h"

namespace nuvra::video::pipeline::refine {

// Sixteen values from s = sqrt(w h) / 518 (see fine_structure_sizing).
struct FineStructureSizing {
    float opening_radius = 1;       // s1: max(round(2s), 1)
    float smooth_radius = 0;        // s2: 10 s
    std::uint32_t cell = 1;         // s3
    std::uint32_t tile = 16;        // s4
    std::uint32_t tile_step = 8;    // s5
    std::uint32_t lag_min = 2;      // s6
    std::uint32_t lag_max = 0;      // s7
    std::uint32_t ridge_cells = 0;  // s8
    std::uint32_t block = 1;        // s9
    float spread = 4;               // s10
    float morph_length = 1;         // s11
    float mask_radius = 0;          // s12
    float flatten_radius = 0;       // s13
    float thin_radius = 1.5f;       // s14
    float thin_join = 1;            // s15
    float thin_clean = 1;           // s16
    bool operator==(const FineStructureSizing&) const = default;
};

FineStructureSizing fine_structure_sizing(std::uint32_t width, std::uint32_t height);

struct FineStructureState {
    std::uint32_t width = 0, height = 0;
    gpu::Format input_format = gpu::Format::Undefined;
    std::uint32_t tiles_x = 0, tiles_y = 0;
    StageTexture input;                 // "fine-structure-input" (the input's format)
    std::array<StageTexture, 6> scratch;  // "fine-structure-scratch"
    std::array<StageTexture, 4> half;     // "fine-structure-half"
    std::array<StageTexture, 3> blocks;   // "fine-structure-blocks"
    StageTexture tiles;                 // "fine-structure-tiles"
    StageTexture mask;                  // "fine-structure-mask": the lattice mask of the last frame
    StageTexture flow;                  // "fine-structure-flow"
    StageTexture thin;                  // "fine-structure-thin": the thin-lines result of the last frame
    StageTexture out;                   // "fine-structure-out", Rgba8Unorm
};

// Where a step reads or writes: a texture of the state.
enum class SlotKind : std::uint8_t { Input, Scratch, Half, Blocks, Tiles, Mask, Flow, Thin };
struct TextureSlot {
    SlotKind kind = SlotKind::Scratch;
    std::uint8_t index = 0;
    bool operator==(const TextureSlot&) const = default;
};

struct PlanStep {
    TextureSlot output;
    std::array<std::optional<TextureSlot>, 4> inputs;
    std::string_view entry;
    std::array<float, 8> params{};
};

struct PlanGroup {
    std::string_view name;
    std::vector<PlanStep> steps;
};

struct FineStructurePlan {
    std::vector<PlanGroup> groups;
    std::vector<gpu::Buffer> params;     // "fine-structure-params", one per step
    std::vector<gpu::BindGroup> groups_bound;  // "fine-structure", one per step
    gpu::BindGroup pack;                 // "fine-structure-pack"
    bool built = false;
    bool lattice = false;                // the lattice flag it was built with
    bool mask_from_half = false;         // the mask source is half texture 2
};

enum class FineReplay : std::uint8_t { Reset = 0, Seeded = 1, None = 2 };

struct FineStructureStage {
    gpu::BindGroupLayout layout;  // "fine-structure"
    gpu::PipelineMap pipelines;
    gpu::BindGroupLayout pack_layout;  // "fine-structure-pack"
    gpu::ComputePipeline pack;
    StageTexture dummy;  // "fine-structure-dummy"
    std::optional<FineStructureState> state;
    std::optional<std::pair<StageTexture, StageTexture>> before;  // "fine-structure-before": mask, thin
    FineStructurePlan plan;
    bool reset = true;                      // the history starts over with the next frame
    std::optional<std::uint8_t> replay_record;  // P: 0, 1, or none
};

// The lattice detection group (22 steps) for a sizing record.
std::vector<PlanStep> lattice_detection_plan(const FineStructureSizing& sizing);
std::vector<PlanStep> lattice_flattening_plan(const FineStructureSizing& sizing);
std::vector<PlanStep> thin_lines_plan(const FineStructureSizing& sizing, bool lattice);

Result<FineStructureStage> build_fine_structure_pipelines(gpu::Device& device);
// Makes the state for (w, h) and the input format unless it exists; a new one drops the before
// pair and the plan and starts the history over.
Result<void> ensure_fine_structure_state(FineStructureStage& stage, gpu::Device& device, const GatedQueue& queue,
                                         std::uint32_t width, std::uint32_t height, gpu::Format input_format);
Result<std::pair<StageTexture, StageTexture>> make_fine_structure_before_pair(gpu::Device& device, const FineStructureState& state);

struct FineStructureFrame {
    bool lattice = false;
    const StageTexture* flow = nullptr;  // usable at the input's size, else none
    RefinementReplay replay = RefinementReplay::Advance;
};

// Records the plan's groups (one pass each, by group name) and the pack; the result is the view
// of "fine-structure-out".
Result<void> record_fine_structure(FineStructureStage& stage, gpu::Device& device, const GatedQueue& queue,
                                   gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const gpu::Texture& input,
                                   const FineStructureFrame& frame);

}  // namespace nuvra::video::pipeline::refine

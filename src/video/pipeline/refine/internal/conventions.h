// What every refinement stage shares: its textures with their views, the one bind group shape of
// the compute stages (four sampled inputs, one Rgba16Float output, an 80-byte parameter block and
// up to three storage buffers), the working size, bind-group caching by step keys, uniform pools
// that only grow and the pass-timer rule. Private to src/video/pipeline/refine and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/parallel_build.h"
#include "gpu/pass_timer.h"
#include "video/pipeline/refine/refine.h"

namespace nuvra::video::pipeline::refine {

inline constexpr const char* kLogTarget = "nuvra::video::pipeline::refine";
inline constexpr std::uint64_t kParamBytes = 80;

// The usages of a stage's working textures.
inline constexpr gpu::TextureUsage kStageUsage =
    gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled | gpu::TextureUsage::Storage;

struct Size2 {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const Size2&) const = default;
};

// A stage texture of W x H texels is max(W, 1) x max(H, 1); a quarter texture ceil(W'/4) x ceil(H'/4).
Size2 working_size(std::uint32_t width, std::uint32_t height);
Size2 quarter_size(std::uint32_t width, std::uint32_t height);
std::uint32_t groups_of(std::uint32_t size, std::uint32_t group);

// A texture with its default view.
struct StageTexture {
    gpu::Texture texture;
    gpu::TextureView view;
    explicit operator bool() const { return static_cast<bool>(texture); }
    Size2 size() const;
    std::uint64_t id() const { return texture ? texture.id() : 0; }
};

Result<StageTexture> make_stage_texture(gpu::Device& device, std::string_view label, Size2 size,
                                        gpu::Format format = gpu::Format::Rgba16Float,
                                        gpu::TextureUsage usage = kStageUsage);
// A 1 x 1 Rgba16Float texture bound wherever a step has no input.
Result<StageTexture> make_dummy_texture(gpu::Device& device, std::string_view label);
Result<gpu::Buffer> make_param_buffer(gpu::Device& device, std::string_view label, std::uint64_t size = kParamBytes);

// The stage layout: bindings 0-3 unfilterable float textures, 4 a write-only Rgba16Float storage
// texture, 5 a uniform buffer, then 0 to 3 read-write storage buffers from binding 6.
Result<gpu::BindGroupLayout> stage_bind_group_layout(gpu::Device& device, std::string_view label,
                                                     std::uint32_t storage_buffers);
Result<gpu::BindGroup> stage_bind_group(gpu::Device& device, std::string_view label, const gpu::BindGroupLayout& layout,
                                        std::array<const gpu::TextureView*, 4> inputs, const gpu::TextureView& output,
                                        const gpu::Buffer& uniform, std::span<const gpu::Buffer* const> storage = {});

// The identity of one recorded step, for bind-group caches: its input and output textures and
// its parameter slot.
struct StepKey {
    std::array<std::uint64_t, 4> inputs{};
    std::uint64_t output = 0;
    std::uint32_t slot = 0;
    bool operator==(const StepKey&) const = default;
};

// The bind groups of a step list, kept while the list's keys are unchanged.
struct BindGroupCache {
    std::vector<StepKey> keys;
    std::vector<gpu::BindGroup> groups;
    bool matches(std::span<const StepKey> wanted) const;
    void clear() {
        keys.clear();
        groups.clear();
    }
};

// Uniform buffers of one label that only grow.
struct ParamPool {
    std::string_view label;
    std::vector<gpu::Buffer> buffers;
    Result<void> grow_to(gpu::Device& device, std::size_t count);
};

// Eight 32-bit words of parameters (the first 32 bytes of a block), floats unless set as words.
struct ParamWords {
    std::array<float, 20> words{};
    std::span<const std::byte> first(std::size_t count) const {
        return std::as_bytes(std::span(words)).first(count * 4);
    }
};

// Writes `count` words (32 bytes for eight) of `params` to offset 0 of `buffer`.
void write_params(const GatedQueue& queue, const gpu::Buffer& buffer, const ParamWords& params, std::size_t count = 8);

// The timestamp writes of a pass labelled `label` by the frame timer's rule.
std::optional<gpu::PassTimestampWrites> time_stage_pass(gpu::GpuPassTimer* timer, std::string_view label);

// A whole-texture copy of `size` texels.
void copy_texture(gpu::CommandEncoder& encoder, const gpu::Texture& from, const gpu::Texture& to, Size2 size);

// Looks the entry's pipeline up; an entry the builder did not make is a programming error.
const gpu::ComputePipeline& pipeline_for(const gpu::PipelineMap& pipelines, std::string_view entry);
// Sets the entry's pipeline and bind group 0 and dispatches (x, y, 1).
void dispatch_stage_entry(gpu::ComputePass& pass, const gpu::PipelineMap& pipelines, std::string_view entry,
                          const gpu::BindGroup& group, std::uint32_t x, std::uint32_t y);

// Builds one compute pipeline per entry of `shader` on "pipeline-build" threads under `label`;
// fails with the first error caught (a missing entry names the entry).
Result<gpu::PipelineMap> build_stage_pipelines(gpu::Device& device, std::string_view label,
                                               const gpu::BindGroupLayout& layout, const gpu::StoredShader& shader,
                                               std::span<const std::string_view> entries);

}  // namespace nuvra::video::pipeline::refine

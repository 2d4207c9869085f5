// Edge dilation: builder, feasibility of the plateau, resources, bind groups and the pass.
#include <bit>
#include <cmath>

#include <fmt/core.h>

#include "logging/logging.h"
#include "video/pipeline/refine/internal/edge_dilation.h"
#include "video/pipeline/refine/shaders/edge_dilation.h"

namespace nuvra::video::pipeline::refine {
namespace {

constexpr std::uint32_t kMostLevels = 5;

Result<void> build_layouts(EdgeDilationStage& s, gpu::Device& device) {
    using gpu::BindingType;
    constexpr auto unfiltered = gpu::TextureSampleType::UnfilterableFloat;
    const gpu::BindGroupLayoutEntry wide[] = {
        {.binding = 0, .type = BindingType::SampledTexture, .sample_type = unfiltered},
        {.binding = 2, .type = BindingType::StorageTexture, .storage_format = gpu::Format::R32Float},
        {.binding = 4, .type = BindingType::UniformBuffer},
        {.binding = 6, .type = BindingType::StorageBuffer},
        {.binding = 8, .type = BindingType::StorageBuffer},
    };
    const gpu::BindGroupLayoutEntry store[] = {
        {.binding = 0, .type = BindingType::SampledTexture, .sample_type = unfiltered},
        {.binding = 1, .type = BindingType::SampledTexture, .sample_type = unfiltered},
        {.binding = 3, .type = BindingType::StorageTexture, .storage_format = gpu::Format::Rgba8Unorm},
        {.binding = 4, .type = BindingType::UniformBuffer},
    };
    auto w = device.create_bind_group_layout({.label = "edge-dilation-wide", .entries = wide});
    auto st = device.create_bind_group_layout({.label = "edge-dilation-store", .entries = store});
    if (!w) return std::unexpected(w.error());
    if (!st) return std::unexpected(st.error());
    s.wide_layout = std::move(*w);
    s.store_layout = std::move(*st);
    return {};
}

Result<void> build_pipelines(EdgeDilationStage& s, gpu::Device& device) {
    auto module = device.create_shader_module({.label = "edge-dilation", .entries = shaders::edge_dilation().entries});
    if (!module) return std::unexpected(module.error());
    const gpu::BindGroupLayout* wide[] = {&s.wide_layout};
    const gpu::BindGroupLayout* store[] = {&s.store_layout};
    auto wide_layout = device.create_pipeline_layout({.label = "edge-dilation", .bind_group_layouts = wide});
    auto store_layout = device.create_pipeline_layout({.label = "edge-dilation", .bind_group_layouts = store});
    if (!wide_layout) return std::unexpected(wide_layout.error());
    if (!store_layout) return std::unexpected(store_layout.error());
    constexpr std::string_view kWide[] = {"half_widths", "table_max", "dilate", "blur_x"};
    for (const std::string_view entry : kWide) {
        auto p = device.create_compute_pipeline({.label = entry, .layout = &*wide_layout, .module = &*module, .entry_point = entry});
        if (!p) return std::unexpected(p.error());
        s.pipelines[std::string(entry)] = std::make_shared<gpu::ComputePipeline>(std::move(*p));
    }
    auto blur_y = device.create_compute_pipeline({.label = "blur_y", .layout = &*store_layout, .module = &*module, .entry_point = "blur_y"});
    if (!blur_y) return std::unexpected(blur_y.error());
    s.pipelines["blur_y"] = std::make_shared<gpu::ComputePipeline>(std::move(*blur_y));
    return {};
}

Result<void> ensure_resources(EdgeDilationStage& s, gpu::Device& device, Size2 size, const EdgeDilationPlan& plan) {
    const bool fits = s.dilated && s.dilated.size() == size && s.table_levels >= plan.levels && s.widths_count >= plan.widths_count;
    if (fits) return {};
    const bool same_size = s.dilated && s.dilated.size() == size;
    const std::uint32_t levels = same_size ? std::max(s.table_levels, plan.levels) : plan.levels;
    const std::uint32_t count = same_size ? std::max(s.widths_count, plan.widths_count) : plan.widths_count;
    constexpr auto usage = gpu::TextureUsage::Sampled | gpu::TextureUsage::Storage;
    auto dilated = make_stage_texture(device, "edge-dilation", size, gpu::Format::R32Float, usage);
    auto across = make_stage_texture(device, "edge-dilation-across", size, gpu::Format::R32Float, usage);
    if (!dilated) return std::unexpected(dilated.error());
    if (!across) return std::unexpected(across.error());
    const std::uint64_t table_bytes = std::max<std::uint64_t>(std::uint64_t{levels} * size.width * size.height * 4, 4);
    auto table = device.create_buffer({.label = "edge-dilation-table", .size = table_bytes, .usage = gpu::BufferUsage::Storage});
    auto widths = device.create_buffer({.label = "edge-dilation-widths", .size = std::uint64_t{count} * 4, .usage = gpu::BufferUsage::Storage});
    if (!table) return std::unexpected(table.error());
    if (!widths) return std::unexpected(widths.error());
    s.dilated = std::move(*dilated), s.across = std::move(*across);
    s.table = std::move(*table), s.widths = std::move(*widths);
    s.table_levels = levels, s.widths_count = count;
    s.has_key = false;
    return {};
}

Result<void> ensure_groups(EdgeDilationStage& s, gpu::Device& device, const EdgeDilationCall& call, bool blur) {
    const std::array<std::uint64_t, 3> key{call.input->texture_id(), call.output->texture_id(), s.dilated.id()};
    if (s.has_key && s.key == key && s.key_blur == blur) return {};
    s.groups.clear();
    auto wide = [&](const gpu::TextureView& in, const gpu::TextureView& out) {
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &in}, {.binding = 2, .view = &out}, {.binding = 4, .buffer = &s.uniform},
                                               {.binding = 6, .buffer = &s.table}, {.binding = 8, .buffer = &s.widths}};
        return device.create_bind_group({.label = "edge-dilation", .layout = &s.wide_layout, .entries = entries});
    };
    auto store = [&](const gpu::TextureView& from) {
        const gpu::BindGroupEntry entries[] = {{.binding = 0, .view = &from}, {.binding = 1, .view = call.input},
                                               {.binding = 3, .view = call.output}, {.binding = 4, .buffer = &s.uniform}};
        return device.create_bind_group({.label = "edge-dilation", .layout = &s.store_layout, .entries = entries});
    };
    std::vector<Result<gpu::BindGroup>> made;
    made.push_back(wide(*call.input, s.dilated.view));
    if (blur) made.push_back(wide(s.dilated.view, s.across.view));
    made.push_back(store(blur ? s.across.view : s.dilated.view));
    for (auto& group : made) {
        if (!group) return std::unexpected(group.error());
        s.groups.push_back(std::move(*group));
    }
    s.key = key, s.key_blur = blur, s.has_key = true;
    return {};
}

}  // namespace

EdgeDilationPlan edge_dilation_plan(float r, std::uint32_t mode, float aspect, Size2 size, std::uint64_t limit) {
    if (mode != 1) return {};
    const double twice = std::floor(std::max(2.0 * r, 0.0));
    const std::uint32_t n = twice >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(twice);
    const auto bits = static_cast<std::uint32_t>(std::bit_width(2 * std::uint64_t{n} + 1));
    const std::uint32_t levels = (bits + 1) / 2;
    const std::uint64_t bytes = std::uint64_t{levels} * size.width * size.height * 4;
    if (levels >= 6 || bytes > limit) return {.wide = false, .levels = levels, .table_bytes = bytes, .widths_count = 0};
    return {.wide = true, .levels = levels, .table_bytes = bytes,
            .widths_count = static_cast<std::uint32_t>(std::ceil(static_cast<double>(r) * aspect)) + 1};
}

std::vector<std::string_view> edge_dilation_entries(const EdgeDilationPlan& plan, float radius, float blur) {
    std::vector<std::string_view> entries;
    if (plan.wide && radius > 0) entries.push_back("half_widths");
    if (plan.wide && plan.levels > 0) entries.push_back("table_max");
    entries.push_back("dilate");
    if (plan.wide && blur * radius > 0) entries.push_back("blur_x");
    entries.push_back("blur_y");
    return entries;
}

Result<EdgeDilationStage> build_edge_dilation_pipelines(gpu::Device& device) {
    EdgeDilationStage s;
    if (auto ok = build_layouts(s, device); !ok) return std::unexpected(ok.error());
    if (auto ok = build_pipelines(s, device); !ok) return std::unexpected(ok.error());
    auto uniform = make_param_buffer(device, "edge-dilation");
    if (!uniform) return std::unexpected(uniform.error());
    s.uniform = std::move(*uniform);
    return s;
}

Result<void> edge_dilation_apply(EdgeDilationStage& s, gpu::Device& device, const GatedQueue& queue, gpu::CommandEncoder& encoder,
                                 const EdgeDilationCall& call, gpu::GpuPassTimer* timer) {
    const Size2 size = working_size(call.width, call.height);
    const std::uint64_t limit = std::min(device.limits().max_storage_buffer_binding_size, device.limits().max_buffer_size);
    EdgeDilationPlan plan = edge_dilation_plan(call.radius, call.mode, call.aspect, size, limit);
    if (call.mode == 1 && !plan.wide && !s.warned) {
        s.warned = true;
        NUVRA_LOG_WARN(kLogTarget,
                       "edge plateau dilated as the bare cone: a {:.1f}-texel radius needs {} bytes of table at {} words a texel, "
                       "the passes build {} and the device binds {}",
                       call.radius, plan.table_bytes, plan.levels, kMostLevels, limit);
    }
    if (!plan.wide) plan = {.wide = false, .levels = 0, .table_bytes = 4, .widths_count = 1};
    if (auto ok = ensure_resources(s, device, size, plan); !ok) return ok;
    const float r = call.radius, p = call.blur, a = call.aspect;
    const bool wide = plan.wide;
    std::array<float, 20> words{};
    words[0] = r, words[1] = a, words[2] = wide ? r : 0, words[4] = wide ? p * r : 0, words[5] = wide ? a * p * r : 0;
    words[6] = wide ? 1.0f : 0.0f, words[7] = static_cast<float>(plan.levels), words[17] = static_cast<float>(plan.widths_count);
    words[18] = wide ? r : 0;
    queue.write_buffer(s.uniform, 0, std::as_bytes(std::span(words)));
    const bool blur = wide && p * r > 0;
    if (auto ok = ensure_groups(s, device, call, blur); !ok) return ok;
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "edge-dilation", .timestamp_writes = time_stage_pass(timer, "edge-dilation")});
    pass.set_bind_group(0, s.groups[0]);
    const std::uint32_t gx = groups_of(size.width, 16), gy = groups_of(size.height, 16);
    if (wide && r > 0) {
        pass.set_pipeline(pipeline_for(s.pipelines, "half_widths"));
        pass.dispatch_workgroups(groups_of(plan.widths_count, 256), 1, 1);
    }
    if (plan.levels > 0) {
        pass.set_pipeline(pipeline_for(s.pipelines, "table_max"));
        pass.dispatch_workgroups(groups_of(size.width, 256), size.height, 1);
    }
    dispatch_stage_entry(pass, s.pipelines, "dilate", s.groups[0], gx, gy);
    if (blur) dispatch_stage_entry(pass, s.pipelines, "blur_x", s.groups[1], gx, gy);
    dispatch_stage_entry(pass, s.pipelines, "blur_y", s.groups.back(), gx, gy);
    pass.end();
    return {};
}

}  // namespace nuvra::video::pipeline::refine

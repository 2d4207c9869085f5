// Front doors and lifetimes of shader modules and compute and render pipelines.
#include <array>
#include <set>

#include <fmt/core.h>

#include "gpu/internal/vk.h"

namespace nuvra::gpu {
namespace detail {
namespace {

constexpr std::uint32_t kSpirvMagic = 0x07230203;

std::string_view stage_name(ShaderStage stage) {
    if (stage == ShaderStage::Vertex) return "vertex";
    return stage == ShaderStage::Fragment ? "fragment" : "compute";
}

VkFormat vertex_format(VertexFormat format) {
    constexpr std::array<VkFormat, 15> formats = {
        VK_FORMAT_R32_SFLOAT,       VK_FORMAT_R32G32_SFLOAT,      VK_FORMAT_R32G32B32_SFLOAT,
        VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32_UINT,        VK_FORMAT_R32G32_UINT,
        VK_FORMAT_R32G32B32_UINT,   VK_FORMAT_R32G32B32A32_UINT,  VK_FORMAT_R32_SINT,
        VK_FORMAT_R8G8B8A8_UNORM,   VK_FORMAT_R8G8B8A8_UINT,      VK_FORMAT_R16G16_SFLOAT,
        VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16_UNORM,    VK_FORMAT_R16G16_SNORM};
    return formats[static_cast<std::size_t>(format)];
}

VkBlendFactor blend_factor(BlendFactor factor) {
    constexpr std::array<VkBlendFactor, 12> factors = {
        VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_DST_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
        VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR};
    return factors[static_cast<std::size_t>(factor)];
}

VkBlendOp blend_op(BlendOperation op) {
    constexpr std::array<VkBlendOp, 5> ops = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
                                              VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
    return ops[static_cast<std::size_t>(op)];
}

VkPrimitiveTopology topology(PrimitiveTopology t) {
    constexpr std::array<VkPrimitiveTopology, 5> list = {
        VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP};
    return list[static_cast<std::size_t>(t)];
}

// The shader stage of `entry` in `module`, or the broken rule.
std::optional<std::string> find_stage(const ShaderModule* module, std::string_view entry, ShaderStage stage,
                                      const ShaderModuleImpl::Entry*& found) {
    if (!module || !*module) return fmt::format("no shader module for the {} stage", stage_name(stage));
    const ShaderModuleImpl& impl = Access::impl(*module);
    found = impl.find(entry, stage);
    if (!found)
        return fmt::format("entry point \"{}\" is not a {} entry of shader module \"{}\"", entry, stage_name(stage), impl.label);
    return std::nullopt;
}

VkPipelineShaderStageCreateInfo stage_info(VkShaderStageFlagBits stage, VkShaderModule module) {
    return {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, .stage = stage, .module = module, .pName = "main"};
}

std::optional<std::string> check_render(const DeviceImpl& device, const RenderPipelineDesc& desc) {
    if (!desc.layout || !*desc.layout) return "a pipeline layout is required";
    if (desc.sample_count != 1 && desc.sample_count != 4) return "the sample count must be 1 or 4";
    if (desc.vertex.buffers.size() > device.limits.max_vertex_buffers) return "too many vertex buffers";
    std::set<std::uint32_t> locations;
    for (const auto& buffer : desc.vertex.buffers) {
        if (buffer.stride > device.limits.max_vertex_buffer_array_stride) return "a vertex stride exceeds the device's limit";
        for (const auto& a : buffer.attributes)
            if (!locations.insert(a.shader_location).second)
                return fmt::format("vertex location {} is given twice", a.shader_location);
    }
    if (locations.size() > device.limits.max_vertex_attributes) return "too many vertex attributes";
    const std::size_t targets = desc.fragment ? desc.fragment->targets.size() : 0;
    if (targets > device.limits.max_color_attachments) return "too many colour targets";
    if (desc.fragment)
        for (const auto& t : desc.fragment->targets)
            if (t.format == Format::Undefined || is_depth_format(t.format)) return "a colour target needs a colour format";
    if (desc.depth_stencil && !is_depth_format(desc.depth_stencil->format)) return "the depth target needs a depth format";
    return std::nullopt;
}


VkPipelineColorBlendAttachmentState blend_attachment(const ColorTargetState& target) {
    VkPipelineColorBlendAttachmentState blend{.colorWriteMask = static_cast<VkColorComponentFlags>(target.write_mask)};
    if (!target.blend) return blend;
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = blend_factor(target.blend->color.src_factor);
    blend.dstColorBlendFactor = blend_factor(target.blend->color.dst_factor);
    blend.colorBlendOp = blend_op(target.blend->color.operation);
    blend.srcAlphaBlendFactor = blend_factor(target.blend->alpha.src_factor);
    blend.dstAlphaBlendFactor = blend_factor(target.blend->alpha.dst_factor);
    blend.alphaBlendOp = blend_op(target.blend->alpha.operation);
    return blend;
}

}  // namespace

// The fixed-function state of a render pipeline, built from its descriptor. Holds the arrays the
// create info points into, so it must outlive the vkCreateGraphicsPipelines call.
class GraphicsState {
public:
    explicit GraphicsState(const RenderPipelineDesc& desc) {
        for (std::uint32_t i = 0; i < desc.vertex.buffers.size(); ++i) {
            const auto& b = desc.vertex.buffers[i];
            bindings_.push_back({i, static_cast<std::uint32_t>(b.stride),
                                 b.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
            for (const auto& a : b.attributes)
                attributes_.push_back({a.shader_location, i, vertex_format(a.format), static_cast<std::uint32_t>(a.offset)});
        }
        if (desc.fragment)
            for (const auto& t : desc.fragment->targets) {
                blends_.push_back(blend_attachment(t));
                color_formats_.push_back(to_vk(t.format));
            }
        const CullMode cull = desc.primitive.cull_mode;
        vertex_input_ = {.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
                         .vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings_.size()),
                         .pVertexBindingDescriptions = bindings_.data(),
                         .vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes_.size()),
                         .pVertexAttributeDescriptions = attributes_.data()};
        assembly_ = {.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
                     .topology = topology(desc.primitive.topology)};
        raster_ = {.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO, .polygonMode = VK_POLYGON_MODE_FILL,
                   .cullMode = cull == CullMode::None ? VK_CULL_MODE_NONE
                               : cull == CullMode::Front ? VK_CULL_MODE_FRONT_BIT : VK_CULL_MODE_BACK_BIT,
                   .frontFace = desc.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                            : VK_FRONT_FACE_CLOCKWISE,
                   .lineWidth = 1.0f};
        multisample_ = {.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
                        .rasterizationSamples = static_cast<VkSampleCountFlagBits>(desc.sample_count)};
        if (desc.depth_stencil) {
            depth_.depthTestEnable = VK_TRUE;
            depth_.depthWriteEnable = desc.depth_stencil->depth_write_enabled ? VK_TRUE : VK_FALSE;
            depth_.depthCompareOp = to_vk(desc.depth_stencil->depth_compare);
        }
        blend_ = {.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
                  .attachmentCount = static_cast<std::uint32_t>(blends_.size()), .pAttachments = blends_.data()};
        rendering_ = {.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
                      .colorAttachmentCount = static_cast<std::uint32_t>(color_formats_.size()),
                      .pColorAttachmentFormats = color_formats_.data(),
                      .depthAttachmentFormat = desc.depth_stencil ? to_vk(desc.depth_stencil->format) : VK_FORMAT_UNDEFINED};
    }
    GraphicsState(const GraphicsState&) = delete;

    VkGraphicsPipelineCreateInfo create_info() const {
        return {.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, .pNext = &rendering_,
                .pVertexInputState = &vertex_input_, .pInputAssemblyState = &assembly_, .pViewportState = &viewport_,
                .pRasterizationState = &raster_, .pMultisampleState = &multisample_, .pDepthStencilState = &depth_,
                .pColorBlendState = &blend_, .pDynamicState = &dynamic_};
    }

private:
    static constexpr std::array<VkDynamicState, 3> kDynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                                                     VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    std::vector<VkVertexInputBindingDescription> bindings_;
    std::vector<VkVertexInputAttributeDescription> attributes_;
    std::vector<VkPipelineColorBlendAttachmentState> blends_;
    std::vector<VkFormat> color_formats_;
    VkPipelineVertexInputStateCreateInfo vertex_input_{};
    VkPipelineInputAssemblyStateCreateInfo assembly_{};
    VkPipelineViewportStateCreateInfo viewport_{.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
                                                .viewportCount = 1, .scissorCount = 1};
    VkPipelineRasterizationStateCreateInfo raster_{};
    VkPipelineMultisampleStateCreateInfo multisample_{};
    VkPipelineDepthStencilStateCreateInfo depth_{.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkPipelineColorBlendStateCreateInfo blend_{};
    VkPipelineDynamicStateCreateInfo dynamic_{.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
                                              .dynamicStateCount = kDynamicStates.size(),
                                              .pDynamicStates = kDynamicStates.data()};
    VkPipelineRenderingCreateInfo rendering_{};
};

namespace {
}  // namespace

const ShaderModuleImpl::Entry* ShaderModuleImpl::find(std::string_view name, ShaderStage stage) const {
    for (const auto& e : entries)
        if (e.name == name && e.stage == stage) return &e;
    return nullptr;
}

ShaderModuleImpl::~ShaderModuleImpl() {
    if (!device) return;
    std::vector<VkShaderModule> modules;
    for (const auto& e : entries) modules.push_back(e.module);
    device->defer_release([d = device->device, modules] {
        for (VkShaderModule m : modules) vkDestroyShaderModule(d, m, nullptr);
    });
}

ComputePipelineImpl::~ComputePipelineImpl() {
    if (!device) return;
    device->defer_release([d = device->device, p = pipeline] { vkDestroyPipeline(d, p, nullptr); });
}

RenderPipelineImpl::~RenderPipelineImpl() {
    if (!device) return;
    device->defer_release([d = device->device, p = pipeline] { vkDestroyPipeline(d, p, nullptr); });
}

}  // namespace detail

Result<ShaderModule> Device::create_shader_module(const ShaderModuleDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    if (desc.entries.empty()) return detail::reject_invalid(*impl_, "shader module", label, "no entry point is given");
    auto impl = std::make_shared<detail::ShaderModuleImpl>();
    impl->device = impl_;
    impl->label = label;
    for (const ShaderEntry& entry : desc.entries) {
        if (entry.spirv.empty() || entry.spirv[0] != detail::kSpirvMagic)
            return detail::reject_invalid(*impl_, "shader module", label,
                                          fmt::format("entry point \"{}\" is not SPIR-V", entry.name));
        if (impl->find(entry.name, entry.stage))
            return detail::reject_invalid(*impl_, "shader module", label,
                                          fmt::format("entry point \"{}\" is given twice", entry.name));
        VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                      .codeSize = entry.spirv.size_bytes(), .pCode = entry.spirv.data()};
        VkShaderModule module = VK_NULL_HANDLE;
        if (VkResult r = vkCreateShaderModule(impl_->device, &info, nullptr, &module); r != VK_SUCCESS)
            return detail::reject_vk(*impl_, r, fmt::format("shader module \"{}\": vkCreateShaderModule", label));
        impl->entries.push_back({std::string(entry.name), entry.stage, module});
        impl_->name_object(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(module),
                           fmt::format("{}:{}", label, entry.name));
    }
    return ShaderModule(std::move(impl));
}

Result<ComputePipeline> Device::create_compute_pipeline(const ComputePipelineDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    if (!desc.layout || !*desc.layout)
        return detail::reject_invalid(*impl_, "compute pipeline", label, "a pipeline layout is required");
    const detail::ShaderModuleImpl::Entry* entry = nullptr;
    if (auto broken = detail::find_stage(desc.module, desc.entry_point, ShaderStage::Compute, entry))
        return detail::reject_invalid(*impl_, "compute pipeline", label, *broken);

    auto impl = std::make_shared<detail::ComputePipelineImpl>();
    impl->device = impl_;
    impl->label = label;
    impl->entry_point = desc.entry_point;
    impl->layout = detail::Access::shared(*desc.layout);
    VkComputePipelineCreateInfo info{.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
                                     .stage = detail::stage_info(VK_SHADER_STAGE_COMPUTE_BIT, entry->module),
                                     .layout = impl->layout->layout};
    if (VkResult r = vkCreateComputePipelines(impl_->device, VK_NULL_HANDLE, 1, &info, nullptr, &impl->pipeline); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("compute pipeline \"{}\": vkCreateComputePipelines", label));
    impl_->name_object(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(impl->pipeline), label);
    return ComputePipeline(std::move(impl));
}

Result<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDesc& desc, Where where) {
    const std::string label = detail::label_or_location(desc.label, where);
    const detail::ShaderModuleImpl::Entry* vertex = nullptr;
    const detail::ShaderModuleImpl::Entry* fragment = nullptr;
    auto broken = detail::check_render(*impl_, desc);
    if (!broken) broken = detail::find_stage(desc.vertex.module, desc.vertex.entry_point, ShaderStage::Vertex, vertex);
    if (!broken && desc.fragment)
        broken = detail::find_stage(desc.fragment->module, desc.fragment->entry_point, ShaderStage::Fragment, fragment);
    if (broken) return detail::reject_invalid(*impl_, "render pipeline", label, *broken);

    auto impl = std::make_shared<detail::RenderPipelineImpl>();
    impl->device = impl_;
    impl->label = label;
    impl->layout = detail::Access::shared(*desc.layout);
    impl->sample_count = desc.sample_count;
    if (desc.depth_stencil) impl->depth_format = desc.depth_stencil->format;
    if (desc.fragment)
        for (const auto& t : desc.fragment->targets) impl->color_formats.push_back(t.format);

    std::vector<VkPipelineShaderStageCreateInfo> stages{detail::stage_info(VK_SHADER_STAGE_VERTEX_BIT, vertex->module)};
    if (fragment) stages.push_back(detail::stage_info(VK_SHADER_STAGE_FRAGMENT_BIT, fragment->module));
    const detail::GraphicsState state(desc);
    VkGraphicsPipelineCreateInfo info = state.create_info();
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.layout = impl->layout->layout;
    if (VkResult r = vkCreateGraphicsPipelines(impl_->device, VK_NULL_HANDLE, 1, &info, nullptr, &impl->pipeline); r != VK_SUCCESS)
        return detail::reject_vk(*impl_, r, fmt::format("render pipeline \"{}\": vkCreateGraphicsPipelines", label));
    impl_->name_object(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(impl->pipeline), label);
    return RenderPipeline(std::move(impl));
}

std::string_view ShaderModule::label() const { return impl_->label; }
bool ShaderModule::has_entry_point(std::string_view name, ShaderStage stage) const {
    return impl_->find(name, stage) != nullptr;
}
std::string_view ComputePipeline::label() const { return impl_->label; }
std::string_view ComputePipeline::entry_point() const { return impl_->entry_point; }
std::string_view RenderPipeline::label() const { return impl_->label; }

}  // namespace nuvra::gpu

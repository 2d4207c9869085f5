// Format and enum tables between the layer's values and Vulkan's.
#include <array>

#include "gpu/internal/vk.h"

namespace nuvra::gpu {
namespace {

struct FormatInfo {
    Format format;
    VkFormat vk;
    std::uint32_t texel_bytes;
    std::string_view name;
};

constexpr std::array<FormatInfo, 22> kFormats = {{
    {Format::Undefined, VK_FORMAT_UNDEFINED, 0, "Undefined"},
    {Format::R8Unorm, VK_FORMAT_R8_UNORM, 1, "R8Unorm"},
    {Format::Rg8Unorm, VK_FORMAT_R8G8_UNORM, 2, "Rg8Unorm"},
    {Format::Rgba8Unorm, VK_FORMAT_R8G8B8A8_UNORM, 4, "Rgba8Unorm"},
    {Format::Rgba8UnormSrgb, VK_FORMAT_R8G8B8A8_SRGB, 4, "Rgba8UnormSrgb"},
    {Format::Bgra8Unorm, VK_FORMAT_B8G8R8A8_UNORM, 4, "Bgra8Unorm"},
    {Format::Bgra8UnormSrgb, VK_FORMAT_B8G8R8A8_SRGB, 4, "Bgra8UnormSrgb"},
    {Format::R16Unorm, VK_FORMAT_R16_UNORM, 2, "R16Unorm"},
    {Format::Rg16Unorm, VK_FORMAT_R16G16_UNORM, 4, "Rg16Unorm"},
    {Format::Rgba16Unorm, VK_FORMAT_R16G16B16A16_UNORM, 8, "Rgba16Unorm"},
    {Format::R16Float, VK_FORMAT_R16_SFLOAT, 2, "R16Float"},
    {Format::Rg16Float, VK_FORMAT_R16G16_SFLOAT, 4, "Rg16Float"},
    {Format::Rgba16Float, VK_FORMAT_R16G16B16A16_SFLOAT, 8, "Rgba16Float"},
    {Format::R32Float, VK_FORMAT_R32_SFLOAT, 4, "R32Float"},
    {Format::Rg32Float, VK_FORMAT_R32G32_SFLOAT, 8, "Rg32Float"},
    {Format::Rgba32Float, VK_FORMAT_R32G32B32A32_SFLOAT, 16, "Rgba32Float"},
    {Format::R32Uint, VK_FORMAT_R32_UINT, 4, "R32Uint"},
    {Format::Rgba32Uint, VK_FORMAT_R32G32B32A32_UINT, 16, "Rgba32Uint"},
    {Format::Rgb10a2Unorm, VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4, "Rgb10a2Unorm"},
    {Format::Depth16Unorm, VK_FORMAT_D16_UNORM, 2, "Depth16Unorm"},
    {Format::Depth32Float, VK_FORMAT_D32_SFLOAT, 4, "Depth32Float"},
    {Format::Depth32FloatStencil8, VK_FORMAT_D32_SFLOAT_S8_UINT, 5, "Depth32FloatStencil8"},
}};

const FormatInfo& info(Format format) { return kFormats[static_cast<std::size_t>(format)]; }

}  // namespace

std::string_view format_name(Format format) { return info(format).name; }
std::uint32_t format_texel_bytes(Format format) { return info(format).texel_bytes; }
bool is_depth_format(Format format) {
    return format == Format::Depth16Unorm || format == Format::Depth32Float || format == Format::Depth32FloatStencil8;
}

std::string_view adapter_kind_name(AdapterKind kind) {
    switch (kind) {
        case AdapterKind::Integrated: return "IntegratedGpu";
        case AdapterKind::Discrete: return "DiscreteGpu";
        case AdapterKind::Virtual: return "VirtualGpu";
        case AdapterKind::Cpu: return "Cpu";
        case AdapterKind::Other: break;
    }
    return "Other";
}

namespace detail {

Format format_from_vk(VkFormat vk) {
    for (const auto& f : kFormats)
        if (f.vk == vk) return f.format;
    return Format::Undefined;
}

VkFormat to_vk(Format format) { return info(format).vk; }

VkImageAspectFlags aspect_of(Format format, TextureAspect aspect) {
    if (!is_depth_format(format)) return VK_IMAGE_ASPECT_COLOR_BIT;
    if (aspect == TextureAspect::DepthOnly) return VK_IMAGE_ASPECT_DEPTH_BIT;
    if (aspect == TextureAspect::StencilOnly) return VK_IMAGE_ASPECT_STENCIL_BIT;
    return format == Format::Depth32FloatStencil8 ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                                  : VK_IMAGE_ASPECT_DEPTH_BIT;
}

VkShaderStageFlags to_vk(ShaderStage stages) {
    VkShaderStageFlags flags = 0;
    if (has_stage(stages, ShaderStage::Vertex)) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (has_stage(stages, ShaderStage::Fragment)) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (has_stage(stages, ShaderStage::Compute)) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    return flags;
}

VkCompareOp to_vk(CompareFunction function) {
    constexpr std::array<VkCompareOp, 8> ops = {VK_COMPARE_OP_NEVER,     VK_COMPARE_OP_LESS,
                                                VK_COMPARE_OP_EQUAL,     VK_COMPARE_OP_LESS_OR_EQUAL,
                                                VK_COMPARE_OP_GREATER,   VK_COMPARE_OP_NOT_EQUAL,
                                                VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
    return ops[static_cast<std::size_t>(function)];
}

}  // namespace detail
}  // namespace nuvra::gpu

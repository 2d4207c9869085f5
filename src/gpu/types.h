// src/gpu/types.h: plain values of the GPU layer: formats, usages, descriptors of every object,
// GPU errors and what an adapter offers. No Vulkan types; included by every GPU user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/stored_shader.h"

namespace nuvra::gpu {

#define NUVRA_GPU_FLAGS(E)                                                                  \
    constexpr E operator|(E a, E b) {                                                       \
        return static_cast<E>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b)); \
    }                                                                                       \
    constexpr bool has(E set, E flag) {                                                     \
        return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;  \
    }

// ---------------------------------------------------------------------------------------------
// Formats and usages

enum class Format : std::uint8_t {
    Undefined,
    R8Unorm, Rg8Unorm, Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb,
    R16Unorm, Rg16Unorm, Rgba16Unorm,
    R16Float, Rg16Float, Rgba16Float,
    R32Float, Rg32Float, Rgba32Float,
    R32Uint, Rgba32Uint,
    Rgb10a2Unorm,
    Depth16Unorm, Depth32Float, Depth32FloatStencil8,
};
std::string_view format_name(Format format);
std::uint32_t format_texel_bytes(Format format);  // 0 for Undefined
bool is_depth_format(Format format);

enum class BufferUsage : std::uint32_t {
    None = 0,
    MapRead = 1 << 0,    // host-visible, for reading results back
    MapWrite = 1 << 1,   // host-visible, written by the CPU directly
    CopySrc = 1 << 2,
    CopyDst = 1 << 3,
    Index = 1 << 4,
    Vertex = 1 << 5,
    Uniform = 1 << 6,
    Storage = 1 << 7,
    Indirect = 1 << 8,
    QueryResolve = 1 << 9,
};
NUVRA_GPU_FLAGS(BufferUsage)

enum class TextureUsage : std::uint32_t {
    None = 0,
    CopySrc = 1 << 0,
    CopyDst = 1 << 1,
    Sampled = 1 << 2,
    Storage = 1 << 3,
    RenderTarget = 1 << 4,
};
NUVRA_GPU_FLAGS(TextureUsage)

struct Extent3D {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_layers = 1;  // depth of a 3D texture, else the array layer count
    bool operator==(const Extent3D&) const = default;
};

struct Origin3D {
    std::uint32_t x = 0, y = 0, z = 0;  // z: the array layer of a 2D texture
};

// ---------------------------------------------------------------------------------------------
// Buffers, textures, views, samplers

struct BufferDesc {
    std::string_view label;             // copied into the handle; empty: the caller's file:line
    std::uint64_t size = 0;             // bytes
    BufferUsage usage = BufferUsage::None;
};

enum class TextureDimension : std::uint8_t { D1, D2, D3 };

struct TextureDesc {
    std::string_view label;
    Extent3D size{};
    Format format = Format::Rgba8Unorm;
    TextureUsage usage = TextureUsage::Sampled;
    TextureDimension dimension = TextureDimension::D2;
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1;
};

enum class ViewDimension : std::uint8_t { Auto, D1, D2, D2Array, Cube, CubeArray, D3 };
enum class TextureAspect : std::uint8_t { All, DepthOnly, StencilOnly };

struct TextureViewDesc {
    std::string_view label;
    Format format = Format::Undefined;          // Undefined: the texture's format
    ViewDimension dimension = ViewDimension::Auto;
    TextureAspect aspect = TextureAspect::All;
    std::uint32_t base_mip_level = 0;
    std::uint32_t mip_level_count = 0;          // 0: every level from the base on
    std::uint32_t base_array_layer = 0;
    std::uint32_t array_layer_count = 0;        // 0: every layer from the base on
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct SamplerDesc {
    std::string_view label;
    AddressMode address_u = AddressMode::ClampToEdge;
    AddressMode address_v = AddressMode::ClampToEdge;
    AddressMode address_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::optional<CompareFunction> compare;     // set: a comparison sampler
    std::uint16_t max_anisotropy = 1;
};

// ---------------------------------------------------------------------------------------------
// Bindings

enum class BindingType : std::uint8_t {
    UniformBuffer, StorageBuffer, ReadOnlyStorageBuffer,
    Sampler, ComparisonSampler,
    SampledTexture, StorageTexture,
};
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };
enum class StorageAccess : std::uint8_t { WriteOnly, ReadOnly, ReadWrite };

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    ShaderStage visibility = ShaderStage::Compute;
    BindingType type = BindingType::UniformBuffer;
    bool has_dynamic_offset = false;                   // buffers
    std::uint64_t min_binding_size = 0;                // buffers; 0: no minimum
    TextureSampleType sample_type = TextureSampleType::Float;  // sampled textures
    ViewDimension view_dimension = ViewDimension::D2;  // textures
    bool multisampled = false;                         // sampled textures
    Format storage_format = Format::Undefined;         // storage textures: required
    StorageAccess access = StorageAccess::WriteOnly;   // storage textures
};

struct BindGroupLayoutDesc {
    std::string_view label;
    std::span<const BindGroupLayoutEntry> entries;
};

class Buffer;
class Sampler;
class TextureView;
class BindGroupLayout;

// One resource of a bind group: exactly one of buffer, sampler and view is set.
struct BindGroupEntry {
    std::uint32_t binding = 0;
    const Buffer* buffer = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;                            // 0: the rest of the buffer
    const Sampler* sampler = nullptr;
    const TextureView* view = nullptr;
};

struct BindGroupDesc {
    std::string_view label;
    const BindGroupLayout* layout = nullptr;
    std::span<const BindGroupEntry> entries;
};

struct PipelineLayoutDesc {
    std::string_view label;
    std::span<const BindGroupLayout* const> bind_group_layouts;  // group i is set i
};

// ---------------------------------------------------------------------------------------------
// Shaders and pipelines

class ShaderModule;
class PipelineLayout;

struct ShaderModuleDesc {
    std::string_view label;
    std::span<const ShaderEntry> entries;  // usually a StoredShader's entries
};

struct ComputePipelineDesc {
    std::string_view label;
    const PipelineLayout* layout = nullptr;
    const ShaderModule* module = nullptr;
    std::string_view entry_point;
};

enum class VertexFormat : std::uint8_t {
    Float32, Float32x2, Float32x3, Float32x4,
    Uint32, Uint32x2, Uint32x3, Uint32x4, Sint32,
    Unorm8x4, Uint8x4, Float16x2, Float16x4, Unorm16x2, Snorm16x2,
};
enum class VertexStepMode : std::uint8_t { Vertex, Instance };

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x2;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
    std::uint64_t stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::span<const VertexAttribute> attributes;
};

enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
};

struct DepthStencilState {
    Format format = Format::Depth32Float;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::Always;
};

enum class BlendFactor : std::uint8_t {
    Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha, OneMinusDstAlpha,
    Constant, OneMinusConstant,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
};

enum class ColorWrite : std::uint32_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
NUVRA_GPU_FLAGS(ColorWrite)

struct ColorTargetState {
    Format format = Format::Rgba8Unorm;
    std::optional<BlendState> blend;
    ColorWrite write_mask = ColorWrite::All;
};

struct VertexState {
    const ShaderModule* module = nullptr;
    std::string_view entry_point;
    std::span<const VertexBufferLayout> buffers;
};

struct FragmentState {
    const ShaderModule* module = nullptr;
    std::string_view entry_point;
    std::span<const ColorTargetState> targets;
};

struct RenderPipelineDesc {
    std::string_view label;
    const PipelineLayout* layout = nullptr;
    VertexState vertex;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    std::uint32_t sample_count = 1;
    std::optional<FragmentState> fragment;
};

// ---------------------------------------------------------------------------------------------
// Queries and command encoding

enum class QueryType : std::uint8_t { Timestamp };

struct QuerySetDesc {
    std::string_view label;
    QueryType type = QueryType::Timestamp;
    std::uint32_t count = 0;
};

class QuerySet;

// Timestamps written when a pass begins and ends.
struct PassTimestampWrites {
    const QuerySet* query_set = nullptr;
    std::optional<std::uint32_t> beginning_index;
    std::optional<std::uint32_t> end_index;
};

struct CommandEncoderDesc {
    std::string_view label;
};

struct ComputePassDesc {
    std::string_view label;
    std::optional<PassTimestampWrites> timestamp_writes;
};

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};

struct RenderPassColorAttachment {
    const TextureView* view = nullptr;
    const TextureView* resolve_target = nullptr;  // multisampled views: averaged into this one
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
    Color clear_value{};
};

struct RenderPassDepthAttachment {
    const TextureView* view = nullptr;
    LoadOp depth_load_op = LoadOp::Clear;
    StoreOp depth_store_op = StoreOp::Store;
    float depth_clear_value = 1.0f;
};

struct RenderPassDesc {
    std::string_view label;
    std::span<const RenderPassColorAttachment> color_attachments;
    std::optional<RenderPassDepthAttachment> depth_attachment;
    std::optional<PassTimestampWrites> timestamp_writes;
};

// Where texel data sits in a buffer for copies between buffers and textures.
struct TexelCopyBufferLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;     // a multiple of the texel size; 0: tightly packed
    std::uint32_t rows_per_image = 0;    // 0: the copy's height
};

class Texture;

struct TexelCopyTextureInfo {
    const Texture* texture = nullptr;
    std::uint32_t mip_level = 0;
    Origin3D origin{};
    TextureAspect aspect = TextureAspect::All;
};

// The queue's timeline value of one submission; work is complete once the queue reaches it.
struct SubmissionIndex {
    std::uint64_t value = 0;
    auto operator<=>(const SubmissionIndex&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Errors

enum class GpuErrorKind : std::uint8_t { OutOfMemory, Validation, Internal };

struct GpuError {
    GpuErrorKind kind = GpuErrorKind::Validation;
    std::string description;            // validation and internal errors
    std::vector<std::string> sources;   // out-of-memory: the chain of causes, outermost first
};

// A validation or internal error's description; for out of memory "Out of Memory" followed by
// ": " and each source (at most eight, then ": ...").
std::string describe_gpu_error(const GpuError& error);

enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

// ---------------------------------------------------------------------------------------------
// Adapters and devices

enum class AdapterKind : std::uint8_t { Other, Integrated, Discrete, Virtual, Cpu };
std::string_view adapter_kind_name(AdapterKind kind);

struct MemoryHeap {
    std::uint64_t size_bytes = 0;
    bool is_device_local = false;
    std::optional<std::uint64_t> budget_bytes;  // where the driver reports a budget
    std::optional<std::uint64_t> usage_bytes;
};

struct AdapterInfo {
    std::string name;
    AdapterKind kind = AdapterKind::Other;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::string backend = "Vulkan";
    std::string driver;                          // driver name
    std::string driver_info;                     // driver version text
    std::array<std::uint8_t, 16> device_uuid{};  // stable across processes
    std::optional<std::array<std::uint8_t, 8>> device_luid;
    std::uint32_t api_version = 0;
    std::vector<MemoryHeap> memory_heaps;
};

struct DeviceFeatures {
    bool timestamp_queries = false;         // timestamps in command encoders and passes
    bool sixteen_bit_norm_formats = false;  // R16Unorm, Rg16Unorm, Rgba16Unorm sampled and stored
};

struct DeviceLimits {
    std::uint32_t max_texture_dimension_1d = 0;
    std::uint32_t max_texture_dimension_2d = 0;
    std::uint32_t max_texture_dimension_3d = 0;
    std::uint32_t max_texture_array_layers = 0;
    std::uint32_t max_bind_groups = 0;
    std::uint64_t max_buffer_size = 0;
    std::uint64_t max_uniform_buffer_binding_size = 0;
    std::uint64_t max_storage_buffer_binding_size = 0;
    std::uint32_t min_uniform_buffer_offset_alignment = 0;
    std::uint32_t min_storage_buffer_offset_alignment = 0;
    std::uint32_t max_vertex_buffers = 0;
    std::uint32_t max_vertex_attributes = 0;
    std::uint32_t max_vertex_buffer_array_stride = 0;
    std::uint32_t max_color_attachments = 0;
    std::uint32_t max_compute_invocations_per_workgroup = 0;
    std::array<std::uint32_t, 3> max_compute_workgroups_per_dimension{};
    float max_sampler_anisotropy = 1.0f;
};

#undef NUVRA_GPU_FLAGS

}  // namespace nuvra::gpu

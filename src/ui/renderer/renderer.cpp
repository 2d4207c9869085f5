#include "ui/renderer/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "logging/logging.h"
#include "ui/renderer/backdrop_blur.h"
#include "ui/renderer/glyph_atlas.h"
#include "ui/renderer/shaders/ui_glyph.h"
#include "ui/renderer/shaders/ui_icon.h"
#include "ui/renderer/shaders/ui_picture.h"
#include "ui/renderer/shaders/ui_primitive.h"
#include "ui/renderer/shaders/ui_tile.h"
#include "ui/text/text.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

using gpu::BindingType;
using gpu::ShaderStage;

constexpr const char* kTextLogTarget = "nuvra::ui::text";
constexpr std::uint32_t kShapingKeepAge = 120;
constexpr std::uint32_t kGlyphAtlasStart = 512;
constexpr std::uint32_t kGlyphAtlasMax = 4096;
constexpr std::uint32_t kPreviewTileWidth = 160, kPreviewTileHeight = 90;

// Colour = source x source alpha + destination x (1 - source alpha); alpha = source + destination
// x (1 - source alpha): the canvases end up holding premultiplied colour.
constexpr gpu::BlendState kOver{
    .color = {gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
    .alpha = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};

// One glyph as the text pipeline reads it: target rect, atlas rect (texels), colour, bounds.
struct GlyphInstance {
    std::array<float, 4> rect, atlas, colour, bounds;
};
static_assert(sizeof(GlyphInstance) == 64);

template <class T>
Result<void> make(Result<T> result, T& slot) {
    if (!result) return std::unexpected(result.error());
    slot = std::move(*result);
    return {};
}

#define NUVRA_TRY(expr)                                    \
    if (auto nuvra_try_ = (expr); !nuvra_try_) return std::unexpected(nuvra_try_.error())

// An instance kind: its GPU buffer (grown by doubling, never shrunk) and the per-layer ranges of
// the frame last uploaded.
struct Instances {
    std::string_view label;
    std::uint64_t stride = 0;
    std::uint64_t capacity = 0;
    gpu::Buffer buffer;
    std::array<std::uint32_t, kLayerCount> first{}, count{};

    Result<void> reserve(gpu::Device& device, std::uint64_t needed) {
        if (buffer && needed <= capacity) return {};
        capacity = grown_capacity(capacity, needed);
        return make(device.create_buffer({.label = label,
                                          .size = capacity * stride,
                                          .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst}),
                    buffer);
    }
};

struct EyeBuffers {
    std::array<gpu::Buffer, 2> eyes;
};

Result<EyeBuffers> eye_buffers(gpu::Device& device, std::string_view left, std::string_view right,
                               std::uint64_t size) {
    EyeBuffers pair;
    const std::string_view labels[] = {left, right};
    for (int eye = 0; eye < 2; ++eye)
        NUVRA_TRY(make(device.create_buffer({.label = labels[eye],
                                             .size = size,
                                             .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
                       pair.eyes[eye]));
    return pair;
}

// Uploads two lists per layer back to back (the first list of a layer ahead of the second),
// one queue write per non-empty list, and notes each layer's range.
template <class Record>
Result<void> upload_lists(Instances& kind, gpu::Device& device, const GatedQueue& queue,
                          const std::array<const std::vector<Record>*, kLayerCount>& first_lists,
                          const std::array<const std::vector<Record>*, kLayerCount>& second_lists) {
    std::uint64_t total = 0;
    for (std::size_t l = 0; l < kLayerCount; ++l) total += first_lists[l]->size() + second_lists[l]->size();
    NUVRA_TRY(kind.reserve(device, total));
    std::uint32_t at = 0;
    for (std::size_t l = 0; l < kLayerCount; ++l) {
        kind.first[l] = at;
        for (const auto* list : {first_lists[l], second_lists[l]}) {
            if (list->empty()) continue;
            queue.write_buffer(kind.buffer, at * kind.stride, std::as_bytes(std::span(*list)));
            at += static_cast<std::uint32_t>(list->size());
        }
        kind.count[l] = at - kind.first[l];
    }
    return {};
}

template <class Record>
std::array<const std::vector<Record>*, kLayerCount> lists_of(const UiContext& ctx,
                                                             std::vector<Record> LayerLists::*member) {
    std::array<const std::vector<Record>*, kLayerCount> lists{};
    for (std::size_t l = 0; l < kLayerCount; ++l) lists[l] = &(ctx.layers[l].*member);
    return lists;
}

Result<gpu::PipelineLayout> layout_over(gpu::Device& device, std::string_view label, const gpu::BindGroupLayout& group) {
    const gpu::BindGroupLayout* groups[] = {&group};
    return device.create_pipeline_layout({.label = label, .bind_group_layouts = groups});
}

// Instanced quads: one instance-stepped buffer of `attributes` float32x4 values, six vertices each.
Result<gpu::RenderPipeline> instanced_pipeline(gpu::Device& device, std::string_view shader_label,
                                               std::string_view label, const gpu::PipelineLayout& layout,
                                               const gpu::StoredShader& shader, std::string_view fragment,
                                               gpu::Format format, std::uint64_t stride, std::uint32_t attributes) {
    auto module = device.create_shader_module({.label = shader_label, .entries = shader.entries});
    if (!module) return std::unexpected(module.error());
    std::array<gpu::VertexAttribute, 8> attribute_list{};
    for (std::uint32_t i = 0; i < attributes; ++i)
        attribute_list[i] = {.format = gpu::VertexFormat::Float32x4, .offset = 16ull * i, .shader_location = i};
    const gpu::VertexBufferLayout buffers[] = {{.stride = stride,
                                                .step_mode = gpu::VertexStepMode::Instance,
                                                .attributes = std::span(attribute_list).first(attributes)}};
    const gpu::ColorTargetState targets[] = {{.format = format, .blend = kOver}};
    return device.create_render_pipeline(
        {.label = label,
         .layout = &layout,
         .vertex = {.module = &*module, .entry_point = "vs_main", .buffers = buffers},
         .fragment = gpu::FragmentState{.module = &*module, .entry_point = fragment, .targets = targets}});
}

// Binding 0 a uniform buffer (`uniform_stages`), 1 a float texture of `dimension`, 2 a sampler.
Result<gpu::BindGroupLayout> three_entry_layout(gpu::Device& device, std::string_view label,
                                                ShaderStage uniform_stages, gpu::ViewDimension dimension) {
    const gpu::BindGroupLayoutEntry entries[] = {
        {.binding = 0, .visibility = uniform_stages, .type = BindingType::UniformBuffer},
        {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::SampledTexture,
         .view_dimension = dimension},
        {.binding = 2, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler},
    };
    return device.create_bind_group_layout({.label = label, .entries = entries});
}

Result<gpu::BindGroup> three_entry_group(gpu::Device& device, std::string_view label, const gpu::BindGroupLayout& layout,
                                         const gpu::Buffer& uniforms, const gpu::TextureView& view,
                                         const gpu::Sampler& sampler) {
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .buffer = &uniforms}, {.binding = 1, .view = &view}, {.binding = 2, .sampler = &sampler}};
    return device.create_bind_group({.label = label, .layout = &layout, .entries = entries});
}

gpu::SamplerDesc linear_sampler(std::string_view label, gpu::FilterMode mipmap = gpu::FilterMode::Nearest) {
    return {.label = label,
            .mag_filter = gpu::FilterMode::Linear,
            .min_filter = gpu::FilterMode::Linear,
            .mipmap_filter = mipmap,
            .lod_min_clamp = 0,
            .lod_max_clamp = 32};
}

std::array<float, 4> argb_to_rgba(std::uint32_t c) {
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

}  // namespace

struct UiRenderer::State {
    SurfaceDescription surface;
    float white_scale = 1;
    std::uint32_t width = 1, height = 1;

    // Shapes.
    EyeBuffers primitive_uniforms;
    gpu::BindGroupLayout primitive_layout;
    gpu::Sampler backdrop_sampler;
    gpu::Texture backdrop_placeholder;
    gpu::TextureView backdrop_placeholder_view;
    std::array<gpu::BindGroup, 2> primitive_groups;
    gpu::PipelineLayout primitive_pipeline_layout;
    gpu::RenderPipeline primitive_pipeline;
    Instances primitives{.label = "ui-primitive-instances", .stride = sizeof(PrimitiveRecord), .capacity = 256};

    // Icons.
    EyeBuffers icon_uniforms;
    gpu::Texture icon_atlas;
    gpu::TextureView icon_atlas_view;
    gpu::Sampler icon_sampler;
    gpu::BindGroupLayout icon_layout;
    std::array<gpu::BindGroup, 2> icon_groups;
    gpu::PipelineLayout icon_pipeline_layout;
    gpu::RenderPipeline icon_pipeline;
    Instances icons{.label = "ui-icon-instances", .stride = sizeof(IconRecord), .capacity = 256};

    // The hover preview tile.
    EyeBuffers tile_uniforms;
    gpu::Texture tile;
    gpu::TextureView tile_view;
    gpu::Sampler tile_sampler;
    gpu::BindGroupLayout tile_layout;
    std::array<gpu::BindGroup, 2> tile_groups;
    gpu::PipelineLayout tile_pipeline_layout;
    gpu::RenderPipeline tile_pipeline;
    Instances previews{.label = "ui-thumbnail-instances", .stride = sizeof(TileRecord), .capacity = 2};

    // Picture batches: the renderer's own two, then one per thumbnail atlas (with its texture).
    struct PictureBatch {
        EyeBuffers uniforms;
        gpu::Sampler sampler;
        gpu::RenderPipeline pipeline;
        bool is_linear = false;
        Instances instances{.label = "ui-preview-instances", .stride = sizeof(PictureRecord), .capacity = 2};
        const gpu::TextureView* picture = nullptr;
        std::uint64_t bound_texture = 0;  // the texture the bind groups were made for
        std::array<gpu::BindGroup, 2> groups;
    };
    gpu::BindGroupLayout picture_layout;
    gpu::PipelineLayout picture_pipeline_layout;
    std::array<PictureBatch, kPictureBatchCount> batches;
    std::array<gpu::Texture, 2> thumb_textures;  // by thumb_atlas::Line, File
    std::array<gpu::TextureView, 2> thumb_views;

    // Text: one glyph atlas for both eyes and every layer.
    gpu::Buffer text_uniforms;  // "ui-text-viewport": width, height
    GlyphAtlas glyphs{kGlyphAtlasStart, kGlyphAtlasMax};
    gpu::Texture glyph_texture;
    gpu::TextureView glyph_view;
    gpu::Sampler glyph_sampler;
    gpu::BindGroupLayout text_layout;
    gpu::BindGroup text_group;
    gpu::PipelineLayout text_pipeline_layout;
    gpu::RenderPipeline text_pipeline;
    Instances text{.label = "ui-text-instances", .stride = sizeof(GlyphInstance), .capacity = 256};
    std::array<std::array<std::uint32_t, kLayerCount>, 2> text_first{}, text_count{};
    PreparedText prepared;
    std::vector<GlyphInstance> glyph_scratch;

    bool has_drawing = false;
    Tween backdrop;                       // the glass's fade, 0..1
    std::uint32_t backdrop_generation = 0;  // of the blur textures the primitive groups show

    // The steps of `create`, each making its part's objects.
    Result<void> build_shapes(gpu::Device& device, gpu::Format surface_format);
    Result<void> build_icons(gpu::Device& device, const GatedQueue& queue, const baked::IconAtlas& masks);
    Result<void> build_tile(gpu::Device& device);
    Result<void> build_picture_batches(gpu::Device& device);
    Result<void> build_text(gpu::Device& device);
    Result<void> build_pipelines(gpu::Device& device, const SurfaceDescription& description);
    Result<void> ensure_glyph_texture(gpu::Device& device);
};

Result<void> UiRenderer::State::build_pipelines(gpu::Device& device, const SurfaceDescription& description) {
    const gpu::Format format = description.format;
    gpu::RenderPipeline primitive, icon, tile, text_pipe;
    NUVRA_TRY(make(instanced_pipeline(device, "ui-primitive-shader", "ui-primitive-pipeline", primitive_pipeline_layout,
                                      shaders::ui_primitive(),
                                      surface_carries_light(description) ? "fs_main_light" : "fs_main", format,
                                      sizeof(PrimitiveRecord), 7),
                   primitive));
    NUVRA_TRY(make(instanced_pipeline(device, "ui-icon-shader", "ui-icon-pipeline", icon_pipeline_layout,
                                      shaders::ui_icon(), "fs_main", format, sizeof(IconRecord), 4),
                   icon));
    NUVRA_TRY(make(instanced_pipeline(device, "ui-thumbnail-shader", "ui-thumbnail-pipeline", tile_pipeline_layout,
                                      shaders::ui_tile(), "fs_main", format, sizeof(TileRecord), 2),
                   tile));
    NUVRA_TRY(make(instanced_pipeline(device, "ui-text-shader", "ui-text-pipeline", text_pipeline_layout,
                                      shaders::ui_glyph(), "fs_main", format, sizeof(GlyphInstance), 4),
                   text_pipe));
    std::array<gpu::RenderPipeline, kPictureBatchCount> pictures;
    for (std::size_t b = 0; b < kPictureBatchCount; ++b)
        NUVRA_TRY(make(instanced_pipeline(device, "ui-preview-shader", "ui-preview-pipeline", picture_pipeline_layout,
                                          shaders::ui_picture(), batches[b].is_linear ? "fs_linear" : "fs_main",
                                          format, sizeof(PictureRecord), 5),
                       pictures[b]));
    for (std::size_t b = 0; b < kPictureBatchCount; ++b) batches[b].pipeline = std::move(pictures[b]);
    primitive_pipeline = std::move(primitive);
    icon_pipeline = std::move(icon);
    tile_pipeline = std::move(tile);
    text_pipeline = std::move(text_pipe);
    surface = description;
    white_scale = ui::hdr_white_scale(description);
    return {};
}

// The glyph texture at the atlas's size (made anew when it grew), with its bind group.
Result<void> UiRenderer::State::ensure_glyph_texture(gpu::Device& device) {
    const std::uint32_t size = glyphs.size();
    if (glyph_texture && glyph_texture.desc().size.width == size) return {};
    NUVRA_TRY(make(device.create_texture({.label = "ui-glyph-atlas",
                                          .size = {size, size, 1},
                                          .format = gpu::Format::R8Unorm,
                                          .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled}),
                   glyph_texture));
    NUVRA_TRY(make(device.create_texture_view(glyph_texture, {.label = "ui-glyph-atlas-view"}), glyph_view));
    return make(three_entry_group(device, "ui-text-bg", text_layout, text_uniforms, glyph_view, glyph_sampler),
                text_group);
}

UiRenderer::UiRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
UiRenderer::UiRenderer(UiRenderer&&) noexcept = default;
UiRenderer& UiRenderer::operator=(UiRenderer&&) noexcept = default;
UiRenderer::~UiRenderer() = default;

const SurfaceDescription& UiRenderer::surface() const { return state_->surface; }
float UiRenderer::hdr_white_scale() const { return state_->white_scale; }
const gpu::Texture& UiRenderer::preview_tile() const { return state_->tile; }
const gpu::Texture& UiRenderer::thumb_texture(std::size_t atlas) const { return state_->thumb_textures[atlas % 2]; }

Result<void> UiRenderer::rebuild_pipelines(gpu::Device& device, const SurfaceDescription& surface) {
    return state_->build_pipelines(device, surface);
}

// Shapes: per-eye uniforms, and the backdrop the glass samples (a placeholder until the blur
// hands its textures over).
Result<void> UiRenderer::State::build_shapes(gpu::Device& device, gpu::Format surface_format) {
    auto uniforms = eye_buffers(device, "ui-primitive-uniforms-left", "ui-primitive-uniforms-right", 64);
    if (!uniforms) return std::unexpected(uniforms.error());
    primitive_uniforms = std::move(*uniforms);
    NUVRA_TRY(make(three_entry_layout(device, "ui-primitive-bgl", ShaderStage::Vertex | ShaderStage::Fragment,
                                      gpu::ViewDimension::D2),
                   primitive_layout));
    NUVRA_TRY(make(device.create_sampler(linear_sampler("ui-primitive-backdrop-sampler")), backdrop_sampler));
    NUVRA_TRY(make(device.create_texture({.label = "ui-primitive-backdrop-placeholder",
                                          .size = {1, 1, 1},
                                          .format = surface_format,
                                          .usage = gpu::TextureUsage::Sampled}),
                   backdrop_placeholder));
    NUVRA_TRY(make(device.create_texture_view(backdrop_placeholder), backdrop_placeholder_view));
    constexpr std::string_view kPrimitiveGroups[] = {"ui-primitive-bg-left", "ui-primitive-bg-right"};
    for (int eye = 0; eye < 2; ++eye)
        NUVRA_TRY(make(three_entry_group(device, kPrimitiveGroups[eye], primitive_layout, primitive_uniforms.eyes[eye],
                                         backdrop_placeholder_view, backdrop_sampler),
                       primitive_groups[eye]));
    NUVRA_TRY(make(layout_over(device, "ui-primitive-pl", primitive_layout), primitive_pipeline_layout));
    return primitives.reserve(device, primitives.capacity);
}

// Icons: the mask atlas with every mip level of every mask written at once.
Result<void> UiRenderer::State::build_icons(gpu::Device& device, const GatedQueue& queue, const baked::IconAtlas& masks) {
    auto uniforms = eye_buffers(device, "ui-icon-uniforms-left", "ui-icon-uniforms-right", 16);
    if (!uniforms) return std::unexpected(uniforms.error());
    icon_uniforms = std::move(*uniforms);
    const std::uint32_t levels = std::max<std::uint32_t>(1, std::min(masks.level_count, baked::kIconLevels));
    const std::uint32_t layers = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(masks.levels[0].size() / (std::size_t{baked::kIconSize} * baked::kIconSize)));
    NUVRA_TRY(make(device.create_texture({.label = "ui-icon-atlas",
                                          .size = {baked::kIconSize, baked::kIconSize, layers},
                                          .format = gpu::Format::R8Unorm,
                                          .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled,
                                          .mip_level_count = levels}),
                   icon_atlas));
    for (std::uint32_t n = 0; n < levels; ++n) {
        const std::uint32_t side = baked::kIconSize >> n;
        const auto& bytes = masks.levels[n];
        if (bytes.size() < std::size_t{side} * side * layers) continue;  // an empty atlas: nothing to show
        queue.write_texture({.texture = &icon_atlas, .mip_level = n}, std::as_bytes(std::span(bytes)),
                            {.bytes_per_row = side, .rows_per_image = side}, {side, side, layers});
    }
    NUVRA_TRY(make(device.create_texture_view(icon_atlas, {.label = "ui-icon-atlas-view", .dimension = gpu::ViewDimension::D2Array}),
                   icon_atlas_view));
    NUVRA_TRY(make(device.create_sampler(linear_sampler("ui-icon-sampler", gpu::FilterMode::Linear)), icon_sampler));
    NUVRA_TRY(make(three_entry_layout(device, "ui-icon-bgl", ShaderStage::Vertex, gpu::ViewDimension::D2Array), icon_layout));
    constexpr std::string_view kIconGroups[] = {"ui-icon-bg-left", "ui-icon-bg-right"};
    for (int eye = 0; eye < 2; ++eye)
        NUVRA_TRY(make(three_entry_group(device, kIconGroups[eye], icon_layout, icon_uniforms.eyes[eye], icon_atlas_view,
                                         icon_sampler),
                       icon_groups[eye]));
    NUVRA_TRY(make(layout_over(device, "ui-icon-pl", icon_layout), icon_pipeline_layout));
    return icons.reserve(device, icons.capacity);
}

// The hover preview tile its users write.
Result<void> UiRenderer::State::build_tile(gpu::Device& device) {
    auto uniforms = eye_buffers(device, "ui-thumbnail-uniforms-left", "ui-thumbnail-uniforms-right", 16);
    if (!uniforms) return std::unexpected(uniforms.error());
    tile_uniforms = std::move(*uniforms);
    NUVRA_TRY(make(device.create_texture({.label = "ui-thumbnail-tile",
                                          .size = {kPreviewTileWidth, kPreviewTileHeight, 1},
                                          .format = gpu::Format::Rgba8Unorm,
                                          .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled}),
                   tile));
    NUVRA_TRY(make(device.create_texture_view(tile, {.label = "ui-thumbnail-tile-view"}), tile_view));
    NUVRA_TRY(make(device.create_sampler(linear_sampler("ui-thumbnail-sampler")), tile_sampler));
    NUVRA_TRY(make(three_entry_layout(device, "ui-thumbnail-bgl", ShaderStage::Vertex, gpu::ViewDimension::D2), tile_layout));
    constexpr std::string_view kTileGroups[] = {"ui-thumbnail-bg-left", "ui-thumbnail-bg-right"};
    for (int eye = 0; eye < 2; ++eye)
        NUVRA_TRY(make(three_entry_group(device, kTileGroups[eye], tile_layout, tile_uniforms.eyes[eye], tile_view, tile_sampler),
                       tile_groups[eye]));
    NUVRA_TRY(make(layout_over(device, "ui-thumbnail-pl", tile_layout), tile_pipeline_layout));
    return previews.reserve(device, previews.capacity);
}

// The picture batches: their shared layouts, and per batch its uniforms, sampler and instances.
Result<void> UiRenderer::State::build_picture_batches(gpu::Device& device) {
    NUVRA_TRY(make(three_entry_layout(device, "ui-preview-bgl", ShaderStage::Vertex, gpu::ViewDimension::D2), picture_layout));
    NUVRA_TRY(make(layout_over(device, "ui-preview-pl", picture_layout), picture_pipeline_layout));
    for (std::size_t b = 0; b < kPictureBatchCount; ++b) {
        auto& batch = batches[b];
        batch.is_linear = b == picture_batch::OwnLinear;
        auto uniforms = eye_buffers(device, "ui-preview-uniforms-left", "ui-preview-uniforms-right", 16);
        if (!uniforms) return std::unexpected(uniforms.error());
        batch.uniforms = std::move(*uniforms);
        NUVRA_TRY(make(device.create_sampler(linear_sampler("ui-preview-sampler")), batch.sampler));
        NUVRA_TRY(batch.instances.reserve(device, batch.instances.capacity));
    }
    return {};
}

// Text: the viewport uniform, the glyph atlas's texture and its group.
Result<void> UiRenderer::State::build_text(gpu::Device& device) {
    NUVRA_TRY(make(device.create_buffer({.label = "ui-text-viewport",
                                         .size = 16,
                                         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}),
                   text_uniforms));
    NUVRA_TRY(make(device.create_sampler({.label = "ui-glyph-sampler"}), glyph_sampler));
    NUVRA_TRY(make(three_entry_layout(device, "ui-text-bgl", ShaderStage::Vertex | ShaderStage::Fragment, gpu::ViewDimension::D2),
                   text_layout));
    NUVRA_TRY(make(layout_over(device, "ui-text-pl", text_layout), text_pipeline_layout));
    NUVRA_TRY(ensure_glyph_texture(device));
    return text.reserve(device, text.capacity);
}

Result<UiRenderer> UiRenderer::create(gpu::Device& device, const GatedQueue& queue, const SurfaceDescription& surface,
                                      const baked::IconAtlas& icons) {
    auto state = std::make_unique<State>();
    NUVRA_TRY(state->build_shapes(device, surface.format));
    NUVRA_TRY(state->build_icons(device, queue, icons));
    NUVRA_TRY(state->build_tile(device));
    NUVRA_TRY(state->build_picture_batches(device));
    NUVRA_TRY(state->build_text(device));
    NUVRA_TRY(state->build_pipelines(device, surface));
    return UiRenderer(std::move(state));
}

namespace {

void add_focus_ring(UiContext& ctx) {
    FocusRing& ring = ctx.focus_ring;
    if (ring.layer == 255) return;
    const std::uint8_t layer = std::min<std::uint8_t>(ring.layer, kLayerCount - 1);
    ring.layer = 255;
    const float group_x = ctx.groups.empty() ? 0.0f : ctx.groups.back().x_offset;
    const Corners logical{ring.rect.x - 4 + group_x, ring.rect.y - 4, ring.rect.x + ring.rect.w + 4 + group_x,
                          ring.rect.y + ring.rect.h + 4};
    const Corners physical = to_physical(ctx, logical);
    const float s = ctx.scale;
    ctx.layers[layer].primitives.push_back({.x = physical.x0,
                                            .y = physical.y0,
                                            .w = physical.x1 - physical.x0,
                                            .h = physical.y1 - physical.y0,
                                            .fill = {},
                                            .border = kAccent.with_alpha(ring.alpha),
                                            .corner_radius = (ring.radius + 4) * s,
                                            .softness = 0.5f * s,
                                            .border_width = std::max(2 * s, 0.0f),
                                            .depth = ring.depth,
                                            .fill2 = {},
                                            .clip = ring.clip});
}

// The glyph instances of both eyes, placing every glyph in the atlas first; again from the start
// when the atlas repacked meanwhile (places handed out before are stale then).
void build_glyphs(UiRenderer::State& s, text::FontSet& fonts, const std::array<bool, 2>& has_text) {
    const auto w = static_cast<float>(s.width), h = static_cast<float>(s.height);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint32_t generation = s.glyphs.generation();
        s.glyph_scratch.clear();
        for (int eye = 0; eye < 2; ++eye) {
            for (std::size_t layer = 0; layer < kLayerCount; ++layer) {
                s.text_first[eye][layer] = static_cast<std::uint32_t>(s.glyph_scratch.size());
                bool failed = false;
                if (has_text[eye] && !s.prepared.areas[eye][layer].empty()) {
                    for (const TextArea& area : s.prepared.areas[eye][layer]) {
                        const std::array<float, 4> bounds{
                            std::max(static_cast<float>(area.bounds[0]), 0.0f),
                            std::max(static_cast<float>(area.bounds[1]), 0.0f),
                            std::min(static_cast<float>(area.bounds[2]), w),
                            std::min(static_cast<float>(area.bounds[3]), h)};
                        if (bounds[0] >= bounds[2] || bounds[1] >= bounds[3]) continue;
                        const std::array<float, 4> colour = argb_to_rgba(area.colour);
                        const TextLayout& layout = *area.layout;
                        const auto size_64ths = static_cast<std::uint32_t>(std::lround(layout.font_size_px * 64));
                        for (const PlacedGlyph& g : layout.glyphs) {
                            const auto place = s.glyphs.place(fonts, {g.face, g.glyph, size_64ths});
                            if (!place) {
                                failed = true;
                                continue;
                            }
                            if (place->width == 0) continue;
                            const float x = std::round(area.left + g.x) + static_cast<float>(place->left);
                            const float y = std::round(area.top + g.y) - static_cast<float>(place->top);
                            s.glyph_scratch.push_back(
                                {.rect = {x, y, static_cast<float>(place->width), static_cast<float>(place->height)},
                                 .atlas = {static_cast<float>(place->x), static_cast<float>(place->y),
                                           static_cast<float>(place->width), static_cast<float>(place->height)},
                                 .colour = colour,
                                 .bounds = bounds});
                        }
                    }
                }
                if (failed)
                    NUVRA_LOG_WARN(kTextLogTarget, "eye={} layer={} prepare failed: {}", eye, layer,
                                   "the glyph atlas cannot grow any more");
                s.text_count[eye][layer] =
                    static_cast<std::uint32_t>(s.glyph_scratch.size()) - s.text_first[eye][layer];
            }
        }
        if (s.glyphs.generation() == generation) return;
    }
}

Result<void> upload_text(UiRenderer::State& s, UiContext& ctx, gpu::Device& device, const GatedQueue& queue,
                         float eye_separation) {
    std::array<bool, 2> has_text{};
    for (std::uint8_t eye = 0; eye < 2; ++eye)
        has_text[eye] = text_prepare(s.prepared, ctx, s.width, s.height, eye, eye_separation);
    s.glyph_scratch.clear();
    s.text_first = {};
    s.text_count = {};
    if (!ctx.fonts || (!has_text[0] && !has_text[1])) return {};
    build_glyphs(s, *ctx.fonts, has_text);

    const bool refill = s.glyphs.needs_full_refill();
    if (refill) NUVRA_TRY(s.ensure_glyph_texture(device));
    for (const GlyphUpload& upload : s.glyphs.take_uploads())
        queue.write_texture({.texture = &s.glyph_texture, .origin = {upload.x, upload.y, 0}},
                            std::as_bytes(std::span(*upload.coverage)), {.bytes_per_row = upload.width},
                            {upload.width, upload.height, 1});
    const float viewport[4] = {static_cast<float>(s.width), static_cast<float>(s.height), 0, 0};
    queue.write_buffer(s.text_uniforms, 0, std::as_bytes(std::span(viewport)));
    if (s.glyph_scratch.empty()) return {};
    NUVRA_TRY(s.text.reserve(device, s.glyph_scratch.size()));
    queue.write_buffer(s.text.buffer, 0, std::as_bytes(std::span(s.glyph_scratch)));
    return {};
}

}  // namespace

namespace {

// The thumbnail atlases' textures (made with their first upload) and their pending tiles, then
// every batch's bind groups, uniforms and records.
Result<void> prepare_pictures(UiRenderer::State& s, UiContext& ctx, gpu::Device& device, const GatedQueue& queue,
                              float w, float h, float eye_separation) {
    for (std::size_t a = 0; a < ctx.thumbs.size(); ++a) {
        ThumbAtlas& atlas = ctx.thumbs[a];
        if (!atlas.pending.empty() && !s.thumb_textures[a]) {
            NUVRA_TRY(make(device.create_texture({.label = atlas.label,
                                                  .size = {atlas.texture_width(), atlas.texture_height(), 1},
                                                  .format = gpu::Format::Rgba8Unorm,
                                                  .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::Sampled}),
                           s.thumb_textures[a]));
            NUVRA_TRY(make(device.create_texture_view(s.thumb_textures[a]), s.thumb_views[a]));
            s.batches[atlas.batch % kPictureBatchCount].picture = &s.thumb_views[a];
        }
        if (!s.thumb_textures[a]) continue;
        for (const ThumbUpload& upload : atlas.pending) {
            const std::uint32_t column = upload.slot % atlas.columns, row = upload.slot / atlas.columns;
            queue.write_texture({.texture = &s.thumb_textures[a],
                                 .origin = {column * atlas.tile_width, row * atlas.tile_height, 0}},
                                std::as_bytes(std::span(upload.pixels)),
                                {.bytes_per_row = 4 * upload.width, .rows_per_image = upload.height},
                                {upload.width, upload.height, 1});
        }
        atlas.pending.clear();
    }
    static const std::vector<PictureRecord> kNone;
    std::array<const std::vector<PictureRecord>*, kLayerCount> none{};
    none.fill(&kNone);
    for (std::size_t b = 0; b < kPictureBatchCount; ++b) {
        auto& batch = s.batches[b];
        if (batch.picture && batch.picture->texture_id() != batch.bound_texture) {
            for (int eye = 0; eye < 2; ++eye)
                NUVRA_TRY(make(three_entry_group(device, "ui-preview-bg", s.picture_layout, batch.uniforms.eyes[eye],
                                                 *batch.picture, batch.sampler),
                               batch.groups[eye]));
            batch.bound_texture = batch.picture->texture_id();
        }
        for (int eye = 0; eye < 2; ++eye)
            queue.write_buffer(batch.uniforms.eyes[eye], 0, eye_uniform_bytes(w, h, eye == 0 ? 1.0f : -1.0f, eye_separation));
        std::array<const std::vector<PictureRecord>*, kLayerCount> lists{};
        for (std::size_t l = 0; l < kLayerCount; ++l) lists[l] = &ctx.layers[l].pictures[b];
        NUVRA_TRY(upload_lists(batch.instances, device, queue, none, lists));
    }
    return {};
}

}  // namespace

void UiRenderer::set_batch_picture(std::uint8_t batch, const gpu::TextureView* view) {
    if (batch != picture_batch::Own && batch != picture_batch::OwnLinear) return;
    auto& b = state_->batches[batch];
    b.picture = view;
    if (!view) {
        b.bound_texture = 0;
        b.groups = {};
    }
}

Result<bool> prepare_ui_draw(UiRenderer& renderer, UiContext& ctx, gpu::Device& device, const GatedQueue& queue,
                             float eye_separation, std::uint32_t packing, bool is_packed, std::uint8_t left_mirror,
                             std::uint8_t right_mirror, float backdrop_amount) {
    UiRenderer::State& s = renderer.state();
    add_focus_ring(ctx);
    s.has_drawing = false;
    // A hidden UI draws nothing, but for the urgent notices the toast list shows over it.
    const LayerLists& notices = ctx.layers[layer::Toast];
    const bool has_notice = !notices.primitives.empty() || !ctx.text[layer::Toast].empty();
    if (!ctx.flags.focus_targets_accepted && has_notice) ctx_clear_records(ctx, layer::Toast);
    if (!ctx.flags.focus_targets_accepted && !has_notice) {
        ctx_clear_records(ctx);
        s.primitives.count = s.icons.count = s.previews.count = {};
        for (auto& batch : s.batches) batch.instances.count = {};
        s.text_count = {};
        ui_text_trim(renderer, ctx);
        return false;
    }
    s.width = std::max(ctx.surface_width, 1u);
    s.height = std::max(ctx.surface_height, 1u);
    const auto w = static_cast<float>(s.width), h = static_cast<float>(s.height);
    const float amount = std::clamp(std::isnan(backdrop_amount) ? 0.0f : backdrop_amount, 0.0f, 1.0f);

    const auto backdrop = backdrop_transforms(packing, is_packed, left_mirror, right_mirror);
    for (int eye = 0; eye < 2; ++eye) {
        const float sign = eye == 0 ? 1.0f : -1.0f;
        const auto primitive = primitive_uniform_bytes({.width = w,
                                                        .height = h,
                                                        .eye_sign = sign,
                                                        .eye_separation = eye_separation,
                                                        .backdrop = backdrop[eye],
                                                        .backdrop_amount = amount,
                                                        .ui_scale = std::max(ctx.scale, 0.1f),
                                                        .hdr_white_scale = s.white_scale});
        queue.write_buffer(s.primitive_uniforms.eyes[eye], 0, primitive);
        const auto eye_block = eye_uniform_bytes(w, h, sign, eye_separation);
        queue.write_buffer(s.icon_uniforms.eyes[eye], 0, eye_block);
        queue.write_buffer(s.tile_uniforms.eyes[eye], 0, eye_block);
    }
    NUVRA_TRY(upload_lists(s.primitives, device, queue, lists_of(ctx, &LayerLists::shadows),
                           lists_of(ctx, &LayerLists::primitives)));
    NUVRA_TRY(upload_lists(s.icons, device, queue, lists_of(ctx, &LayerLists::icons_under),
                           lists_of(ctx, &LayerLists::icons)));
    NUVRA_TRY(upload_lists(s.previews, device, queue, lists_of(ctx, &LayerLists::stereo_pictures),
                           lists_of(ctx, &LayerLists::previews)));
    // Stereo pictures share the tile records but have no picture bound here: they are not drawn.
    for (std::size_t l = 0; l < kLayerCount; ++l) {
        s.previews.first[l] += static_cast<std::uint32_t>(ctx.layers[l].stereo_pictures.size());
        s.previews.count[l] -= static_cast<std::uint32_t>(ctx.layers[l].stereo_pictures.size());
    }
    NUVRA_TRY(prepare_pictures(s, ctx, device, queue, w, h, eye_separation));
    NUVRA_TRY(upload_text(s, ctx, device, queue, eye_separation));

    for (std::size_t l = 0; l < kLayerCount && !s.has_drawing; ++l)
        s.has_drawing = s.primitives.count[l] || s.icons.count[l] || s.previews.count[l] || s.text_count[0][l] ||
                        s.text_count[1][l] || std::ranges::any_of(s.batches, [l](const auto& batch) {
                            return batch.picture && batch.instances.count[l] > 0;
                        });
    return true;
}

bool ui_has_drawing(const UiRenderer& renderer) { return renderer.state().has_drawing; }

void ui_eye_pass(const UiRenderer& renderer, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                 std::uint8_t eye) {
    const UiRenderer::State& s = renderer.state();
    eye = eye == 0 ? 0 : 1;
    const gpu::RenderPassColorAttachment attachments[] = {{.view = &target, .load_op = gpu::LoadOp::Load}};
    gpu::RenderPass pass =
        encoder.begin_render_pass({.label = eye == 0 ? "ui-pass-left" : "ui-pass-right", .color_attachments = attachments});
    auto draw = [&](const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group, const gpu::Buffer& buffer,
                    std::uint32_t first, std::uint32_t count) {
        if (count == 0) return;
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.set_vertex_buffer(0, buffer);
        pass.draw(6, count, 0, first);
    };
    for (std::size_t l = 0; l < kLayerCount; ++l) {
        draw(s.primitive_pipeline, s.primitive_groups[eye], s.primitives.buffer, s.primitives.first[l],
             s.primitives.count[l]);
        draw(s.tile_pipeline, s.tile_groups[eye], s.previews.buffer, s.previews.first[l], s.previews.count[l]);
        for (const auto& batch : s.batches)
            if (batch.picture && batch.groups[eye])
                draw(batch.pipeline, batch.groups[eye], batch.instances.buffer, batch.instances.first[l],
                     batch.instances.count[l]);
        draw(s.icon_pipeline, s.icon_groups[eye], s.icons.buffer, s.icons.first[l], s.icons.count[l]);
        draw(s.text_pipeline, s.text_group, s.text.buffer, s.text_first[eye][l], s.text_count[eye][l]);
    }
    pass.end();
}

void ui_text_trim(UiRenderer& renderer, UiContext& ctx) {
    renderer.state().glyphs.clear_marks();
    if (ctx.fonts) ctx.fonts->trim_shaping_cache(kShapingKeepAge);
}

Result<bool> ui_frame_draw(UiRenderer& renderer, const UiFrameDraw& frame) {
    UiRenderer::State& s = renderer.state();
    const float target = frame.is_backdrop_wanted && !frame.is_backdrop_suppressed ? 1.0f : 0.0f;
    if (target != s.backdrop.to) {
        s.backdrop = {.start = frame.now,
                      .duration = std::chrono::milliseconds(200),
                      .from = tween_value(s.backdrop, frame.now),
                      .to = target,
                      .easing = Easing::Smoothstep};
        redraw_deadline_extend(frame.now + s.backdrop.duration);
    }
    const float amount = std::clamp(tween_value(s.backdrop, frame.now), 0.0f, 1.0f);
    auto prepared = prepare_ui_draw(renderer, frame.ctx, frame.device, frame.queue, frame.eye_separation, frame.packing,
                                    frame.is_packed, frame.left_mirror, frame.right_mirror, amount);
    if (!prepared || !*prepared) return prepared;
    if (amount > 0 && frame.ctx.flags.backdrop_needed && frame.blur && frame.backdrop_source) {
        NUVRA_TRY(frame.blur->run(frame.device, frame.queue, frame.encoder, *frame.backdrop_source, frame.width,
                                  frame.height, frame.packing, frame.is_packed));
        if (frame.blur->result() && frame.blur->generation() != s.backdrop_generation) {
            constexpr std::string_view kGroups[] = {"ui-primitive-bg-left", "ui-primitive-bg-right"};
            for (int eye = 0; eye < 2; ++eye)
                NUVRA_TRY(make(three_entry_group(frame.device, kGroups[eye], s.primitive_layout,
                                                 s.primitive_uniforms.eyes[eye], *frame.blur->result(),
                                                 s.backdrop_sampler),
                               s.primitive_groups[eye]));
            s.backdrop_generation = frame.blur->generation();
        }
    }
    const bool draws = ui_has_drawing(renderer) || frame.is_forced || !frame.may_skip;
    if (draws && frame.left && frame.right) {
        ui_eye_pass(renderer, frame.encoder, *frame.left, 0);
        ui_eye_pass(renderer, frame.encoder, *frame.right, 1);
    }
    ui_text_trim(renderer, frame.ctx);
    return draws && frame.left && frame.right;
}

}  // namespace nuvra::ui

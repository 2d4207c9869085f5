// Extraction: each view cut out of the source frame through its warp mesh and eye transform into
// its "edit-geo" picture, the uniform blocks that say how, the warp meshes, and the hash of
// everything the extraction depends on.
#include <bit>
#include <cstring>

#include "core/hash.h"
#include "video/pipeline/edit_chain/internal/stages.h"
#include "video/pipeline/edit_chain/params/source_rect.h"
#include "video/pipeline/edit_chain/params/warp_mesh.h"

namespace nuvra::video::pipeline::edit_chain::internal {
namespace {

constexpr std::uint32_t kMeshCells = 32;
constexpr std::uint32_t kMeshVertices = kMeshCells * kMeshCells * 6;

class Block {
public:
    void f32(std::size_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }
    void f32s(std::size_t at, std::initializer_list<float> values) {
        for (float v : values) f32(at, v), at += 4;
    }
    std::array<std::byte, 240> bytes{};
};

// Source transfer kinds 0..6 as the shader's transfer codes.
float transfer_code(std::uint8_t kind) {
    constexpr float kCodes[7] = {0, 1, 2, 5, 5, 3, 4};
    return kCodes[std::min<std::uint8_t>(kind, 6)];
}

}  // namespace

Result<void> keep_warp_meshes(ChainState& s, const EditParams& params, float aspect) {
    const bool missing = !s.warp_meshes[0];
    const bool assisted = std::any_of(params.warp.assists.begin(), params.warp.assists.end(), assist_is_active);
    const bool changed = !s.mesh_warp || !warp_params_eq(*s.mesh_warp, params.warp) || s.mesh_aspect != aspect ||
                         (s.rebuild_meshes && assisted);
    if (!missing && !changed) return {};
    const DisparityGrid* grid = nullptr;
    DisparityGrid from_source;
    if (s.depth_source) {
        from_source = {s.depth_source->width, s.depth_source->height, s.depth_source->values};
        grid = &from_source;
    }
    for (std::size_t view = 0; view < 2; ++view) {
        if (missing) {
            if (auto ok = take(s.warp_meshes[view], s.device->create_buffer({.label = "edit-warp-vb", .size = kMeshVertices * 16,
                                                                              .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst}));
                !ok)
                return ok;
        }
        const auto mesh = build_warp_mesh(params.warp, grid, view == 0, aspect, kMeshCells, kMeshCells);
        write(s, s.warp_meshes[view], 0, std::as_bytes(std::span(mesh)));
    }
    s.mesh_warp = params.warp;
    s.mesh_aspect = aspect;
    s.rebuild_meshes = false;
    return {};
}

std::array<std::byte, 240> extract_uniform(const ChainState& s, const EditParams& params, std::size_t view, const EditFrameInputs& in) {
    Block b;
    const float aspect = corrected_aspect(params, in.aspect);
    const OrientedTransform t = brush_view_transform(params, view == 0, aspect);
    const auto& e = t.transform;
    b.f32s(0, {e.linear[0], e.linear[1], e.linear[2], e.linear[3], e.offset[0], e.offset[1]});
    const bool second = (view != 0) != (in.right_first != params.swap_eyes);
    const bool whole_frame = s.flags.editor_view;
    const EyeRect r = eye_source_rect(in.packing, second ? 1 : 0, whole_frame ? 0 : in.geometry[0], whole_frame ? 0 : in.geometry[1],
                                      static_cast<std::uint32_t>(std::max(in.geometry[2], 0)));
    const auto& f = in.frame_rect;
    b.f32s(24, {r.scale_x * f[2], r.scale_y * f[3], r.offset_x + r.scale_x * f[0], r.offset_y + r.scale_y * f[1], 0.0f,
                transfer_code(in.transfer_kind)});
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t c = 0; c < 4; ++c) b.f32(48 + 16 * row + 4 * c, in.source_matrix[row][c]);
    const auto& m = params.color_match;
    const bool match = view == 1;
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t c = 0; c < 3; ++c) b.f32(96 + 16 * row + 4 * c, match ? m.matrix[row][c] : (row == c ? 1.0f : 0.0f));
    if (match) b.f32s(144, {m.offset[0], m.offset[1], m.offset[2]});
    // The corrected picture's aspect as the output shows it: across, unless the lead eye is turned
    // a quarter.
    const float shown = params.orient.left.turns % 2 == 1 ? 1 / aspect : aspect;
    b.f32s(160, {match ? m.vignette[0] : 0.0f, match ? m.vignette[1] : 0.0f, shown, 0.0f});
    b.f32s(176, {1, 1, 0, 0, 1, 1, 0, 0});
    const float source_scale = in.transfer_kind < 4 ? 1.0f : in.reference_white / 100.0f;
    b.f32s(208, {e.offset[2], e.offset[3], source_scale, 0.0f});
    b.f32s(224, {e.balance[0], e.balance[1], e.balance[2], e.balance[3]});
    return b.bytes;
}

std::uint64_t extract_hash(const ChainState& s, const EditParams& p, const EditFrameInputs& in) {
    SipHasher13 h;
    h.f32(p.geometry.rotation_deg);
    h.f32(p.geometry.perspective.horizontal), h.f32(p.geometry.perspective.vertical);
    for (float v : p.geometry.crop) h.f32(v);
    for (float v : {p.align.vertical, p.align.roll_deg, p.align.scale, p.align.keystone_horizontal, p.align.keystone_vertical}) h.f32(v);
    h.f32(p.convergence);
    for (float v : {p.depth_balance.upper_left, p.depth_balance.upper_right, p.depth_balance.lower_left, p.depth_balance.lower_right})
        h.f32(v);
    for (const auto& row : p.color_match.matrix)
        for (float v : row) h.f32(v);
    for (float v : p.color_match.vignette) h.f32(v);
    for (float v : p.color_match.offset) h.f32(v);
    h.f32(in.aspect);
    h.u8(p.swap_eyes);
    h.u8(p.orient.left.turns), h.u8(p.orient.left.mirror), h.u8(p.orient.right.turns), h.u8(p.orient.right.mirror);
    h.u8(static_cast<std::uint8_t>(p.warp.link));
    for (const auto& d : p.warp.disp) h.f32(d[0]), h.f32(d[1]);
    for (const auto& a : p.warp.assists) h.f32(a.anchor[0]), h.f32(a.anchor[1]), h.f32(a.shift[0]), h.f32(a.shift[1]), h.f32(a.radius);
    h.u8(0xFF);
    h.u64(s.depth_source ? 1 : 0);
    if (s.depth_source) h.u64(s.depth_source->identity);
    h.u8(s.flags.editor_view);
    h.u8(in.right_first);
    for (std::int32_t v : in.geometry) h.i32(v);
    h.u64(4);
    for (float v : in.frame_rect) h.f32(v);
    h.u8(static_cast<std::uint8_t>(in.packing));
    h.u8(in.transfer_kind);
    for (const auto& row : in.source_matrix)
        for (float v : row) h.f32(v);
    h.f32(in.source_peak);
    h.u8(0xFF);
    h.f32(in.reference_white);
    h.u64(0);  // no source copy of the chain's own
    h.u64(in.source_identity);
    h.u64(0);  // no retouched depth in the extraction
    h.u64(in.width), h.u64(in.height);
    return h.finish();
}

void record_extract(ChainState& s, gpu::CommandEncoder& encoder, gpu::GpuPassTimer* timer, const EditParams& params,
                    const EditFrameInputs& in) {
    s.view_records.clear();
    for (std::size_t view = 0; view < s.views.size(); ++view) {
        ViewTargets& v = s.views[view];
        const auto block = extract_uniform(s, params, view, in);
        EditParams unconverged_params = params;
        unconverged_params.convergence = 0;
        write(s, s.buffers.extract[view], 0, block);
        write(s, s.buffers.unconverged[view], 0, extract_uniform(s, unconverged_params, view, in));
        const gpu::RenderPassColorAttachment targets[] = {{.view = &v.geo.view, .clear_value = {0, 0, 0, 1}}};
        gpu::RenderPass pass =
            encoder.begin_render_pass({.label = "edit-extract", .color_attachments = targets, .timestamp_writes = timed(timer, "edit-extract")});
        pass.set_pipeline(s.pipelines.extract);
        pass.set_bind_group(0, v.extract_group);
        pass.set_vertex_buffer(0, s.warp_meshes[view]);
        pass.draw(kMeshVertices, 1);
        pass.end();
        ++s.counts.extract;
        s.view_records.push_back({block});
    }
}

}  // namespace nuvra::video::pipeline::edit_chain::internal

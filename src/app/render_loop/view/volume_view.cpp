#include "app/render_loop/view/volume_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/render_loop/view/internal/vec.h"

namespace nuvra::app::render_loop::view {
namespace {

using namespace internal;
using D3 = V3<double>;

Mat3d plane_rows(const VolumeView& view) {
    switch (view.plane_kind) {
        case 0: return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        case 1: return {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};
        case 2: return {{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}};
        default: return view.plane_matrix;
    }
}

D3 dims_of(const VolumeView& view) {
    return {static_cast<double>(std::max<std::uint32_t>(view.dims[0], 1)),
            static_cast<double>(std::max<std::uint32_t>(view.dims[1], 1)),
            static_cast<double>(std::max<std::uint32_t>(view.dims[2], 1))};
}

// (x, y, z, 1) through `m` with the homogeneous divide (skipped when w is nearly 0).
D3 transform_point(const Mat4d& m, const D3& p) {
    std::array<double, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
    if (std::fabs(out[3]) >= 1e-300) return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    return {out[0], out[1], out[2]};
}

double world_axis_length(const Mat4d& m, int axis) {
    return std::sqrt(m[0][axis] * m[0][axis] + m[1][axis] * m[1][axis] + m[2][axis] * m[2][axis]);
}

}  // namespace

std::optional<Mat4d> inverse(const Mat4d& m) {
    std::array<std::array<double, 8>, 4> a{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i][j];
            a[i][j + 4] = i == j ? 1 : 0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        if (std::fabs(a[pivot][col]) < 1e-300) return std::nullopt;
        std::swap(a[col], a[pivot]);
        const double p = a[col][col];
        for (double& v : a[col]) v /= p;
        for (int row = 0; row < 4; ++row) {
            if (row == col) continue;
            const double f = a[row][col];
            for (int j = 0; j < 8; ++j) a[row][j] -= f * a[col][j];
        }
    }
    Mat4d out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = a[i][j + 4];
    return out;
}

VolumeViewTransform volume_view_transform(const VolumeView& view, float aspect) {
    const Mat3d p = plane_rows(view);
    M3<double> a = view.voxel_axes;
    M3<double> a_inverse = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    if (std::fabs(determinant(a)) > 1e-300) a_inverse = internal::inverse(a);
    else a = a_inverse;  // a singular matrix frames as if the voxel axes were the unit axes
    const D3 n = dims_of(view);
    const auto to_patient = [&](const D3& voxel) { return add(mul(a, voxel), D3(view.volume_origin)); };
    const auto project = [&](const D3& patient) { return mul(p, patient); };

    D3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           std::numeric_limits<double>::infinity()};
    D3 high = scale(low, -1.0);
    for (int corner = 0; corner < 8; ++corner) {
        const D3 voxel{corner & 1 ? n[0] - 0.5 : -0.5, corner & 2 ? n[1] - 0.5 : -0.5, corner & 4 ? n[2] - 0.5 : -0.5};
        const D3 q = project(to_patient(voxel));
        for (int i = 0; i < 3; ++i) low[i] = std::min(low[i], q[i]), high[i] = std::max(high[i], q[i]);
    }
    const double ex = std::max(high[0] - low[0], 1e-6), ey = std::max(high[1] - low[1], 1e-6);
    const double fit = std::max(static_cast<double>(aspect), 0.001);
    const std::array<double, 2> size = fit > ex / ey ? std::array<double, 2>{ey * fit, ey}
                                                     : std::array<double, 2>{ex, ex / fit};
    const std::array<double, 2> corner{(low[0] + high[0]) / 2 - size[0] / 2, (low[1] + high[1]) / 2 - size[1] / 2};

    const D3 slice_voxel{view.slice_point_xy[0] * n[0] - 0.5, view.slice_point_xy[1] * n[1] - 0.5,
                         view.slice_position * n[2] - 0.5};
    const D3 slice = project(to_patient(slice_voxel));

    VolumeViewTransform out;
    out.view_size = {static_cast<float>(size[0]), static_cast<float>(size[1])};
    out.cursor = {static_cast<float>((slice[0] - corner[0]) / size[0]), static_cast<float>((slice[1] - corner[1]) / size[1])};
    out.depth_extent = static_cast<float>(high[2] - low[2]);
    out.depth_position = static_cast<float>(slice[2] - low[2]);

    // The rectangle's corner on the slice plane, and the plane's axes, back in voxel space.
    const M3<double> rows_t = transposed(M3<double>(p));
    const D3 corner_patient = mul(rows_t, D3{corner[0], corner[1], slice[2]});
    const D3 corner_voxel = mul(a_inverse, sub(corner_patient, D3(view.volume_origin)));
    const auto direction = [&](const D3& patient) { return mul(a_inverse, patient); };
    const D3 across = direction(scale(D3(p[0]), size[0])), down = direction(scale(D3(p[1]), size[1]));
    const D3 normal = direction(D3(p[2]));
    for (int i = 0; i < 3; ++i) {
        out.texture_origin[i] = static_cast<float>((corner_voxel[i] + 0.5) / n[i]);
        out.texture_x[i] = static_cast<float>(across[i] / n[i]);
        out.texture_y[i] = static_cast<float>(down[i] / n[i]);
        out.texture_normal[i] = static_cast<float>(normal[i] / n[i]);
    }
    const double normal_length = length(normal);
    out.normal_scale = normal_length > 1e-12 ? static_cast<float>(1.0 / normal_length) : 1.0f;
    return out;
}

BoxHit ray_hits_box(const std::array<double, 3>& box_min, const std::array<double, 3>& box_max,
                    const std::array<double, 3>& origin, const std::array<double, 3>& direction,
                    const std::array<double, 3>& axis_scale) {
    double enter = -std::numeric_limits<double>::infinity(), leave = std::numeric_limits<double>::infinity();
    std::uint8_t face = 0;
    for (int i = 0; i < 3; ++i) {
        const double lo = box_min[i] * axis_scale[i], hi = box_max[i] * axis_scale[i];
        const double o = origin[i] * axis_scale[i], d = direction[i] * axis_scale[i];
        if (std::fabs(d) < 1e-300) {
            if (o < lo || o > hi) return {};
            continue;
        }
        double t0 = (lo - o) / d, t1 = (hi - o) / d;
        std::uint8_t side = 0;
        if (t0 > t1) std::swap(t0, t1), side = 1;
        if (t0 > enter) enter = t0, face = static_cast<std::uint8_t>(2 * i + side);
        leave = std::min(leave, t1);
    }
    if (enter > leave || leave < 0) return {};
    return {true, face, std::max(enter, 0.0)};
}

BoxHit volume_probe_at(const VolumeView& view, std::array<float, 2> point, const Mat4d& clip_to_texture) {
    const D3 near = transform_point(clip_to_texture, {point[0], point[1], 0});
    const D3 far = transform_point(clip_to_texture, {point[0], point[1], 1});
    const D3 n = dims_of(view);
    const std::array<double, 3> axis_scale{n[0] * world_axis_length(view.world_matrix, 0),
                                           n[1] * world_axis_length(view.world_matrix, 1),
                                           n[2] * world_axis_length(view.world_matrix, 2) / 0.01};
    const std::array<double, 3> box_min{view.crop_min[0], view.crop_min[1], view.crop_min[2]};
    const std::array<double, 3> box_max{view.crop_max[0], view.crop_max[1], view.crop_max[2]};
    return ray_hits_box(box_min, box_max, near, sub(far, near), axis_scale);
}

std::pair<std::uint8_t, float> drag_crop_face(VolumeView& view, std::uint8_t face, std::array<float, 2> from,
                                              std::array<float, 2> to, const Mat4d& clip_to_texture) {
    const std::uint8_t axis = std::min<std::uint8_t>(face / 2, 2);
    const bool is_max = face % 2 == 1 && face <= 5;
    float& value = is_max ? view.crop_max[axis] : view.crop_min[axis];

    // The face axis on screen: the face centre and a step of 0.01 along the axis, projected.
    D3 centre{};
    for (int i = 0; i < 3; ++i) centre[i] = (view.crop_min[i] + view.crop_max[i]) / 2.0;
    const D3 box_centre = centre;
    centre[axis] = value;
    const auto texture_to_clip = inverse(clip_to_texture);
    double amount = 0;
    const double mx = static_cast<double>(to[0]) - from[0], my = static_cast<double>(to[1]) - from[1];
    if (texture_to_clip) {
        const D3 c0 = transform_point(*texture_to_clip, centre);
        const auto projected_step = [&](int along) {
            D3 stepped = centre;
            stepped[along] += 0.01;
            const D3 c1 = transform_point(*texture_to_clip, stepped);
            return std::array<double, 2>{c1[0] - c0[0], c1[1] - c0[1]};
        };
        // The reference length: the longest on-screen step of the three axes.
        double g = 1e-12;
        for (int i = 0; i < 3; ++i) g = std::max(g, std::hypot(projected_step(i)[0], projected_step(i)[1]));
        const auto d = projected_step(axis);
        const double d_length = std::hypot(d[0], d[1]);
        if (d_length >= 0.3 * g) {
            amount = (d[0] * mx + d[1] * my) / (d_length * d_length);
        } else {
            // The axis points nearly at the viewer: vertical pointer motion moves the face.
            const bool nearer = c0[2] < transform_point(*texture_to_clip, box_centre)[2];
            amount = (nearer ? -my : my) / g;
        }
    }
    const float moved = value + static_cast<float>(amount * 0.01);
    value = is_max ? std::clamp(moved, view.crop_min[axis] + 0.02f, 1.0f) : std::clamp(moved, 0.0f, view.crop_max[axis] - 0.02f);
    return {axis, value};
}

}  // namespace nuvra::app::render_loop::view

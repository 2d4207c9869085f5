// A medical volume shown as a slice or inside a crop box: the slice plane framed into the output
// rectangle, the crop-box face under the pointer, and dragging that face. Double precision inside,
// single precision for the GPU. Render thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/render_loop/view/scene_camera.h"

namespace nuvra::app::render_loop::view {

using Mat4d = std::array<std::array<double, 4>, 4>;  // rows
using Mat3d = std::array<std::array<double, 3>, 3>;  // rows

struct VolumeView {
    SceneCamera camera;
    std::array<float, 3> crop_min{0, 0, 0}, crop_max{1, 1, 1};  // texture units per axis
    Mat3d plane_matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};       // rows: horizontal, vertical, normal
    std::array<float, 2> slice_point_xy{0.5f, 0.5f};  // texture coordinates of the slice point
    double slice_position = 0.5;                      // its third texture coordinate
    std::uint8_t plane_kind = 0;                      // 0 axial, 1 coronal, 2 sagittal, 3 free
    std::uint8_t plane_changed = 0;
    Mat3d voxel_axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // voxel to patient, one column per voxel axis
    std::array<double, 3> volume_origin{};
    Mat4d world_matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    std::array<std::uint32_t, 3> dims{1, 1, 1};  // a zero count counts as 1
};

struct VolumeViewTransform {
    std::array<float, 2> view_size{};       // patient units
    std::array<float, 2> cursor{};          // the slice point in the view rectangle, 0..1
    std::array<float, 3> texture_origin{};  // the rectangle's corner in texture coordinates
    std::array<float, 3> texture_x{}, texture_y{};  // texture steps across the whole rectangle
    std::array<float, 3> texture_normal{};
    float normal_scale = 1;     // 1 / the normal's length in voxel units
    float depth_extent = 0;     // the volume's extent along the normal
    float depth_position = 0;   // the slice's distance from the volume's near side
};

// Frames the slice plane into an output of `aspect` (width / height), centred on the volume.
VolumeViewTransform volume_view_transform(const VolumeView& view, float aspect);

// The crop-box face a ray enters first, as 2 x axis + side (0 the minimum face).
struct BoxHit {
    bool hit = false;
    std::uint8_t face = 0;
    double distance = 0;  // entry distance along the ray, at least 0
};
BoxHit ray_hits_box(const std::array<double, 3>& box_min, const std::array<double, 3>& box_max,
                    const std::array<double, 3>& origin, const std::array<double, 3>& direction,
                    const std::array<double, 3>& axis_scale);

// The face under a pointer at eye coordinates `point` (-1..1), with the camera's clip-to-texture
// mapping of the volume for the centre eye.
BoxHit volume_probe_at(const VolumeView& view, std::array<float, 2> point, const Mat4d& clip_to_texture);

// Drags `face` from one pointer position to another: the face follows the pointer along its axis
// on screen (vertically when the axis points at the viewer), and the box never gets thinner than
// 0.02. Gives the axis and the face's new value.
std::pair<std::uint8_t, float> drag_crop_face(VolumeView& view, std::uint8_t face, std::array<float, 2> from,
                                              std::array<float, 2> to, const Mat4d& clip_to_texture);

// The inverse of a 4 x 4 matrix; none when it cannot be inverted.
std::optional<Mat4d> inverse(const Mat4d& m);

}  // namespace nuvra::app::render_loop::view

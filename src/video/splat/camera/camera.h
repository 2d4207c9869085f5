// src/video/splat/camera/camera.h: the stereo camera a splat view is seen through, the off-axis
// eye projection every splat view, probe and ray shares (depth 0 at the near plane and 1 at the
// far plane, w the view depth, x and y in -1..1 with y up), and the view record and uniform block
// the splat passes read for one eye. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nuvra::video::splat {

using Vec3f = std::array<float, 3>;
using Mat4f = std::array<float, 16>;  // column-major, for column vectors: m[column * 4 + row]

// Eye indices: 0 left, 1 right, 2 the centre between them.
inline constexpr std::uint8_t kLeftEye = 0, kRightEye = 1, kCentreEye = 2;
// -1 for the left eye, +1 for the right, 0 for the centre (and any other index).
float eye_sign(std::uint8_t eye);

struct StereoCamera {
    float shift_x = 0, shift_y = 0;   // projection shifts in normalised device units, every eye
    Vec3f position{};
    Vec3f right{-1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};  // orthonormal; right = forward x up
    Vec3f up_reference{0, 1, 0};      // the up the basis is kept upright against
    float fov_y = 0.9f;               // vertical, radians
    float aspect = 16.0f / 9.0f;      // width / height
    float convergence = 0;            // world units shown at screen depth; <= 1e-6: none
    float eye_shift = 0;              // per-eye image shift (left +, right -), normalised device units
    float depth_strength = 0;         // eye separation in percent of the half view width at convergence
    float near = 0.01f, far = 1000;   // 0 < near < far
    float carried = 0;
    float exposure = 0;               // stops
    float temperature = 0;            // colour temperature shift, neutral 0
    float cue_a = 0, cue_b = 0;       // the depth cue pair of the view uniforms
    float pop_out = 0;                // content may come convergence / (pop_out + 1) near
    float focus_distance = 1, aperture = 0;  // aperture 0: no depth of field
    std::uint32_t lens = 255;         // low byte: the lens character, 255 none
};

// Horizontal and vertical focal factors: fy = 1 / tan(fov_y / 2), fx = fy / aspect.
float focal_y(const StereoCamera& camera);
float focal_x(const StereoCamera& camera);
// Half the eye separation in world units: (convergence x 0.01 / fx) x depth_strength x 0.5.
float half_eye_separation(const StereoCamera& camera);
// The eye's position: the camera's moved by sign x half separation along `right`.
Vec3f eye_position(const StereoCamera& camera, std::uint8_t eye);

// The eye's view-projection: projection [[fx, 0, sx, 0], [0, fy, sy, 0], [0, 0, A, B], [0, 0, 1, 0]]
// times the view with rows (R, -R.E), (U, -U.E), (F, -F.E), with the off-axis shift
// sx = shift_x + fx x o / convergence - eye_shift x sign, so that a point at the convergence
// distance straight ahead lands at one place for both eyes.
Mat4f stereo_eye_projection(const StereoCamera& camera, std::uint8_t eye);
// The world-to-eye matrix: rows (R, -R.E), (U, -U.E), (F, -F.E), (0, 0, 0, 1).
Mat4f eye_view_matrix(const StereoCamera& camera, std::uint8_t eye);
// A copy whose up_reference is `up` and whose basis is rebuilt around it from the forward
// direction; an `up` parallel to forward keeps the old basis.
StereoCamera reorient_camera_up(const StereoCamera& camera, const Vec3f& up);

// ---- The view record and its uniform block ----------------------------------------------------

// A lens tile's region; the neutral region (no lens) has every field 0 except the reduction 1.
struct SplatRegion {
    std::uint32_t active = 0;       // 1: a region is active
    std::int32_t slice = 0;
    std::uint8_t has_sub_rect = 0;  // bit 0
    std::array<float, 4> sub_rect{};  // reduced pixels
    float reduction = 1;
    float blur_variance = 0;
    std::uint32_t region_index = 0;
};

struct SplatView {
    std::uint32_t has_reference_points = 0;  // low byte tested
    Vec3f reference_a{}, reference_b{};
    float reference_a_w = 0;
    float focus_distance = 1, aperture = 0;
    std::uint32_t lens = 255;
    Mat4f view{}, view_proj{};
    std::array<float, 2> focal{};  // (width / 2 x fx, -max(height, 1) / 2 x fy) pixels
    float near = 0, far = 0;
    float eye_parallax = 0, inv_convergence = 0, near_limit = 0, eye_shift = 0;
    std::array<float, 40> cull_planes{};  // ten planes a.x + b.y + c.z + d >= 0
    std::array<float, 2> cue{};
    std::uint8_t eye = kCentreEye;
};

// The view record of one eye of `camera` at a target of width x height.
SplatView build_splat_view(const StereoCamera& camera, std::uint8_t eye, std::uint32_t width, std::uint32_t height);
// The ten culling planes, always from the centre eye widened for stereo, so both eyes of a frame
// share one culling volume.
std::array<float, 40> splat_cull_planes(const StereoCamera& camera);

// What the uniform block reads of the scene.
struct SplatSceneFacts {
    std::uint32_t drawn_count = 0;     // splats ready to draw
    std::uint32_t harmonics_degree = 0;
    std::uint32_t row_width = 1;       // the device's workgroups per dimension
    std::uint8_t filter_mode = 0;      // 0 classic, 1 antialiased, 2 antialiased with mip dilation
    float filter_value = 0;
};

inline constexpr std::size_t kSplatViewUniformBytes = 496;
using SplatViewUniforms = std::array<std::byte, kSplatViewUniformBytes>;

// The 496-byte little-endian block the compute and raster passes read for one view.
SplatViewUniforms splat_view_uniforms(const SplatView& view, const SplatSceneFacts& scene, std::uint32_t width,
                                      std::uint32_t height, float key_scale, std::uint8_t probe, const SplatRegion& region);

// The slot of a view in the scene's uniform buffer: the eye (0 to 2) without a region or for the
// centre eye, else (eye x 48 + slice) x regions + region index + 3.
std::uint32_t splat_view_slot(std::uint8_t eye, const SplatRegion& region, std::uint32_t regions_per_slice);

}  // namespace nuvra::video::splat

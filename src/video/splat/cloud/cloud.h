// src/video/splat/cloud/cloud.h: the one in-memory form of a Gaussian-splat scene that every
// reader returns, its spherical-harmonic block, the scene facts a file may carry, the operations
// on whole clouds (merging part harmonics, dropping primitives, the per-primitive measures) and the
// small conversions the readers share. Depends on fan. Pure data and functions; a cloud is built
// on one thread, the range measures run on disjoint ranges of a read-only cloud from any thread.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fan/fan.h"
#include "video/splat/chunks/chunks.h"

namespace nuvra::video::splat {

// One Gaussian: rotation (w, x, y, z), position, linear scale, colour 0..1, linear opacity;
// fourteen consecutive floats.
using Splat = chunks::Splat;
static_assert(sizeof(Splat) == 14 * sizeof(float));

// Readers accept at most this many primitives from one file.
inline constexpr std::uint64_t kMaxPrimitives = 64'000'000;

// The screen-space filter a scene was trained with, which the renderer reproduces.
enum class ScreenFilter : std::uint8_t {
    AntialiasedReference = 0,  // a dilation of 0.3 px² with opacity compensation
    AntialiasedMip = 1,        // a dilation of 0.1 px² with opacity compensation
    Classic = 2,               // a dilation of 0.3 px² without compensation
    Unset = 255,               // the file says nothing: the viewer's own setting decides
};

// The view-dependent colour of every primitive: per primitive 3 × (degree + 1)² floats,
// channel-major (red run, green run, blue run), each run starting with its degree-0 coefficient.
struct ShHarmonics {
    std::vector<float> coefficients;
    std::uint8_t degree = 1;  // 1, 2 or 3; a cloud without bands has no ShHarmonics at all

    static constexpr std::size_t stride_for(unsigned degree) { return 3u * (degree + 1) * (degree + 1); }
    std::size_t stride() const { return stride_for(degree); }
    // True when the block holds exactly `primitives` blocks of a degree from 1 to 3.
    bool describes(std::uint64_t primitives) const;

    // Keeps, in order, the blocks of the primitives whose flag is non-zero, moving them down in
    // place. One flag per primitive of the block; anything else is a program fault.
    void retain_primitives(std::span<const std::uint8_t> keep);
};

// A camera saved in the file.
struct SavedView {
    std::array<float, 3> eye{};
    std::array<float, 3> right{};
    std::array<float, 3> up{};
    std::array<float, 3> forward{};  // into the scene
    std::array<float, 3> target{};
    float tan_half_fov_x = 0;
    float aspect = 1;  // width ÷ height
};
// True when at least one primitive lies inside the view's frustum (in front of the eye, within
// the horizontal and vertical half angles).
bool view_sees_any(const SavedView& view, std::span<const Splat> splats);

// Pinhole camera of the capture, in pixels.
struct Intrinsics {
    float fx = 0, fy = 0, cx = 0, cy = 0;
    std::uint32_t width = 0, height = 0;
    bool operator==(const Intrinsics&) const = default;
};

// The scene as a reader returns it. Every side array is indexed like `splats`.
struct SplatCloud {
    std::vector<Splat> splats;
    std::optional<ShHarmonics> harmonics;
    std::optional<SavedView> view;               // attached only when it sees the scene
    std::optional<std::array<float, 3>> up;      // vertical axis the file states
    std::optional<Intrinsics> intrinsics;
    float min_radius = 0;                        // smallest on-screen radius asked for; 0 none
    ScreenFilter screen_filter = ScreenFilter::Unset;
};

// One independently read piece of a scene (a project model, a level-of-detail chunk) given to
// the merge: its primitive count, its degree (0 without bands) and its coefficients.
struct HarmonicsPart {
    std::uint64_t primitive_count = 0;
    std::uint8_t degree = 0;
    std::span<const float> coefficients;
};

// The whole scene's block from its parts in part order, or none: when there are no parts, a part
// has no bands, the degrees differ (logged as a warning), or the joined block does not describe
// `total_primitives`.
std::optional<ShHarmonics> merge_part_harmonics(std::span<const HarmonicsPart> parts, std::uint64_t total_primitives);

// Euclidean distance from `centre` of each position in `range`, in single precision.
std::vector<float> distances_from_point(std::span<const std::array<float, 3>> positions,
                                        const std::array<float, 3>& centre, fan::ItemRange range);

// The ranking weight of each splat of `range`: geometric-mean radius times opacity, 0 when not
// finite. Larger is more visible.
float visibility_weight(const Splat& splat);
std::vector<float> visibility_weights(std::span<const Splat> splats, fan::ItemRange range);

// --- Conversions the readers share. ---

inline constexpr float kShC0 = 0.28209478f;  // the degree-0 basis value

// 0.5 + C0 × dc, clamped to 0..1 (a NaN stays NaN only where a reader's rules keep it).
inline float colour_from_dc(float dc) {
    const float c = 0.5f + kShC0 * dc;
    return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}
// The logistic function in the form that never overflows.
inline float logistic(float v) {
    if (v >= 0.0f) return 1.0f / (std::exp(-v) + 1.0f);
    const float e = std::exp(v);
    return e / (e + 1.0f);
}
// exp in double precision of a single-precision argument, narrowed.
inline float exp_narrowed(float v) { return static_cast<float>(std::exp(static_cast<double>(v))); }
// `q` divided by its length when that length is finite and above `min_length`, else the identity.
std::array<float, 4> normalised_or_identity(const std::array<float, 4>& q, float min_length);

// A reader's failure: a kind callers branch on and the display text.
template <class Kind>
struct SplatReadError {
    Kind kind{};
    std::string message;
    const std::string& text() const { return message; }
};

}  // namespace nuvra::video::splat

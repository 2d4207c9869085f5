// How a source carries its two views and its projection: the shared layout and projection types,
// and the decision from container side data, name tags and frame shape (no pixels are read).
// Pure functions without state; any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvra::detection {

// How the two views share one frame. The names are the texts logs print ("TwoD", "SbsFull").
enum class LayoutKind : std::uint8_t {
    TwoD,             // one view only
    SbsHalf,          // side by side, each view squeezed to half width
    SbsFull,          // side by side at full width: the frame is twice as wide as one view
    TbHalf,           // top and bottom, each squeezed to half height
    TbFull,           // top and bottom at full height
    RowInterleaved,   // rows alternate between the views (also field-sequential material)
    Rgbd,             // colour picture left, grey depth map right
    PreComposited3D,  // already composed for one kind of 3D display; shown as it is
};

enum class PreCompositedKind : std::uint8_t { Anaglyph, Checkerboard, ColumnInterleaved, FrameSequential };

struct StereoLayout {
    LayoutKind kind = LayoutKind::TwoD;
    PreCompositedKind composited = PreCompositedKind::Anaglyph;  // only for PreComposited3D

    constexpr StereoLayout() = default;
    constexpr StereoLayout(LayoutKind layout_kind) : kind(layout_kind) {}  // NOLINT: reads as the kind
    static constexpr StereoLayout precomposited(PreCompositedKind k) {
        StereoLayout layout(LayoutKind::PreComposited3D);
        layout.composited = k;
        return layout;
    }
    constexpr bool operator==(const StereoLayout& other) const {
        return kind == other.kind && (kind != LayoutKind::PreComposited3D || composited == other.composited);
    }
    constexpr bool is_side_by_side() const { return kind == LayoutKind::SbsHalf || kind == LayoutKind::SbsFull; }
    constexpr bool is_top_bottom() const { return kind == LayoutKind::TbHalf || kind == LayoutKind::TbFull; }
};

// "TwoD", "SbsFull", ... and "PreComposited3D(Anaglyph)" for pre-composited frames.
std::string_view layout_name(StereoLayout layout);

// How a view maps onto the viewing sphere; the order is the settings file's numbering.
enum class Projection : std::uint8_t {
    Flat, Equirect180, Equirect190, Equirect220, Equirect360, Fisheye144, Fisheye180,
    Fisheye180Equisolid, Fisheye180Stereographic, Fisheye180Orthographic, Fisheye190, Fisheye200,
    Fisheye220, Fisheye360, Cubemap, EquiAngularCubemap,
};

// Name under which settings and per-file metadata store a projection ("flat", "vr180", "eac", ...).
std::string_view projection_stored_name(Projection projection);
std::optional<Projection> projection_from_stored_name(std::string_view name);
// Variant name for logs ("Fisheye190").
std::string_view projection_name(Projection projection);

enum class FisheyeMapping : std::uint8_t { Equidistant, Equisolid, Stereographic, Orthographic };

struct FisheyeLensDescription {
    float half_angle_rad = 0;  // half-angle of one lens's image circle
    std::uint32_t circles = 1;
    FisheyeMapping mapping = FisheyeMapping::Equidistant;
};

// The fixed lens of a fisheye projection; nothing for the others.
std::optional<FisheyeLensDescription> fisheye_lens(Projection projection);

enum class LayoutCertainty : std::uint8_t {
    Explicit,   // stated by the container, a name tag or a firm rule
    Ambiguous,  // a common flat shape that a packed frame could also have (callers' size tables)
    Unknown,    // nothing was known; the layout is the default
};

enum class EyeOrder : std::uint8_t {
    Unstated,    // the display's default order applies
    LeftFirst,   // the left view is stored first (left or top)
    RightFirst,  // cross-view order
};

struct FormatHint {
    std::uint32_t sphere_degrees = 0;  // 0: not a sphere; else horizontal coverage (180 or 360)
    StereoLayout layout;
    LayoutCertainty certainty = LayoutCertainty::Unknown;
    EyeOrder eye_order = EyeOrder::Unstated;
    bool operator==(const FormatHint&) const = default;
};

// What name tokens said (certainty always Explicit). `squeeze_unstated`: the token named the
// arrangement but not whether the views are squeezed (_sbs, _tab, _3d_sbs).
struct NamedFormat {
    FormatHint hint;
    bool squeeze_unstated = false;
    bool operator==(const NamedFormat&) const = default;
};
using NameHint = std::optional<NamedFormat>;

struct ContainerStereo {
    enum class Kind : std::uint8_t {
        Mono, Sbs, Tb, UnspecMvHevc, Checkerboard, RowInterleaved, ColumnInterleaved, FrameSequential,
        Quincunx, DualStream,
    };
    Kind kind = Kind::Mono;
    std::uint8_t left_stream_idx = 0;   // DualStream only: stream indices of a two-track file
    std::uint8_t right_stream_idx = 0;
};

struct ContainerSpherical {
    enum class Kind : std::uint8_t {
        Equirectangular, EquirectangularTile, HalfEquirectangular, Rectilinear, Cubemap, Unsupported,
    };
    Kind kind = Kind::Equirectangular;
    std::uint32_t padding = 0;  // Cubemap only; not used by the decision
};

// The container's stereo and spherical side data, as the media readers report it.
struct ContainerHint {
    std::optional<ContainerStereo> stereo;
    bool swap_eyes = false;  // the right view is stored first
    std::optional<ContainerSpherical> spherical;
    bool horizontal_crop = false;  // the equirectangular picture covers less than the full circle
};

struct FrameSize {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

// Settles layout, sphere coverage, certainty and eye order: the container's stereo data first,
// then the name's tokens, then `aspect_guess`. `refine_squeeze` (video callers) lets the frame
// shape decide between squeezed and full views where a name token left it open. Logs one warning
// for a quincunx container. Never fails.
FormatHint decide_stereo_format(const ContainerHint& container, const NameHint& name,
                                const std::optional<FormatHint>& aspect_guess, FrameSize size,
                                bool refine_squeeze);

// The callers' guess from the frame shape: SbsFull for two 16:9, 16:10, 3:2, 4:3 or 7:3 views side
// by side, TbFull for two 16:9 views stacked, else nothing (also below 400 on the shorter side).
std::optional<FormatHint> format_aspect_guess(FrameSize size);

// Chooses between the squeezed and the full variant of a side-by-side (or top-bottom) frame by
// which reading gives a per-view shape nearer a common one (log distance); `prefer_full` settles
// near-ties and frames without a size. `wide_targets` adds 2.3333, 2.35 and 2.39.
LayoutKind squeezed_layout_from_aspect(bool top_bottom, std::uint32_t width, std::uint32_t height,
                                       bool wide_targets, bool prefer_full);

}  // namespace nuvra::detection

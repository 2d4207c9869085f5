// Edit operations: the 24 kinds of non-destructive edit a photo carries (tone, colour, geometry,
// stereo alignment, local masks, heal, depth painting ...), each a plain value with its parameter
// record, and the edit stack, an ordered list of operations with their enabled flags. The neutral
// test and equality live here; the stored form is in stack_text.h, the folded parameter block in
// edit_params.h. Values and pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "editor/depth/depth.h"
#include "editor/heal/heal.h"
#include "editor/mask_list/mask_list.h"
#include "settings/record_readers.h"

namespace nuvra::editor::stack {

using mask_list::Brush;
using mask_list::Mask;
using settings::AssistPoint;
using settings::LensCharacter;

// The kind of an operation: its index in EditOp and the number other parts use for it.
enum class OpKind : std::uint8_t {
    SwapEyes, Light, Hdr, Color, Curve, Hsl, Grade, Local, Heal, Details, Vignette, Grain,
    Lens, Relight, Align, Convergence, DepthBalance, StereoWindow, ColorMatch, Warp, Depth, DepthShape,
    Geometry, Orient,
};
inline constexpr std::size_t kOpKindCount = 24;

// The stored tag of a kind ("swap-eyes", "light", ... "orient"), all 24 in kind order.
extern const std::array<std::string_view, kOpKindCount> kOpTags;
inline std::string_view op_tag(OpKind kind) { return kOpTags[static_cast<std::size_t>(kind)]; }

struct SwapEyesParams {
    bool operator==(const SwapEyesParams&) const = default;
};
struct LightParams {
    float exposure = 0, contrast = 0, highlights = 0, shadows = 0, whites = 0, blacks = 0;
    bool operator==(const LightParams&) const = default;
};
struct HdrParams {
    std::optional<bool> on;  // unset: the photo's own default applies
    bool operator==(const HdrParams&) const = default;
};
struct ColorParams {
    float temperature = 0, tint = 0, vibrance = 0, saturation = 0;
    bool operator==(const ColorParams&) const = default;
};
struct CurveParams {
    float shadows = 0, darks = 0, lights = 0, highlights = 0;  // the four zones of the tone curve
    bool operator==(const CurveParams&) const = default;
};
struct HslParams {  // one value per colour band: red, orange, yellow, green, aqua, blue, purple, magenta
    std::array<float, 8> hue{}, sat{}, lum{};
    bool operator==(const HslParams&) const = default;
};
struct GradeParams {  // one value per zone: shadows, midtones, highlights, global
    std::array<float, 4> hue{}, sat{}, lum{};
    bool operator==(const GradeParams&) const = default;
};

// One masked local adjustment: the mask and fifteen values that apply inside it.
struct LocalAdjustment {
    Mask mask;
    float amount = 1, temperature = 0, tint = 0, exposure = 0, contrast = 0, highlights = 0, shadows = 0,
          whites = 0, blacks = 0, texture = 0, clarity = 0, dehaze = 0, hue = 0, saturation = 0, sharpness = 0;
    bool operator==(const LocalAdjustment&) const = default;
};
struct LocalStack {
    std::vector<LocalAdjustment> adjustments;
    std::vector<Brush> brushes;  // the stroke sets that brush parts name by id
    bool operator==(const LocalStack&) const = default;
};
struct HealStack {
    std::vector<heal::HealStroke> strokes;
    bool operator==(const HealStack&) const = default;
};
struct DetailsParams {
    float sharpen = 0, texture = 0, clarity = 0, dehaze = 0, nr_luma = 0, nr_chroma = 0;
    bool operator==(const DetailsParams&) const = default;
};
struct VignetteParams {
    float intensity = 0, size = 0.5f, feather = 0.5f;
    bool operator==(const VignetteParams&) const = default;
};
struct GrainParams {
    float amount = 0, size = 0.5f;
    bool operator==(const GrainParams&) const = default;
};
struct LensParams {
    float aperture = 0, focus = 0.5f;
    LensCharacter character = LensCharacter::Ideal;
    float highlights = 0.5f;
    bool operator==(const LensParams&) const = default;
};
struct RelightParams {
    float brightness_near = 0, brightness_far = 0, depth = 0.5f, warmth_near = 0, warmth_far = 0;
    bool operator==(const RelightParams&) const = default;
};
struct AlignParams {
    float vertical = 0, roll_deg = 0, scale = 0, keystone_horizontal = 0, keystone_vertical = 0;
    bool operator==(const AlignParams&) const = default;
};
struct ConvergenceParams {
    float shift = 0;  // fraction of the picture width, positive behind the screen plane
    bool operator==(const ConvergenceParams&) const = default;
};
struct DepthBalanceParams {
    float upper_left = 0, upper_right = 0, lower_left = 0, lower_right = 0;
    bool operator==(const DepthBalanceParams&) const = default;
};
struct WindowParams {
    float left = 0, right = 0, window_float = 0, feather = 0;  // "float" in the stored form
    bool operator==(const WindowParams&) const = default;
};
using Matrix3 = std::array<std::array<float, 3>, 3>;
inline constexpr Matrix3 kIdentity3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
struct ColorMatchParams {
    Matrix3 matrix = kIdentity3;  // row by row
    std::array<float, 3> offset{};
    std::array<float, 2> vignette{};
    bool operator==(const ColorMatchParams&) const = default;
};
enum class WarpLink : std::uint8_t { Linked, Opposed, Single };
inline constexpr std::size_t kWarpGridPoints = 25;  // a 5 × 5 grid, row by row
struct WarpParams {
    WarpLink link = WarpLink::Linked;
    std::array<std::array<float, 2>, kWarpGridPoints> disp{};
    std::array<AssistPoint, settings::kAssistPointCount> assists{};
    bool operator==(const WarpParams&) const = default;
};
struct DepthStack {
    std::vector<depth::DepthItem> strokes;  // strokes and areas, in painting order
    std::vector<Brush> brushes;
    bool operator==(const DepthStack&) const = default;
};
struct DepthShapeParams {
    std::optional<float> gamma;
    float contrast = 0, near = 1, far = 0;
    std::optional<float> edge_dilation;
    bool operator==(const DepthShapeParams&) const = default;
};
struct Perspective {
    float horizontal = 0, vertical = 0;
    bool operator==(const Perspective&) const = default;
};
using Rect = std::array<float, 4>;  // x, y, width, height as fractions of the picture
struct GeometryParams {
    float rotation_deg = 0;
    Perspective perspective;
    Rect crop{0, 0, 1, 1};
    std::optional<Rect> chosen_crop;
    bool operator==(const GeometryParams&) const = default;
};
struct EyeOrientation {
    bool mirror = false;      // applied first
    std::uint8_t turns = 0;   // quarter turns, 0..3
    bool operator==(const EyeOrientation&) const = default;
};
struct OrientParams {
    EyeOrientation left, right;
    bool operator==(const OrientParams&) const = default;
};

// In OpKind order. Copying an op copies every list it holds.
using EditOp = std::variant<SwapEyesParams, LightParams, HdrParams, ColorParams, CurveParams, HslParams, GradeParams,
                            LocalStack, HealStack, DetailsParams, VignetteParams, GrainParams, LensParams,
                            RelightParams, AlignParams, ConvergenceParams, DepthBalanceParams, WindowParams,
                            ColorMatchParams, WarpParams, DepthStack, DepthShapeParams, GeometryParams, OrientParams>;
static_assert(std::variant_size_v<EditOp> == kOpKindCount);

inline OpKind op_kind(const EditOp& op) { return static_cast<OpKind>(op.index()); }

// One row of an edit stack; a disabled row is kept and stored but takes no effect.
struct EditEntry {
    EditOp op;
    bool enabled = true;
    bool operator==(const EditEntry&) const = default;
};
using EditStack = std::vector<EditEntry>;

// Same kind and every field equal: floats compared as floats (a NaN is never equal, 0 equals
// −0), lists element by element.
inline bool edit_op_eq(const EditOp& a, const EditOp& b) { return a == b; }
// Same length and, row by row, the same enabled flag and equal ops.
inline bool stacks_equal(const EditStack& a, const EditStack& b) { return a == b; }

// True when applying the op leaves the picture exactly as it is (exact float comparisons; any
// NaN makes an op not neutral). A swap-eyes op is never neutral.
bool op_is_neutral(const EditOp& op);

// True when any of the 50 displacement numbers is not exactly 0 (a NaN counts).
bool warp_grid_displaced(const WarpParams& warp);
// Not displaced, and every assist point with a radius above 0 has a zero shift (a NaN shift
// counts as not zero); anchors and the link mode do not matter.
bool warp_is_neutral(const WarpParams& warp);

}  // namespace nuvra::editor::stack

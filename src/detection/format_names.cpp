// Names of layouts and projections for logs and the settings file, and the fixed fisheye lenses.
#include <array>

#include "detection/format.h"

namespace nuvra::detection {
namespace {

struct ProjectionInfo {
    std::string_view variant;
    std::string_view stored;
    std::optional<FisheyeLensDescription> lens;
};

constexpr float deg90 = 1.5707964f;
using M = FisheyeMapping;

// In the order of the Projection enumeration.
const std::array<ProjectionInfo, 16> projections{{
    {"Flat", "flat", std::nullopt},
    {"Equirect180", "vr180", std::nullopt},
    {"Equirect190", "vr190", std::nullopt},
    {"Equirect220", "vr220", std::nullopt},
    {"Equirect360", "vr360", std::nullopt},
    {"Fisheye144", "fisheye144", FisheyeLensDescription{1.2566371f, 1, M::Equidistant}},
    {"Fisheye180", "fisheye180", FisheyeLensDescription{deg90, 1, M::Equidistant}},
    {"Fisheye180Equisolid", "fisheye180-equisolid", FisheyeLensDescription{deg90, 1, M::Equisolid}},
    {"Fisheye180Stereographic", "fisheye180-stereographic", FisheyeLensDescription{deg90, 1, M::Stereographic}},
    {"Fisheye180Orthographic", "fisheye180-orthographic", FisheyeLensDescription{deg90, 1, M::Orthographic}},
    {"Fisheye190", "fisheye190", FisheyeLensDescription{1.6580628f, 1, M::Equidistant}},
    {"Fisheye200", "fisheye200", FisheyeLensDescription{1.7453293f, 1, M::Equidistant}},
    {"Fisheye220", "fisheye220", FisheyeLensDescription{1.9198622f, 1, M::Equidistant}},
    {"Fisheye360", "fisheye360", FisheyeLensDescription{1.6057029f, 2, M::Equidistant}},
    {"Cubemap", "cubemap", std::nullopt},
    {"EquiAngularCubemap", "eac", std::nullopt},
}};

const ProjectionInfo& info(Projection projection) { return projections[static_cast<std::size_t>(projection)]; }

}  // namespace

std::string_view layout_name(StereoLayout layout) {
    switch (layout.kind) {
        case LayoutKind::TwoD: return "TwoD";
        case LayoutKind::SbsHalf: return "SbsHalf";
        case LayoutKind::SbsFull: return "SbsFull";
        case LayoutKind::TbHalf: return "TbHalf";
        case LayoutKind::TbFull: return "TbFull";
        case LayoutKind::RowInterleaved: return "RowInterleaved";
        case LayoutKind::Rgbd: return "Rgbd";
        case LayoutKind::PreComposited3D: break;
    }
    switch (layout.composited) {
        case PreCompositedKind::Anaglyph: return "PreComposited3D(Anaglyph)";
        case PreCompositedKind::Checkerboard: return "PreComposited3D(Checkerboard)";
        case PreCompositedKind::ColumnInterleaved: return "PreComposited3D(ColumnInterleaved)";
        case PreCompositedKind::FrameSequential: return "PreComposited3D(FrameSequential)";
    }
    return "PreComposited3D";
}

std::string_view projection_stored_name(Projection projection) { return info(projection).stored; }

std::string_view projection_name(Projection projection) { return info(projection).variant; }

std::optional<Projection> projection_from_stored_name(std::string_view name) {
    for (std::size_t i = 0; i < projections.size(); ++i)
        if (projections[i].stored == name) return static_cast<Projection>(i);
    return std::nullopt;
}

std::optional<FisheyeLensDescription> fisheye_lens(Projection projection) { return info(projection).lens; }

}  // namespace nuvra::detection

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "app/render_loop/internal/display_colour.h"
#include "color/matrices.h"

namespace nuvra::app::render_loop::internal {
namespace {

using Report = native::shell::DisplayColourReport;
using Point = DisplayColourFacts::Point;

constexpr double kGamutTolerance = 0.01;
constexpr Point kD65{0.3127, 0.329};
constexpr float kReferenceWhiteNits = 80.0f;

struct GamutRow {
    Gamut gamut;
    Point red, green, blue;
};
constexpr GamutRow kGamuts[] = {
    {Gamut::Bt709, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}},
    {Gamut::DisplayP3, {0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}},
    {Gamut::Bt2020, {0.708, 0.292}, {0.17, 0.797}, {0.131, 0.046}},
};

bool is_valid(float value) { return std::isfinite(value) && value > 0.0f; }

std::optional<float> valid(std::optional<float> value) {
    return value && is_valid(*value) ? value : std::nullopt;
}

bool near(const Point& a, const Point& b) {
    return std::abs(a.x - b.x) <= kGamutTolerance + 1e-9 && std::abs(a.y - b.y) <= kGamutTolerance + 1e-9;
}

std::optional<DisplayColourFacts::Primaries> primaries_of(const std::optional<native::shell::DisplayPrimaries>& reported) {
    if (!reported || !reported->red || !reported->green || !reported->blue || !reported->white) return std::nullopt;
    const auto point = [](const native::shell::Chromaticity& c) { return Point{c.x, c.y}; };
    DisplayColourFacts::Primaries primaries{point(*reported->red), point(*reported->green), point(*reported->blue),
                                            point(*reported->white)};
    const color::Primaries space{{primaries.red.x, primaries.red.y},
                                 {primaries.green.x, primaries.green.y},
                                 {primaries.blue.x, primaries.blue.y},
                                 {primaries.white.x, primaries.white.y}};
    if (!color::rgb_to_xyz(space)) return std::nullopt;
    return primaries;
}

std::optional<float> headroom_of(const Report& report, const DisplayColourFacts& facts, bool& explicit_headroom) {
    if (report.headroom && std::isfinite(*report.headroom)) {
        explicit_headroom = *report.headroom > 0.0f;
        return report.headroom;
    }
    if (report.hdr_capable == false) return 1.0f;
    if (report.luminance == Report::Luminance::Unreliable) return std::nullopt;
    if (facts.peak && facts.sdr_white) return *facts.peak / *facts.sdr_white;
    return std::nullopt;
}

bool offers(std::span<const gpu::SurfaceFormat> offered, gpu::SurfaceFormat wanted) {
    return std::find(offered.begin(), offered.end(), wanted) != offered.end();
}

std::string optional_text(std::optional<float> value) { return value ? fmt::format("{}", *value) : "none"; }

}  // namespace

DisplayColourFacts display_colour_facts(const std::optional<Report>& report, bool force_sdr) {
    DisplayColourFacts facts;
    if (report) {
        const bool reliable = report->luminance != Report::Luminance::Unreliable;
        if (reliable) {
            if (report->luminance == Report::Luminance::Present && is_valid(report->peak_nits))
                facts.peak = report->peak_nits;
            facts.full_frame = valid(report->full_frame_nits);
            if (report->black_nits && std::isfinite(*report->black_nits) && *report->black_nits >= 0.0f)
                facts.black = report->black_nits;
            facts.sdr_white = valid(report->sdr_white_nits);
        }
        facts.headroom = valid(headroom_of(*report, facts, facts.explicit_headroom));
        facts.primaries = primaries_of(report->primaries);
        facts.bits = report->bits_per_colour;
        facts.hdr_capable = report->hdr_capable;
    }
    if (force_sdr) {
        facts.headroom = 1.0f;
        facts.hdr_capable = false;
    }
    return facts;
}

std::optional<Gamut> classify_gamut(const DisplayColourFacts& facts) {
    if (!facts.primaries || !near(facts.primaries->white, kD65)) return std::nullopt;
    for (const GamutRow& row : kGamuts)
        if (near(facts.primaries->red, row.red) && near(facts.primaries->green, row.green) &&
            near(facts.primaries->blue, row.blue))
            return row.gamut;
    return std::nullopt;
}

std::string_view gamut_name(Gamut gamut) {
    switch (gamut) {
        case Gamut::Bt709: return "BT.709";
        case Gamut::DisplayP3: return "Display P3";
        case Gamut::Bt2020: return "BT.2020";
    }
    return "";
}

std::string describe_colour_mode(const SurfaceColourMode& mode) {
    switch (mode.kind) {
        case SurfaceColourMode::Kind::DisplayReferred: return "DisplayReferred";
        case SurfaceColourMode::Kind::SceneReferred:
            return fmt::format("SceneReferred {{ sdr_white_nits: {}, headroom: {} }}", mode.sdr_white_nits, mode.headroom);
        case SurfaceColourMode::Kind::ExtendedDynamicRange:
            return fmt::format("ExtendedDynamicRange {{ headroom: {} }}", mode.headroom);
    }
    return "";
}

float SurfaceChoice::white_scale() const {
    return mode.kind == SurfaceColourMode::Kind::SceneReferred ? white_scale_for(mode.sdr_white_nits) : 1.0f;
}

float white_scale_for(std::optional<float> sdr_white_nits) {
    if (!sdr_white_nits) return 1.0f;
    const float scale = *sdr_white_nits / kReferenceWhiteNits;
    return is_valid(scale) ? scale : 1.0f;
}

std::optional<SurfaceChoice> choose_surface_mode(const DisplayColourFacts& facts,
                                                 std::span<const gpu::SurfaceFormat> offered, bool hdr_allowed) {
    const bool headroom_above_one = facts.headroom && *facts.headroom > 1.0f;
    const bool unknown = !facts.hdr_capable.has_value();
    const bool wants_float = (facts.hdr_capable == true && facts.headroom) || (unknown && headroom_above_one) ||
                             !facts.bits || *facts.bits > 8;
    const gpu::SurfaceFormat scrgb{gpu::Format::Rgba16Float, gpu::ColorSpace::ExtendedSrgbLinear};
    if (hdr_allowed && wants_float && offers(offered, scrgb)) {
        SurfaceChoice choice{.mode = {}, .format = scrgb};
        const bool display_referred = facts.hdr_capable == false || (unknown && !headroom_above_one) ||
                                      (facts.hdr_capable == true && !facts.headroom);
        if (!display_referred) {
            const float headroom = std::max(*facts.headroom, 1.0f);
            if (facts.explicit_headroom)
                choice.mode = {.kind = SurfaceColourMode::Kind::ExtendedDynamicRange, .headroom = headroom,
                               .primaries = facts.primaries};
            else if (facts.sdr_white)
                choice.mode = {.kind = SurfaceColourMode::Kind::SceneReferred, .sdr_white_nits = *facts.sdr_white,
                               .headroom = headroom, .primaries = facts.primaries};
        }
        return choice;
    }
    if (offered.empty()) return std::nullopt;
    const gpu::SurfaceFormat bgra{gpu::Format::Bgra8Unorm, gpu::ColorSpace::SrgbNonlinear};
    return SurfaceChoice{.mode = {}, .format = offers(offered, bgra) ? bgra : offered.front()};
}

std::string display_colour_line(const DisplayColourFacts& facts) {
    const auto gamut = classify_gamut(facts);
    return fmt::format(
        "display color: hdr_capable={} wants_hdr={} peak={} full_frame={} black={} sdr_white={} headroom={} gamut={} bits={}",
        facts.hdr_capable ? fmt::format("{}", *facts.hdr_capable) : std::string("unknown"),
        facts.hdr_capable == true && facts.headroom && *facts.headroom > 1.0f, optional_text(facts.peak),
        optional_text(facts.full_frame), optional_text(facts.black), optional_text(facts.sdr_white),
        optional_text(facts.headroom), gamut ? gamut_name(*gamut) : std::string_view(),
        facts.bits ? fmt::format("{}", *facts.bits) : std::string("none"));
}

}  // namespace nuvra::app::render_loop::internal

// The time-dependent side of TTML styling: a node's properties at an instant, stepwise sampling
// of animations, interpolation along key splines, and the keyframe tracks (opacity, disparity,
// motion) that a cue carries for the animations running over it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "subtitle/cue.h"
#include "subtitle/ttml/internal/model.h"

namespace nuvra::subtitle::ttml {

PropertyList node_style_at(const std::vector<TtmlNode>& nodes, std::size_t index, double t);

// n fractions: the key times when they are n, else evenly spaced (a single 0 when n < 2).
std::vector<double> animation_key_fractions(const TtmlAnimation& animation, std::size_t n);

// The values an animation active over [begin, end) contributes at t; none when it is neither
// active nor frozen. While it runs continuously, `excluded` kinds give nothing (opacity "1").
std::optional<PropertyList> discrete_animation_values(const TtmlAnimation& animation, double begin, double end,
                                                      double t, const std::vector<TtmlStyleKind>& excluded);

struct AnimationSample {
    float x = 0, y = 0;  // y only for points
    std::size_t segment = 0;
    bool at_key = false;
};
AnimationSample sample_animation_scalar(double iteration_start, double duration, const std::vector<double>& keys,
                                        const std::vector<float>& values, const TtmlAnimation& animation, double at);
AnimationSample sample_animation_pair(double iteration_start, double duration, const std::vector<double>& keys,
                                      const std::vector<std::pair<float, float>>& values,
                                      const TtmlAnimation& animation, double at);

// An animation taken into a cue, with its interval; positional for region animations and those
// under Div and Paragraph nodes.
struct CueAnimation {
    const TtmlAnimation* animation = nullptr;
    double begin = 0, end = 0;
    bool positional = false;
};

// The cue's interval in seconds and its length.
struct CueInterval {
    double start = 0, end = 0;
    MediaTime length{};
};

ScalarTrack opacity_track(const std::vector<CueAnimation>& animations, const CueInterval& cue);

// Converts a disparity length into a fraction of the root width, negated; none when unusable.
std::optional<float> disparity_value(std::string_view text, const TtmlDocumentParameters& params, float font_size);
ScalarTrack disparity_track(const std::vector<CueAnimation>& animations, const CueInterval& cue,
                            const PropertyList& placement, const TtmlDocumentParameters& params, float font_size);

// Converts one position value into an anchor point; none when it is no position.
using PointConverter = std::function<std::optional<std::pair<float, float>>(std::string_view)>;
MotionTrack motion_track(const std::vector<CueAnimation>& animations, const CueInterval& cue,
                         const PointConverter& to_point);

bool keyframes_equal(const ScalarTrack& a, const ScalarTrack& b);
bool keyframes_equal(const MotionTrack& a, const MotionTrack& b);
// True when every key of the track holds the same value (no change over the cue).
bool track_is_constant(const ScalarTrack& track);
bool track_is_constant(const MotionTrack& track);

}  // namespace nuvra::subtitle::ttml

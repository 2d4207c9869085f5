// src/video/splat/prepare/prepare.h: the measuring and compaction every freshly read or
// generated cloud passes through once before it is installed: it refuses clouds that cannot be
// shown, measures the scene robustly (centre, box, radii, an up direction and a viewpoint from
// which no splat looms large), drops splats too transparent to be seen and logs one line per
// scene. Runs on the opening's worker thread and fans its order statistics out over scoped
// threads. Log target nuvra::splat.
#pragma once

#include <array>
#include <expected>
#include <span>
#include <string_view>

#include "video/splat/scene/scene.h"

namespace nuvra::video::splat {

// Reports the bounds and compact phases through `progress` (a stop there gives Canceled) and
// fills their durations in `timings`. Errors, each naming `path`: NoGaussians (an empty cloud, no
// phase reported), NoFinitePosition, OnePoint (two or more finite splats, all at one point).
// `format` is the reader's label ("ply", "splat", ..., or "generated"), used in the log line.
std::expected<PreparedSplatScene, SplatSceneError> prepare_splat_scene(std::string_view path, std::string_view format,
                                                                       SplatCloud cloud, SplatOpenTimings timings,
                                                                       const SplatOpenProgress& progress);

// The unit normal of the dominant plane of the points within `radius` of `centre` (the direction
// of least spread of their second moments about the centre), turned to negative y; (0, -1, 0)
// with fewer than 16 such points or no spread.
std::array<float, 3> fit_scene_up(std::span<const std::array<float, 3>> positions, const std::array<float, 3>& centre,
                                  float radius);

// The viewpoint near the centre, among 16 on a small ring around `up`, whose second-largest
// splat footprint (2 × extent / distance, over at most about 20,000 sampled splats) is smallest;
// the centre when `up` gives no basis.
std::array<float, 3> choose_home_position(std::span<const Splat> splats, const std::array<float, 3>& centre,
                                          float median_radius, const std::array<float, 3>& up);

}  // namespace nuvra::video::splat

// src/video/splat/scene/scene.h: what the steps of opening a splat scene share: the one error of
// the whole chain (reading, recognising, decoding, measuring, installing), the six loading phases
// with the reporter that shows them and answers whether to stop, their durations, and the read
// scene with what measuring it found. Plain values; any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "video/splat/chunks/chunks.h"
#include "video/splat/cloud/cloud.h"

namespace nuvra::video::splat {

// Why a scene could not be opened. The reader kinds carry the reader's own message as `detail`;
// the others name the scene by `path` (its display form). Texts, {} the path:
//   ReadFailure       "read {}: {detail}" (the system's text)
//   NotScene          "{} is not a Gaussian splat scene"
//   VolumetricVideo   "{} is a volumetric video, which needs a timeline this viewer does not have"
//   NoGaussians       "{} holds no Gaussians"
//   Canceled          "loading {} was canceled"
//   NoFinitePosition  "no Gaussian in {} has a finite position"
//   OnePoint          "every Gaussian in {} sits at one point"
//   TooLargeForGpu    "{} is too large for this GPU: {detail}"
//   OutOfMemory       "{} does not fit in this machine's memory: {detail}"
struct SplatSceneError {
    enum class Kind : std::uint8_t {
        Ply, SplatRecords, Spz, Sog, Ksplat, Spx, Gltf, Usd, Rad, Licht, Postshot,
        ReadFailure, NotScene, VolumetricVideo, NoGaussians, Canceled, NoFinitePosition, OnePoint, TooLargeForGpu,
        OutOfMemory,
    };
    Kind kind = Kind::NotScene;
    std::string path;
    std::string detail;
    bool is_reader_out_of_memory = false;  // a reader kind whose reader ran out of memory

    bool is_reader_failure() const { return kind <= Kind::Postshot; }
    std::string text() const;

    static SplatSceneError of(Kind kind, std::string path, std::string detail = {});
    // "scene has {} Gaussians, this GPU can hold {}"
    static SplatSceneError too_many_for_gpu(std::string path, std::uint64_t count, std::uint64_t limit);
    // "scene needs {} MB of video memory without harmonics, this GPU has {} MB free" (MB of 10^6 bytes)
    static SplatSceneError over_video_budget(std::string path, std::uint64_t needed_bytes, std::uint64_t free_bytes);
    // "needs {} MB of memory the system could not provide"
    static SplatSceneError out_of_memory(std::string path, std::uint64_t bytes);
};

// The loading phases that share one progress bar in equal sixths; their labels are the UI texts
// "splat.phase.read" ... "splat.phase.pack".
enum class SplatPhase : std::uint8_t { Read = 0, Parse = 1, Bounds = 2, Compact = 3, Organize = 4, Pack = 5 };
inline constexpr std::array<const char*, 6> kSplatPhaseKeys{"splat.phase.read",    "splat.phase.parse",
                                                            "splat.phase.bounds",  "splat.phase.compact",
                                                            "splat.phase.organize", "splat.phase.pack"};

struct SplatPhaseReport {
    SplatPhase phase = SplatPhase::Read;
    bool has_fraction = false;  // done and total mean something
    std::uint64_t done = 0, total = 0;
};
// min(1, (phase + done / total) / 6); done / total counts 0 without a fraction or a total.
float overall_fraction(const SplatPhaseReport& report);

// Shows one phase report and answers true when the loading is to stop (the user cancelled). May
// be empty: nothing is shown and nothing stops.
using SplatOpenProgress = std::function<bool(const SplatPhaseReport&)>;

// Durations of the six phases: read, parse, bounds, compact, organize (order), pack.
using SplatOpenTimings = chunks::OpeningTimings;

// A read scene with what measuring it found, handed on to installation.
struct PreparedSplatScene {
    SplatCloud cloud;
    SplatOpenTimings timings;  // read, parse, bounds and compact filled
    std::array<float, 3> box_min{};   // per axis the 5th percentile of the finite positions
    std::array<float, 3> box_max{};   // ... and the 95th
    std::array<float, 3> centre{};    // per axis the median
    float median_radius = 0;          // median distance from the centre, at least 1e-4
    float outer_radius = 0;           // 99th percentile distance, at least the median
    std::array<float, 3> up{0, -1, 0};  // the file's up when it declares one, else the fitted one
    std::array<float, 3> home_position{};  // a viewpoint inside the scene from which no splat looms large
};

}  // namespace nuvra::video::splat

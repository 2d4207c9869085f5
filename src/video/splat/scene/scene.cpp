#include "video/splat/scene/scene.h"

#include <algorithm>

#include <fmt/core.h>

namespace nuvra::video::splat {

std::string SplatSceneError::text() const {
    switch (kind) {
        case Kind::ReadFailure: return fmt::format("read {}: {}", path, detail);
        case Kind::NotScene: return fmt::format("{} is not a Gaussian splat scene", path);
        case Kind::VolumetricVideo:
            return fmt::format("{} is a volumetric video, which needs a timeline this viewer does not have", path);
        case Kind::NoGaussians: return fmt::format("{} holds no Gaussians", path);
        case Kind::Canceled: return fmt::format("loading {} was canceled", path);
        case Kind::NoFinitePosition: return fmt::format("no Gaussian in {} has a finite position", path);
        case Kind::OnePoint: return fmt::format("every Gaussian in {} sits at one point", path);
        case Kind::TooLargeForGpu: return fmt::format("{} is too large for this GPU: {}", path, detail);
        case Kind::OutOfMemory: return fmt::format("{} does not fit in this machine's memory: {}", path, detail);
        default: return detail;  // a reader's own message
    }
}

SplatSceneError SplatSceneError::of(Kind kind, std::string path, std::string detail) {
    return {.kind = kind, .path = std::move(path), .detail = std::move(detail)};
}

SplatSceneError SplatSceneError::too_many_for_gpu(std::string path, std::uint64_t count, std::uint64_t limit) {
    return of(Kind::TooLargeForGpu, std::move(path), fmt::format("scene has {} Gaussians, this GPU can hold {}", count, limit));
}

SplatSceneError SplatSceneError::over_video_budget(std::string path, std::uint64_t needed_bytes, std::uint64_t free_bytes) {
    return of(Kind::TooLargeForGpu, std::move(path),
              fmt::format("scene needs {} MB of video memory without harmonics, this GPU has {} MB free",
                          needed_bytes / 1'000'000, free_bytes / 1'000'000));
}

SplatSceneError SplatSceneError::out_of_memory(std::string path, std::uint64_t bytes) {
    return of(Kind::OutOfMemory, std::move(path),
              fmt::format("needs {} MB of memory the system could not provide", bytes / 1'000'000));
}

float overall_fraction(const SplatPhaseReport& report) {
    double part = 0;
    if (report.has_fraction && report.total != 0)
        part = static_cast<double>(report.done) / static_cast<double>(report.total);
    return static_cast<float>(std::min(1.0, (static_cast<double>(report.phase) + part) / 6.0));
}

}  // namespace nuvra::video::splat

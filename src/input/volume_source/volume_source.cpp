#include "input/volume_source/volume_source.h"

#include <algorithm>
#include <limits>

#include "core/assert.h"

namespace nuvra::input::volume_source {

BrickSummary load_volume_samples(std::span<const std::uint16_t> samples, std::array<std::uint32_t, 3> dims) {
    const std::uint64_t w = dims[0], h = dims[1], d = dims[2];
    NUVRA_ASSERT(samples.size() == w * h * d, "volume source: one sample per voxel");
    BrickSummary summary;
    for (std::size_t a = 0; a < 3; ++a) summary.bricks[a] = (dims[a] + kBrickSize - 1) / kBrickSize;
    const std::uint64_t bx = summary.bricks[0], by = summary.bricks[1], bz = summary.bricks[2];
    // Each brick's own range first.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> own(bx * by * bz,
                                                             {std::numeric_limits<std::uint16_t>::max(), 0});
    for (std::uint64_t z = 0; z < d; ++z) {
        for (std::uint64_t y = 0; y < h; ++y) {
            const std::uint16_t* row = samples.data() + (z * h + y) * w;
            auto* bricks_row = own.data() + ((z / kBrickSize) * by + y / kBrickSize) * bx;
            for (std::uint64_t x0 = 0; x0 < w; x0 += kBrickSize) {
                const auto [lo, hi] = std::minmax_element(row + x0, row + std::min(w, x0 + kBrickSize));
                auto& range = bricks_row[x0 / kBrickSize];
                range.first = std::min(range.first, *lo);
                range.second = std::max(range.second, *hi);
            }
        }
    }
    // Then widened by the bricks around each one, clipped at the edges.
    summary.ranges.resize(own.size());
    for (std::uint64_t z = 0; z < bz; ++z) {
        for (std::uint64_t y = 0; y < by; ++y) {
            for (std::uint64_t x = 0; x < bx; ++x) {
                std::pair<std::uint16_t, std::uint16_t> range{std::numeric_limits<std::uint16_t>::max(), 0};
                for (std::uint64_t nz = z ? z - 1 : 0; nz <= std::min(z + 1, bz - 1); ++nz)
                    for (std::uint64_t ny = y ? y - 1 : 0; ny <= std::min(y + 1, by - 1); ++ny)
                        for (std::uint64_t nx = x ? x - 1 : 0; nx <= std::min(x + 1, bx - 1); ++nx) {
                            const auto& n = own[(nz * by + ny) * bx + nx];
                            range.first = std::min(range.first, n.first);
                            range.second = std::max(range.second, n.second);
                        }
                summary.ranges[(z * by + y) * bx + x] = range;
            }
        }
    }
    return summary;
}

VolumeSource split_volume_into_chunks(volume::Volume volume) {
    VolumeSource source;
    source.default_window = volume.default_window;
    source.index_to_patient = volume.index_to_patient;
    source.value_min = volume.value_min;
    source.value_max = volume.value_max;
    source.dims = volume.dims;
    source.resampled = volume.resampled;
    source.modality = volume.modality;
    const std::uint64_t voxels = std::uint64_t{volume.dims[0]} * volume.dims[1] * volume.dims[2];
    source.frame_voxels = voxels;
    if (volume.time_points < 2) {
        source.current_samples = std::move(volume.samples);
        source.current_bricks = load_volume_samples(source.current_samples, volume.dims);
        return source;
    }
    NUVRA_ASSERT(voxels != 0, "volume source: chunk size must be non-zero");
    const std::span<const std::uint16_t> all(volume.samples);
    for (std::uint64_t start = 0; start + voxels <= all.size(); start += voxels)
        source.frame_bricks.push_back(load_volume_samples(all.subspan(start, voxels), volume.dims));
    const std::size_t first = std::min<std::size_t>(voxels, all.size());
    source.current_samples.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first));
    if (!source.frame_bricks.empty()) source.current_bricks = source.frame_bricks.front();
    source.time_step_s = volume.time_step_s;
    source.all_samples = std::move(volume.samples);
    return source;
}

}  // namespace nuvra::input::volume_source

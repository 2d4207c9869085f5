// A volume file dropped on an open scan: read as labels and held against the scan's grid.
#include <algorithm>
#include <cmath>
#include <map>

#include "input/archive/path_forms.h"
#include "input/volume/formats.h"
#include "input/volume/nifti.h"
#include "input/volume/nrrd.h"
#include "input/volume/segmentation.h"

namespace nuvra::input::volume {
namespace {

// The three-argument std::hypot of libstdc++ can lose a NaN; the plain sum keeps it.
double length_of(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

double axis_length(const std::array<double, 16>& m, std::size_t axis) {
    return length_of(m[axis * 4], m[axis * 4 + 1], m[axis * 4 + 2]);
}

// Within `tolerance` of each other in every coordinate of the three starting at `first`.
bool close_vectors(const std::array<double, 16>& a, const std::array<double, 16>& b, std::size_t first, double tolerance) {
    const double distance = length_of(a[first] - b[first], a[first + 1] - b[first + 1], a[first + 2] - b[first + 2]);
    return distance <= tolerance;  // false for a NaN
}

// A NIfTI file's bytes with gzip undone by content.
std::expected<std::vector<std::uint8_t>, VolumeError> nifti_bytes(const std::filesystem::path& path) {
    auto read = archive::read_file_bytes(path);
    if (!read) return std::unexpected(VolumeError{VolumeError::Kind::Io, "the volume file could not be read: " + read.error().text()});
    if (read->size() >= 2 && (*read)[0] == 0x1F && (*read)[1] == 0x8B) return inflate_nifti(*read, false);
    return std::move(*read);
}

// The volume's values as labels: each sample stands for value_min + s / 65535 * (value_max -
// value_min), and every one of them must be a whole number at or above zero within half a
// quantisation step. Nothing when they are not, or when more than kMaxStructures are not zero.
std::optional<LabelMap> labels_of(const Volume& volume) {
    const std::size_t count = std::size_t{volume.dims[0]} * volume.dims[1] * volume.dims[2];
    if (volume.samples.size() < count) return std::nullopt;
    const double step = (volume.value_max - volume.value_min) / 65535.0;
    const double slack = std::max(step / 2, 1e-6);
    std::map<std::uint16_t, std::uint64_t> value_of_sample;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t s = volume.samples[i];
        if (value_of_sample.contains(s)) continue;
        const double value = volume.value_min + s * step;
        const double whole = std::round(value);
        if (!(std::abs(value - whole) <= slack) || whole < 0 || whole >= 9e15) return std::nullopt;
        value_of_sample.emplace(s, static_cast<std::uint64_t>(whole));
        if (value_of_sample.size() > kMaxStructures + 1) return std::nullopt;
    }
    LabelMap map;
    for (const auto& [sample, value] : value_of_sample)
        if (value != 0) map.labels.push_back(value);
    std::ranges::sort(map.labels);
    const auto [gone, end] = std::ranges::unique(map.labels);
    map.labels.erase(gone, end);
    if (map.labels.size() > kMaxStructures) return std::nullopt;
    map.voxels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t value = value_of_sample.at(volume.samples[i]);
        map.voxels[i] = value == 0 ? 0 : static_cast<std::uint8_t>(std::ranges::lower_bound(map.labels, value) - map.labels.begin() + 1);
    }
    map.dims = volume.dims;
    map.index_to_patient = volume.index_to_patient;
    return map;
}

}  // namespace

bool grid_fits(std::array<std::uint32_t, 3> scan_dims, const std::array<double, 16>& scan_matrix,
               std::array<std::uint32_t, 3> dims, const std::array<double, 16>& matrix) {
    if (scan_dims != dims) return false;
    double smallest = INFINITY;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double length = axis_length(scan_matrix, axis);
        if (!std::isfinite(length) || !(length > 0)) return false;
        if (!close_vectors(scan_matrix, matrix, axis * 4, length * kAxisStepTolerance)) return false;
        smallest = std::min(smallest, length);
    }
    return close_vectors(scan_matrix, matrix, 12, smallest * kOriginTolerance);
}

std::expected<std::optional<Segmentation>, VolumeError> read_dropped_segmentation(
    const std::filesystem::path& path, std::array<std::uint32_t, 3> scan_dims, const std::array<double, 16>& scan_matrix) {
    std::optional<LabelMap> map;
    if (volume_format_of_path(path) == VolumeFormat::Nifti) {
        auto bytes = nifti_bytes(path);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto probe = open_nifti_volume(*bytes);
        if (!probe) return std::unexpected(std::move(probe.error()));
        // Another grid is another scan whatever its values: the voxels need not be read.
        if (!grid_fits(scan_dims, scan_matrix, probe->dims, probe->index_to_patient)) return std::nullopt;
        if (!probe->integer_samples) return std::nullopt;
        auto read = read_nifti_voxels(*bytes);
        if (!read) return std::unexpected(std::move(read.error()));
        map = std::move(*read);
    } else {
        auto volume = open_nrrd(path);
        if (!volume) return std::unexpected(std::move(volume.error()));
        if (!grid_fits(scan_dims, scan_matrix, volume->dims, volume->index_to_patient)) return std::nullopt;
        map = labels_of(*volume);
    }
    if (!map || !grid_fits(scan_dims, scan_matrix, map->dims, map->index_to_patient)) return std::nullopt;
    Segmentation segmentation = label_map_to_segmentation(std::move(*map));
    // Drawn on the scan's own grid, so that the opener lays it over without a second test.
    segmentation.index_to_patient = scan_matrix;
    return segmentation;
}

}  // namespace nuvra::input::volume

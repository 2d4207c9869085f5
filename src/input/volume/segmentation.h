// Segmentations: structures (organs, lesions) marked on the grid of a scan, one structure number
// per voxel. They come from a NIfTI label map (integer voxels holding label values, with names and
// colours from a label-table extension) or from a folder of mask files, one structure per file,
// and are paired with the scan that lies beside them. Every operation reads files and returns a
// fresh record; the mask workers live only inside open_mask_folder. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/volume/volume.h"

namespace nuvra::input::volume {

inline constexpr std::size_t kMaxStructures = 255;
inline constexpr double kGridTolerance = 0.001;

struct LabelEntry {
    std::uint64_t key = 0;
    std::string name;
    std::optional<std::array<std::uint8_t, 3>> colour;
};

struct LabelMap {
    std::vector<std::uint8_t> voxels;   // 0 background, n for labels[n-1]; x fastest, then y, z
    std::vector<std::uint64_t> labels;  // distinct non-zero label values, ascending
    std::vector<LabelEntry> label_table;
    std::array<double, 16> index_to_patient{};
    std::array<std::uint32_t, 3> dims{1, 1, 1};
};

struct Structure {
    std::optional<std::string> name;
    std::array<std::uint8_t, 3> colour{};
};

struct Segmentation {
    std::vector<std::uint8_t> voxels;  // 0 for no structure, n for structures[n-1]
    std::vector<Structure> structures;
    std::array<double, 16> index_to_patient{};
    std::array<std::uint32_t, 3> dims{1, 1, 1};
};

// The whole bytes of a NIfTI file (gzip undone by content). Nothing (without an error) when the
// values are no labels: negative, fractional, not finite, at least 9e15 after scaling, or more than
// 255 distinct non-zero values; the file is then a scan. Only the first point in time is read.
std::expected<std::optional<LabelMap>, VolumeError> read_nifti_voxels(std::span<const std::uint8_t> bytes);

// The Label elements of label-table XML texts. Broken pieces are left out, never an error.
std::vector<LabelEntry> label_table_entries(std::span<const std::string_view> texts);

Segmentation label_map_to_segmentation(LabelMap map);

// The colour of the n-th structure (from 0) that has none of its own: a golden-ratio hue walk.
std::array<std::uint8_t, 3> structure_colour(std::size_t n);

// Equal sizes and all 16 matrix entries within kGridTolerance (a NaN never is).
bool same_grid(std::array<std::uint32_t, 3> a_dims, const std::array<double, 16>& a_matrix,
               std::array<std::uint32_t, 3> b_dims, const std::array<double, 16>& b_matrix);

// Whether a segmentation drawn on one grid can be laid over a scan on another. Sizes must be
// equal; each axis step (the voxel spacing along its direction: a column of the matrix) may differ
// from the scan's by at most kAxisStepTolerance of that step's length, so the drift over a whole
// 2048-voxel axis stays under a voxel, and the origins may lie apart by at most kOriginTolerance of
// the scan's smallest spacing. That covers the rounding of spacings and origins written as text
// or as 32-bit floats by another tool, and nothing a viewer would see as misplaced. A NaN or an
// infinity never fits.
inline constexpr double kAxisStepTolerance = 0.0004;
inline constexpr double kOriginTolerance = 0.1;
bool grid_fits(std::array<std::uint32_t, 3> scan_dims, const std::array<double, 16>& scan_matrix,
               std::array<std::uint32_t, 3> dims, const std::array<double, 16>& matrix);

// A volume file dropped on an open scan, read as a segmentation: its structures when it holds
// labels (a NIfTI label map, or a volume of any format whose values are at most 255 distinct
// whole numbers at or above zero) on the scan's grid; nothing when it is another scan (other
// values, or another grid). Fails when the file cannot be read.
std::expected<std::optional<Segmentation>, VolumeError> read_dropped_segmentation(
    const std::filesystem::path& path, std::array<std::uint32_t, 3> scan_dims,
    const std::array<double, 16>& scan_matrix);

// The last component names a segmentation: it is UTF-8 and, lowered, holds "seg", "label" or
// "mask".
bool segmentation_name_hint(const std::filesystem::path& path);

// The folder that holds `path`, where a path naming the content of a gzip file counts as the gzip
// file; none without a parent.
std::optional<std::filesystem::path> resolve_segmentation_path(const std::filesystem::path& path);

// The mask files (.nii, .nii.gz) of a folder on the reference grid, read on parallel workers into
// one segmentation, one structure per file that marks at least one voxel; nothing when none does.
std::optional<Segmentation> open_mask_folder(const std::filesystem::path& folder, std::array<std::uint32_t, 3> dims,
                                             const std::array<double, 16>& index_to_patient);

// A label map opened by the user: the folder of masks it belongs to, or its own structures, and
// the folder in which its scan is to be sought.
std::pair<Segmentation, std::optional<std::filesystem::path>> open_segmentation_folder(const std::filesystem::path& path,
                                                                                        LabelMap map);

// A label map opened by the user with the scan found beside it on the same grid, or over a blank
// scan of its own grid. Never fails.
std::pair<Volume, Segmentation> attach_segmentation(const std::filesystem::path& path, LabelMap map);

// The segmentation beside an opened scan on its grid: a label file first, then a folder of masks.
std::optional<Segmentation> open_scan_with_segmentation(const std::filesystem::path& path,
                                                        std::array<std::uint32_t, 3> dims,
                                                        const std::array<double, 16>& index_to_patient);

}  // namespace nuvra::input::volume

// NIfTI-1 and NIfTI-2 single-file volumes (.nii, and .nii.gz decided by content): the header,
// its voxel-to-patient matrix, and the scan volume read from the file's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "input/volume/volume.h"

namespace nuvra::input::volume {

struct NiftiHeader {
    std::optional<double> time_step_s;
    std::uint64_t time_points = 1;
    std::array<double, 3> spacing{};
    double qfac = 0;
    std::uint64_t vox_offset = 0;
    double slope = 1;
    double intercept = 0;
    double cal_min = 0;
    double cal_max = 0;
    double unit_to_mm = 1;
    std::array<double, 3> quatern{};
    std::array<double, 3> qoffset{};
    std::array<double, 12> srow{};
    std::array<std::uint32_t, 3> dims{1, 1, 1};
    std::int32_t qform_code = 0;
    std::int32_t sform_code = 0;
    std::int32_t intent_code = 0;
    std::uint16_t datatype = 0;
    bool nifti2 = false;
    bool byte_swap = false;
};

// What the opening flow and the segmentation pairing learn from a header alone: the grid and
// whether the file looks like a label map (integer samples; the label intent or a label table).
struct NiftiProbe {
    std::array<double, 16> index_to_patient{};
    std::array<std::uint32_t, 3> dims{1, 1, 1};
    bool integer_samples = false;
    bool labelled = false;
};

inline constexpr std::int32_t kNiftiIntentLabel = 1002;

// `bytes` is the whole file or its beginning, gzip already undone.
std::expected<NiftiHeader, VolumeError> open_nifti(std::span<const std::uint8_t> bytes);
// Reads no voxels; checks neither the voxel offset nor the data type.
std::expected<NiftiProbe, VolumeError> open_nifti_volume(std::span<const std::uint8_t> bytes);
// The label-table texts (XML holding "<LabelTable") of the header extensions, as slices of `bytes`
// with their trailing NULs removed.
std::vector<std::string_view> find_label_tables(std::span<const std::uint8_t> bytes, std::uint64_t vox_offset,
                                                bool nifti2, bool byte_swap);
bool is_integer_datatype(std::uint16_t datatype);
std::array<double, 16> nifti_index_to_patient(const NiftiHeader& header);
std::expected<SampleType, VolumeError> nifti_sample_type(std::uint16_t datatype);

// The header and sample type of a whole NIfTI file (gzip undone into `inflated` when the content
// starts with the gzip magic), with the voxel offset checked against the header and the bytes.
struct NiftiVoxels {
    NiftiHeader header;
    SampleType type = SampleType::U8;
    std::span<const std::uint8_t> bytes;  // the whole (inflated) file
};
std::expected<NiftiVoxels, VolumeError> open_nifti_voxels(std::span<const std::uint8_t> bytes, bool all_time_points,
                                                          std::vector<std::uint8_t>& inflated);

// Whole file bytes (gzip undone when the content starts with the gzip magic) to a Volume.
std::expected<Volume, VolumeError> read_voxel_block(std::span<const std::uint8_t> bytes);

// A gzip-compressed NIfTI file inflated as far as its voxels reach (the first point in time only,
// or all that fit the volume budget); a grid over the budget fails with TooLarge first.
std::expected<std::vector<std::uint8_t>, VolumeError> inflate_nifti(std::span<const std::uint8_t> gzip,
                                                                    bool all_time_points);

// One gzip stream inflated to at most `limit` bytes: the rest of the stream is not inflated, so
// a small file cannot expand past what its reader needs.
std::expected<std::vector<std::uint8_t>, VolumeError> read_volume_data(std::span<const std::uint8_t> gzip,
                                                                       std::uint64_t limit);

}  // namespace nuvra::input::volume

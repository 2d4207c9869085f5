// A run of single-frame DICOM slices built into one Volume: geometry checks, parallel slice
// decoding, one value range for the stack, and resampling onto an even grid when slices are
// unevenly spaced. A run that is no volume gives a StackRefusal, and stays slices.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/dicom/pixel.h"
#include "input/dicom/series.h"
#include "input/volume/volume.h"

namespace nuvra::dicom {

struct StackRefusal {
    std::string message;
};

struct DecodedSlice {
    std::vector<std::uint16_t> samples;
    DisplayParams display;
    std::optional<std::pair<double, double>> window;
    std::optional<std::pair<std::int32_t, std::int32_t>> padding;  // (value, range limit)
    input::volume::VolumeModality modality = input::volume::VolumeModality::Other;

    // The stored value as signed/masked per Bits Stored, before rescale.
    std::int64_t stored_value(std::uint16_t s) const;
    bool is_padding(std::int64_t value) const;
};

using SliceOutcome = std::expected<DecodedSlice, StackRefusal>;

struct SliceInputs {
    const std::vector<std::filesystem::path>* paths = nullptr;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::atomic<std::uint64_t>* counter = nullptr;
};

// One worker's positions and outcomes, in the order it took them.
std::vector<std::pair<std::uint64_t, SliceOutcome>> decode_slice_worker(const SliceInputs& inputs);

std::pair<std::int32_t, std::int32_t> pixel_padding_pair(std::uint32_t bits_stored, bool is_signed,
                                                         const Dataset& dataset, std::uint16_t padding_word);
input::volume::VolumeModality modality_of(const std::optional<std::string>& text);

double median_of(std::vector<double> values);
std::optional<std::pair<double, double>> slice_value_range(const DecodedSlice& slice);
std::vector<std::uint16_t> resample_even_grid(const std::vector<std::uint16_t>& samples, std::uint64_t voxels_per_slice,
                                              const std::vector<double>& depths, double step, std::uint32_t out_slices);

std::expected<input::volume::Volume, StackRefusal> build_dicom_volume(const std::vector<DicomInstance>& run);

}  // namespace nuvra::dicom

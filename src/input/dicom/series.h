// DICOM series: the per-file record of an image file, and the grouping of a folder's records
// into displayable stacks (series split by echo, acquisition, time, b-value and orientation),
// each in display order with a title that sets it apart.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "input/dicom/file.h"

namespace nuvra::dicom {

struct DicomInstance {
    std::optional<std::int64_t> series_number;
    std::optional<std::int64_t> instance_number;
    std::optional<std::array<double, 6>> orientation;  // row cosines, then column cosines
    std::optional<std::array<double, 3>> position;
    std::optional<std::array<double, 2>> pixel_spacing;  // between rows, between columns (mm)
    std::optional<std::int64_t> echo_number;
    std::optional<std::int64_t> acquisition_number;
    std::optional<std::int64_t> temporal_position;
    std::optional<std::int64_t> b_value;
    std::filesystem::path path;
    std::string series_key;
    std::optional<std::string> series_description;
    std::optional<std::string> study_description;
    std::optional<std::string> body_part;
    std::uint64_t frames = 1;
    std::optional<std::uint16_t> rows;
    std::optional<std::uint16_t> columns;
};

struct DicomSeriesGroup {
    std::optional<std::int64_t> series_number;
    std::string title;
    std::vector<DicomInstance> instances;  // display order, never empty
    bool rotation = false;
};

DicomInstance read_dicom_instance(const std::filesystem::path& path, const Dataset& dataset);
std::vector<DicomSeriesGroup> group_dicom_series(std::vector<DicomInstance> instances);
std::string dicom_series_title(const std::optional<std::string>& study, const std::optional<std::string>& series,
                               const std::optional<std::string>& body_part);

}  // namespace nuvra::dicom

// Opening one DICOM file with the series it belongs to: the folder's image files are grouped,
// the run holding the opened file becomes a Volume when its slices form one, and 16-bit RGB
// slices shown one at a time otherwise.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "input/dicom/errors.h"
#include "input/dicom/series.h"
#include "input/volume/volume.h"

namespace nuvra::dicom {

inline constexpr std::uint64_t kScanFileLimit = 20000;
inline constexpr std::size_t kMinVolumeSlices = 10;
inline constexpr std::uint64_t kDecodeBudgetBytes = 2147483648ull;

struct DicomVolume {
    input::volume::Volume volume;
    std::string title;
};

struct DicomSlices {
    std::optional<std::uint64_t> frame_duration;  // 100-ns units; a clip held in one file only
    std::string title;
    std::vector<std::vector<std::uint16_t>> frames;  // width x height x 3 values (R, G, B)
    std::vector<std::filesystem::path> frame_paths;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::uint8_t> bits_stored;
};

using DicomOpenResult = std::variant<DicomVolume, DicomSlices>;

// True when bytes 128 to 131 of the file read "DICM" (archive members included).
bool is_dicom_file(const std::filesystem::path& path);

// The DICOM image files of a folder, in the order found. Each candidate is read only up to its
// pixel data. Never fails: unreadable folders and files are passed over.
std::vector<DicomInstance> collect_dicom_files(const std::filesystem::path& folder, bool recursive);

std::expected<DicomOpenResult, DicomError> open_dicom_series(const std::filesystem::path& path);

}  // namespace nuvra::dicom

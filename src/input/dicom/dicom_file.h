// Whether a file is a DICOM file: the four bytes at offset 128 read "DICM". Reads through the
// path forms (archive members too); any thread.
#pragma once

#include <filesystem>

namespace nuvra::input::dicom {

bool is_dicom_file(const std::filesystem::path& path);

}  // namespace nuvra::input::dicom

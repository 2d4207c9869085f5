// DICOM files made at test time with pydicom (python3-pydicom): the file meta and the identity
// of an image are written here; the caller's Python lines fill in the rest of `ds` (pixels,
// size, window...). Arguments after the path are the script's sys.argv[2:].
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace nuvra::test {

// Debian's interpreter, where python3-pydicom lives (a user's python3 may be another one).
inline constexpr const char* kDebianPython = "/usr/bin/python3";

inline bool write_pydicom_file(const std::filesystem::path& path, const std::string& sop_class_uid,
                               const std::string& dataset_lines, const std::vector<std::string>& arguments = {}) {
    const std::string script = R"(
import sys
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = sys.argv[2]
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset()
ds.file_meta = meta
ds.SOPClassUID = meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
ds.SeriesInstanceUID = generate_uid()
ds.StudyInstanceUID = generate_uid()
args = sys.argv[3:]
)" + dataset_lines + R"(
ds.is_little_endian, ds.is_implicit_VR = True, False
pydicom.dcmwrite(sys.argv[1], ds, write_like_original=False)
)";
    std::vector<std::string> command{kDebianPython, "-c", script, path.string(), sop_class_uid};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_tool(std::move(command), {}, false);
}

}  // namespace nuvra::test

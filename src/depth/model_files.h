// The model folder and the proof that a model file there is the file the catalogue describes.
// The model folder is the machine's shared model folder when an all-users install names one, else
// "models" in the app-data folder. A file is proven by its SHA-256; "verified.json" in the folder
// remembers the size and modification time at which each file was last proven, so an unchanged
// file is not hashed again. Any thread; several threads and processes may check at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "depth/catalogue/depth_models.h"
#include "depth/error.h"

namespace nuvra::depth {

// The model folder, created (with its parents) when missing. Errors: NoConfigDir when no folder
// is known; Io "mkdir" when it cannot be made.
DepthResult<std::filesystem::path> models_dir();

// models_dir() / "<id>.onnx".
DepthResult<std::filesystem::path> model_file_path(std::string_view id);

// models_dir() / "verified.json", without creating anything; none when no folder is known.
std::optional<std::filesystem::path> verified_record_path();

// The path of a proven copy of `model` in the model folder; nullopt when there is none (the
// caller downloads it); an error only when the model folder is unusable. A missing or wrong file
// leads to a scan of the folder's other ".onnx" files: one whose digest is a known model's is
// renamed to that model's name ("adopted"). Failures other than the folder's are logged.
DepthResult<std::optional<std::filesystem::path>> ensure_model_file(const catalogue::ModelFile& model);

namespace detail {
// The same check against an explicit folder and record (tests).
// `known` stands for the catalogue's files: the models whose names and digests count.
DepthResult<std::optional<std::filesystem::path>> ensure_model_file_in(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& record,
    const catalogue::ModelFile& model, std::span<const catalogue::ModelFile* const> known);
// Forgets what this process has proven (tests).
void reset_verified_models();
}  // namespace detail

}  // namespace nuvra::depth

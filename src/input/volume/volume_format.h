// Which volume format a path names: NIfTI (.nii, .nii.gz), NRRD (.nrrd, .nhdr), MetaImage (.mha,
// .mhd), or a raw volume (.raw with a JSON description beside it: the same name with ".json").
// Names are compared without regard to ASCII case. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace nuvra::input::volume {

enum class VolumeFormat : std::uint8_t { Nifti, Nrrd, MetaImage, RawVolume };

std::optional<VolumeFormat> volume_format_of_path(const std::filesystem::path& path);

}  // namespace nuvra::input::volume

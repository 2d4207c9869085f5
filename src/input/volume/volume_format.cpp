#include "input/volume/volume_format.h"

#include "core/ascii.h"

namespace nuvra::input::volume {

std::optional<VolumeFormat> volume_format_of_path(const std::filesystem::path& path) {
    const std::string name = ascii::to_lower(path.filename().native());
    if (name.ends_with(".nii") || name.ends_with(".nii.gz")) return VolumeFormat::Nifti;
    if (name.ends_with(".nrrd") || name.ends_with(".nhdr")) return VolumeFormat::Nrrd;
    if (name.ends_with(".mha") || name.ends_with(".mhd")) return VolumeFormat::MetaImage;
    if (name.ends_with(".raw")) {
        std::filesystem::path description = path;
        description.replace_extension(".json");
        std::error_code error;
        if (std::filesystem::is_regular_file(description, error)) return VolumeFormat::RawVolume;
    }
    return std::nullopt;
}

}  // namespace nuvra::input::volume

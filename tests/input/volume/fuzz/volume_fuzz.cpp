// libFuzzer target: any bytes as a NRRD, MetaImage or NIfTI file (scan and label map), and as a
// label-table text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "input/volume/metaimage.h"
#include "input/volume/nifti.h"
#include "input/volume/nrrd.h"
#include "input/volume/segmentation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::input::volume;
    const std::span<const std::uint8_t> bytes(data, size);
    // A folder that does not exist: a header naming a data file beside it reads nothing.
    const std::filesystem::path header = "/nonexistent-fuzz-folder/volume";
    (void)read_nrrd(header, bytes);
    (void)read_metaimage(header, bytes);
    (void)read_voxel_block(bytes);
    (void)open_nifti_volume(bytes);
    if (auto map = read_nifti_voxels(bytes); map && *map) (void)label_map_to_segmentation(std::move(**map));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)label_table_entries(std::span(&text, 1));
    return 0;
}

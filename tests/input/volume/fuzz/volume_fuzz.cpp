// libFuzzer target: any bytes as a NRRD, MetaImage or NIfTI file (scan and label map), as a
// label-table text, and as a file dropped on a small open scan (read from a file of each kind).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>

#include "input/volume/metaimage.h"
#include "input/volume/nifti.h"
#include "input/volume/nrrd.h"
#include "input/volume/segmentation.h"

namespace {

// The bytes as a file of the given name in a folder of this process, read as a dropped file over
// a 2x2x2 scan with unit spacing (a header naming that grid reaches the label reading).
void read_as_dropped(std::span<const std::uint8_t> bytes, const char* name) {
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/nuvra-volume-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::filesystem::path(made ? made : "/tmp");
    }();
    const std::filesystem::path file = folder / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::array<double, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    (void)nuvra::input::volume::read_dropped_segmentation(file, {2, 2, 2}, identity);
}

}  // namespace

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
    read_as_dropped(bytes, "dropped.nrrd");
    read_as_dropped(bytes, "dropped.nii");
    return 0;
}

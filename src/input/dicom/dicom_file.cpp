#include "input/dicom/dicom_file.h"

#include <array>
#include <cstring>

#include "input/archive/path_forms.h"

namespace nuvra::input::dicom {

bool is_dicom_file(const std::filesystem::path& path) {
    auto reader = archive::open_media_reader(path);
    if (!reader || !archive::seek_to(**reader, 128)) return false;
    std::array<std::uint8_t, 4> magic{};
    return archive::read_exact(**reader, magic) && std::memcmp(magic.data(), "DICM", 4) == 0;
}

}  // namespace nuvra::input::dicom

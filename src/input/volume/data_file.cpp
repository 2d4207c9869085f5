#include "input/volume/data_file.h"

#include <string>

#include "input/archive/path_forms.h"

namespace nuvra::input::volume {

std::expected<std::vector<std::uint8_t>, VolumeError> read_data_file_beside(const std::filesystem::path& header,
                                                                            std::string_view name) {
    const std::filesystem::path relative{std::string(name)};
    bool inside = !relative.empty() && relative.is_relative() && !relative.has_root_name();
    for (const auto& part : relative)
        if (part == "..") inside = false;
    const std::filesystem::path full = header.parent_path() / relative;
    if (!inside || !archive::entry_path_is_file(full))
        return std::unexpected(VolumeError{VolumeError::Kind::Io,
                                           "the volume file could not be read: its data file must be a file inside "
                                           "the header's folder"});
    auto read = archive::read_file_bytes(full);
    if (!read)
        return std::unexpected(VolumeError{VolumeError::Kind::Io, "the volume file could not be read: " + read.error().text()});
    return std::move(*read);
}

}  // namespace nuvra::input::volume

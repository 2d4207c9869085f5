// Why a volume file (NIfTI, NRRD, MetaImage, raw volume) could not be read: the readers' failure,
// a kind with what it carries and its display text. The opening flow carries it unchanged inside
// its load failure. Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nuvra::input::volume {

struct VolumeError {
    enum class Kind : std::uint8_t {
        Io,           // "the volume file could not be read: {I/O error}"
        NotReadable,  // "the volume file is not a readable {format} volume: {detail}"
        VoxelType,    // "the {format} file stores its voxels as {type}, which is not read"
        OverBudget,   // "[{x}, {y}, {z}] voxels exceed the volume budget"
    };
    Kind kind = Kind::Io;
    std::string io;      // Io: the system's text
    std::string format;  // NotReadable, VoxelType
    std::string detail;  // NotReadable: the detail; VoxelType: the voxel type's name
    std::array<std::uint64_t, 3> dimensions{};  // OverBudget
    std::string text() const;
};

}  // namespace nuvra::input::volume

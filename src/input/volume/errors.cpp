#include "input/volume/errors.h"

#include <fmt/core.h>

namespace nuvra::input::volume {

std::string VolumeError::text() const {
    switch (kind) {
        case Kind::Io: return "the volume file could not be read: " + io;
        case Kind::NotReadable: return "the volume file is not a readable " + format + " volume: " + detail;
        case Kind::VoxelType: return "the " + format + " file stores its voxels as " + detail + ", which is not read";
        case Kind::OverBudget:
            return fmt::format("[{}, {}, {}] voxels exceed the volume budget", dimensions[0], dimensions[1], dimensions[2]);
    }
    return {};
}

}  // namespace nuvra::input::volume

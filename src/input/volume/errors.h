// Why a volume file (NIfTI, NRRD, MetaImage, raw volume) could not be read: a kind and the display
// text the reader wrote for it. The opening flow carries it unchanged inside its load failure.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace nuvra::input::volume {

struct VolumeError {
    enum class Kind : std::uint8_t { Io, NotReadable, UnsupportedSampleType, TooLarge };
    Kind kind;
    std::string message;
    const std::string& text() const { return message; }
};

}  // namespace nuvra::input::volume

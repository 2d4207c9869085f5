// Why a DICOM picture or series could not be opened: a kind and the display text the reader wrote
// for it (a carried parse or decode failure printed in place). The opening flow carries it
// unchanged inside its load failure. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace nuvra::dicom {

struct DicomError {
    enum class Kind : std::uint8_t { Io, Parse, Decode, NoImage, NoFrame };
    Kind kind;
    std::string message;
    const std::string& text() const { return message; }
};

}  // namespace nuvra::dicom

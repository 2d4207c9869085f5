// The LFP container of a Lytro capture: a signature, then 16-byte-aligned sections (metadata
// "LFM" or content "LFC"), each with a 64-bit big-endian data length and an 80-byte name. The
// first metadata section is the table of contents; sections named "sha1-..." are found by name.
// Pure function; every length is checked against the file before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "core/result.h"

namespace nuvra::input::lytro {

struct SectionRange {
    std::size_t offset = 0, size = 0;
    bool operator==(const SectionRange&) const = default;
};

struct LfpSections {
    SectionRange table_of_contents;
    std::map<std::string, SectionRange, std::less<>> by_name;
};

// Errors: "not a Lytro LFP container (bad signature)", "truncated or malformed LFP container",
// "LFP container has no frame metadata".
Result<LfpSections> read_lfp_sections(std::span<const std::uint8_t> file);

// True when the bytes begin with the LFP file signature.
bool has_lfp_signature(std::span<const std::uint8_t> head);

}  // namespace nuvra::input::lytro

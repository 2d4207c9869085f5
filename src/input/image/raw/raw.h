// Camera RAW pictures developed through LibRaw (camera white balance, sRGB output, 8 bits),
// turned upright by the camera's orientation and fitted and kept like any other still.
// Developing one RAW file takes seconds; RAW develops run one at a time under a process-wide
// lock. Blocks; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

// True for the file extensions of camera RAW formats (any letter case, without the dot).
bool is_raw_extension(std::string_view extension);

struct RawError {
    enum class Kind : std::uint8_t { Unsupported, Damaged, Io, Picture };
    Kind kind = Kind::Damaged;
    std::string message;  // LibRaw's text, or the picture error's
    const std::string& text() const { return message; }
};

// The texts of RAW failures, as the open flow shows and logs them.
namespace raw_text {
std::string not_loaded();                                         // "RAW support is unavailable (LibRaw not loaded)"
std::string read(std::string_view system_error);                  // "read RAW file: ..."
std::string init_failed();                                        // "RAW decoder could not be initialized"
std::string library(std::string_view operation, std::string_view message);  // "<operation>: <message>"
std::string open(std::string_view text);                          // "open RAW file: ..."
std::string too_large(std::uint32_t width, std::uint32_t height);  // "RAW image too large (WxH)"
std::string unexpected_image(std::uint16_t first, std::uint16_t second);  // "... an unexpected AxB-bit image"
std::string buffer_mismatch(std::uint64_t bytes, std::uint16_t width, std::uint16_t height);
}  // namespace raw_text

// The developed picture of the RAW file in `bytes`. Unsupported: LibRaw does not know the file.
std::expected<DecodedStill, RawError> develop_raw(std::span<const std::uint8_t> bytes, std::uint32_t fit_limit);

// True when a file LibRaw refused may still be a picture of another kind: its first bytes are at
// least 12, and it is neither TIFF-based ("II", "MM") nor a CR3 file ("ftypcrx " at byte 4).
bool may_open_by_content(std::span<const std::uint8_t> head);

}  // namespace nuvra::input::image

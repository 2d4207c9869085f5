// The TTML reader: TTML, IMSC and DFXP subtitle documents into one list of timed, styled cues per
// language. Documents are outside input: read with no DTD or external entity processing, a size
// limit and a nesting limit. Runs wholly on the caller's thread; touches no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "subtitle/cue.h"

namespace nuvra::subtitle::ttml {

struct TtmlLanguageTrack {
    std::string language;  // may be empty
    std::vector<Cue> cues;  // in order of start
};

// The pixel size of the video the subtitles accompany; give it only when both are above zero.
struct FrameSizeHint {
    std::uint32_t width = 0, height = 0;
};

// The largest document read, in bytes.
inline constexpr std::uint64_t kMaxDocumentBytes = 64ull << 20;

// Reads a document file. Errors (display texts): "could not read the subtitle file: {}",
// "broken TTML at byte {}: {}", "not a TTML document", "TTML nested deeper than 256 elements".
Result<std::vector<TtmlLanguageTrack>> read_ttml_document(const std::filesystem::path& path,
                                                          std::optional<FrameSizeHint> hint);

// The same for a document already in memory (any text encoding).
Result<std::vector<TtmlLanguageTrack>> read_ttml_bytes(std::string_view bytes, std::optional<FrameSizeHint> hint);

}  // namespace nuvra::subtitle::ttml

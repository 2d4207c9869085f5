// Replacing a file's content so that a reader sees the old content or the new, never a mix, even
// across a crash or power loss: the bytes go to a temporary file in the same folder, are flushed
// to the disk, the temporary is renamed over the file and the folder is flushed so that the
// rename itself lasts. A link at the file's name is replaced, never followed. Any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace nuvra {

struct ReplaceOptions {
    mode_t mode = 0600;  // the new file's permissions, set exactly (the umask does not apply)
    // Empty: a fresh, uniquely named temporary "<file>.XXXXXX" beside the file, created
    // exclusively. A fixed name ("settings.json.part") suits only a caller that already holds a
    // lock excluding every other writer of the file: whatever is left at that name (a file of an
    // interrupted save, a planted link) is removed first and the temporary is then created
    // exclusively, so that nothing is ever written through a link.
    std::filesystem::path temporary;
};

// Which step failed: the caller's message names the temporary for the first two.
enum class ReplaceStep : std::uint8_t { Create, Write, Rename };

struct ReplaceError {
    ReplaceStep step = ReplaceStep::Write;
    std::filesystem::path temporary;  // empty when no name was made
    Error error;                      // the system's description (see core/fd.h)
};

// Replaces `file` with `bytes`. On failure the file is unchanged and the temporary is removed
// (a fixed temporary that could not be made is left alone: a folder at that name is not ours).
// The folder must exist.
std::expected<void, ReplaceError> replace_file(const std::filesystem::path& file, std::string_view bytes,
                                               const ReplaceOptions& options = {});

}  // namespace nuvra

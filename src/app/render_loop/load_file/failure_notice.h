// The notice a failed open shows: the UI text key chosen by the failure's kind (copy-protected
// discs, capture devices, splat scenes, discs in archives, media-server sign-ins have their own;
// otherwise "error.imageError" for a path with a picture extension, else "error.videoError") and
// the failure's message for its {message} placeholder. Logs the failure once. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "app/render_loop/load_file/load_error.h"

namespace nuvra::app::render_loop::load_file {

struct FailureNotice {
    std::string key;      // "error.videoError", "toast.discInArchive", ...
    std::string message;  // the failure's message
};

// The notice for `error` of the open of `path`; logs "decoder open failed for {path}: {message}",
// with " [{step}]" after the path when a video failure carries the label of the step that failed.
// `path` is shown with the secrets of a URL redacted.
FailureNotice failure_notice(const LoadError& error, std::string_view path);

}  // namespace nuvra::app::render_loop::load_file

// The update check's side of the render loop: the check starts with the loop, and a newer version
// that it finds is shown once as a long notice with its download address. Render thread only.
#pragma once

#include "core/result.h"

namespace nuvra::app::render_loop::internal {

struct LoopState;

// Starts the check's thread (none when the build names no release server); an error when the
// thread cannot start.
Result<void> start_update_check(LoopState& loop);
// Copies the check's notice and shows a newly found version.
void show_update_notice(LoopState& loop);

}  // namespace nuvra::app::render_loop::internal

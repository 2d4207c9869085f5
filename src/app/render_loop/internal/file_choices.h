// The per-file choices of the file shown, written to the per-file store once they settle. Render
// thread only.
#pragma once

namespace nuvra::app::render_loop::internal {

struct LoopState;

// Each frame: the convergence and the view overrides in force compared with the last values
// seen; a value steady for the settle time is written to the file shown (once per change).
void commit_per_file_choices(LoopState& loop);

}  // namespace nuvra::app::render_loop::internal

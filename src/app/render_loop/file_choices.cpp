#include "app/render_loop/internal/file_choices.h"

#include "app/render_loop/internal/loop_state.h"

namespace nuvra::app::render_loop::internal {

void commit_per_file_choices(LoopState& loop) {
    MediaState& m = loop.media;
    file_commits::FileCommits& commits = m.commits;
    if (!m.current) {
        commits.forget();  // a change that had not settled goes with its file
        return;
    }
    const float convergence = loop.state.stereo.convergence.load();
    if (commits.follow(m.current->path, m.current->open_generation)) {
        commits.convergence.restart(convergence);
        commits.view.restart(m.view);
        return;
    }
    const auto now = file_commits::Clock::now();
    const settings::PerFileStorage mode = loop.settings.depth.per_file_storage;
    if (const auto settled = commits.convergence.observe(convergence, now))
        load_file::commit_convergence_now(m.slots, *m.store, mode, *settled, {});
    if (const auto settled = commits.view.observe(m.view, now))
        load_file::commit_view_now(m.slots, *m.store, mode, *settled);
}

}  // namespace nuvra::app::render_loop::internal

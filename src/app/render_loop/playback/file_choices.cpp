// The per-file choices of the file shown (convergence, view overrides), written to the per-file
// store once they settle.
#include "app/render_loop/playback/playback.h"

namespace nuvra::app::render_loop::playback {

// A value steady for the settle time is written to the file shown, once per change.
void commit_per_file_choices(Playback& playback, const native::shell::SharedWindowState& state,
                             const control::SettingsInForce& settings) {
    MediaState& m = playback.media;
    file_commits::FileCommits& commits = m.commits;
    if (!m.current) {
        commits.forget();  // a change that had not settled goes with its file
        return;
    }
    const float convergence = state.stereo.convergence.load();
    if (commits.follow(m.current->path, m.current->open_generation)) {
        commits.convergence.restart(convergence);
        commits.view.restart(m.view);
        return;
    }
    const auto now = file_commits::Clock::now();
    const settings::PerFileStorage mode = settings.current().depth.per_file_storage;
    if (const auto settled = commits.convergence.observe(convergence, now))
        load_file::commit_convergence_now(m.slots, *m.store, mode, *settled, {});
    if (const auto settled = commits.view.observe(m.view, now))
        load_file::commit_view_now(m.slots, *m.store, mode, *settled);
}

}  // namespace nuvra::app::render_loop::playback

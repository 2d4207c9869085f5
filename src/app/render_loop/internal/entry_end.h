// The end of a picture in a list and going on where a list stood: the slideshow's end of a shown
// picture, the resume of a kept list from the start screen (at the remembered position of its
// entry), and the list reopened from a relaunch record at start. Render thread only.
#pragma once

namespace nuvra::app::render_loop::internal {

struct LoopState;
struct PlayingMedia;

// True on the frame the shown still or animated picture has been shown for the slideshow time.
bool slideshow_due(LoopState& loop, PlayingMedia& playing);
// True on the frame the current entry, one stretch of the playing file, passes its stop without a
// stretch of the same file following on; one that follows on becomes the current entry here,
// playing on without a reopen.
bool stretch_ended(LoopState& loop, const PlayingMedia& playing);
// The start screen's play request: the kept list's current entry opens again, where it stood
// when the list ended when the start screen remembers that entry.
void resume_from_start_screen(LoopState& loop);
// Remembers the current entry, and where it stood when its length is known and it did not play
// to its end, before the start screen comes back with the list kept.
void remember_for_start_screen(LoopState& loop, bool played_to_end);
// At start: the list of a relaunch record becomes the playlist and its entry opens where it stood.
void resume_after_relaunch(LoopState& loop);

}  // namespace nuvra::app::render_loop::internal

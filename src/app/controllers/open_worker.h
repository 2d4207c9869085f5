// The open worker's body: everything an open of one locator may block on. A list file is read into
// the entries that take its place in the playlist; a sound file that lists its own tracks (an
// embedded cue sheet, the chapters of a FLAC file) becomes a list of those tracks; a motion photo
// plays the video inside it (the photo itself when that video does not play); everything else is
// opened by media dispatch. Runs on the open's own worker thread. Log target
// nuvra::app::controllers::open_worker.
#pragma once

#include <cstdint>
#include <string>

#include "app/controllers/media_dispatch.h"

namespace nuvra::app::controllers {

// What the caller knows of the open beyond its locator.
struct OpenFacts {
    bool clip = false;               // the entry plays a stretch of its file (one track of it)
    bool skip_motion_photo = false;  // show a motion photo as the photo
};

OpenHandOver run_open_worker(const std::string& locator, std::uint64_t generation,
                             const render_loop::load_file::OpenContext& context, const OpenFacts& facts = {});

// A list read by the open: its entries, or the failure that it names nothing playable
// ("the playlist names nothing that can be played"), logged with the list's path.
OpenHandOver playlist_open_result(std::uint64_t generation, const std::string& path,
                                  playlist::list_file::ListReadResult read);

}  // namespace nuvra::app::controllers

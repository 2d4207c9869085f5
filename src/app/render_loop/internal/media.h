// The render loop's side of opening and playing media: the open requests become opens on their
// own workers, the newest finished open is installed (its format decided, the video output's
// pipeline built or kept for it, its first frame put in), and while it plays the frame that is
// due is put into the pipeline each iteration, timed by the sound's clock when it has sound. A
// failed open is logged and shown as its notice. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controllers/media_dispatch.h"
#include "app/render_loop/entry_end/resume_records.h"
#include "app/render_loop/entry_end/slideshow.h"
#include "app/render_loop/load_file/load_format.h"
#include "app/render_loop/internal/dvd_navigation.h"
#include "app/render_loop/internal/fed_audio.h"
#include "app/render_loop/internal/watch_phase.h"
#include "app/render_loop/file_commits/file_commits.h"
#include "app/render_loop/load_file/per_file_choices.h"
#include "app/render_loop/playback/animated.h"
#include "app/render_loop/playback/transport.h"
#include "video/video_source.h"
#include "app/render_loop/stereo_recheck/stereo_recheck.h"
#include "core/media_time.h"
#include "native/shell/shared_window_state.h"
#include "subtitle/manager/manager.h"
#include "video/pipeline/pipeline.h"

namespace nuvra::input::volume {
struct Segmentation;
}

namespace nuvra::app::render_loop::internal {

struct LoopState;

// A player being rebuilt on its worker, and where playback stood when the old one went.
struct AudioReopen {
    Receiver<Result<audio::player::AudioPlayer>> result;
    MediaTime at{};
};

// The source being shown.
struct PlayingMedia {
    std::string path;
    load_file::OpenedMedia media;
    load_file::LoadFormat format;
    std::optional<audio::player::AudioPlayer> audio;
    std::optional<AudioReopen> audio_reopen;  // while `audio` is being rebuilt
    std::optional<FedAudio> fed;  // a source whose demultiplexer feeds its sound (streams, discs)
    // A sound file's whole-track analysis; stops when the media is replaced or dropped.
    std::optional<audio::analysis::timeline::TimelineWorker> audio_timeline;
    std::uint64_t open_generation = 0;  // the open that installed it: tells a reopened file apart
    MediaTime first_frame_time{};
    // A decoded video's speed, steps, seeks and end; none for other kinds.
    std::optional<playback::Transport> transport;
    std::optional<playback::AnimatedClock> animation;  // an animated picture's frames on the loop's clock
    MediaTime shown_time{};  // of the newest picture put into the pipeline
    video::FrameRef shown_frame;  // that picture, for the phases that read it from memory
    std::vector<float> frame_times_ms;  // the loop's frame times while it played, for the cadence line
    // A video's subtitle tracks and due cues; its worker stops when the media goes.
    std::unique_ptr<subtitle::manager::SubtitleManager> subtitles;
    PlaybackWatchState watch;  // stalls and read errors of a video
    entry_end::SlideshowTimer slideshow;  // how long a picture in a list has been shown
    bool end_followed = false;  // its end was followed; it plays on only until the next entry is in
};

// What the player commands asked of playback this frame, kept for the playback phase.
struct PlaybackAsks {
    MediaTime seek_delta{};
    std::optional<MediaTime> seek_to;  // an absolute target (a disc's navigation asks for these)
    std::int32_t frame_steps = 0;
};

// What the load step reports back: installed with the final decision, or failed with the UI
// text key ("error.decodeError", "error.outOfGpuMemory") and its text.
struct LoadOutcome {
    bool installed = false;
    load_file::StereoDecision decision;
    std::string key, text;
};

struct MediaState {
    std::shared_ptr<controllers::PendingOpenSlot> pending = std::make_shared<controllers::PendingOpenSlot>();
    std::uint64_t latest_dispatched = 0;
    std::optional<PlayingMedia> current;
    stereo_recheck::StereoRecheck recheck;  // armed when a video's first frame had nothing to read
    std::optional<LoadOutcome> last_outcome;
    std::uint32_t failures_in_row = 0;  // saturating
    // The per-file choices: where they are kept, the commit slots of the file shown, and the
    // view overrides in force for it.
    std::shared_ptr<input::persist::PerFileStore> store = std::make_shared<input::persist::PerFileStore>();
    load_file::PerFileSlots slots;
    input::persist::ViewOverride view;
    file_commits::FileCommits commits;  // the choices of the file shown that wait to settle
    playback_watch::DeviceWatch device_watch;  // the audio device notices announced
    PlaybackAsks asks;
    DvdPlayback dvd;
    // The entry the start screen came back from with the list kept, and where it stood.
    std::optional<entry_end::StartScreenMemory> start_screen_memory;
    // An open that is to start at a position: its generation and the position, sought once it
    // is installed.
    struct OpenStart {
        std::uint64_t generation = 0;
        MediaTime at{};
    };
    std::optional<OpenStart> open_start;
    fed_audio::DelaySettle delay;  // the user's audio delay, applied once it stood still
};

// Each open request's first entry starts an open of its own; a newer one supersedes the older.
void dispatch_open_requests(LoopState& loop);
// A request's locators, its folders expanded into their media files.
std::vector<std::string> handed_in_locators(const native::shell::OpenRequest& request);
// The request's locators become the playlist (sorted by the settings when it named a folder) and
// its first entry opens.
void replace_playlist(LoopState& loop, const native::shell::OpenRequest& request);
// With the system's dialogs chosen in the settings, an open-folder request (Ctrl+F) opens the
// desktop's folder dialog on its own thread; the picked folder comes back as an open request.
void take_open_dialog_request(LoopState& loop);
// Moves the playlist's current entry one step (-1 previous, +1 next by the end mode) and opens it.
void step_playlist_entry(LoopState& loop, std::int8_t step);
// Opens the playlist's current entry, at `at` when given.
void open_current_entry(LoopState& loop, std::optional<MediaTime> at = std::nullopt);
// Opens one locator outside the playlist (a stretch of a DVD's navigation).
void open_locator(LoopState& loop, const std::string& locator);
// Opens the shown file again with `segmentation` laid over it (a scan's slice); nothing while
// nothing is shown.
void reopen_with_segmentation(LoopState& loop, std::shared_ptr<const input::volume::Segmentation> segmentation);
// The newest finished open: a stale one is dropped, a failure reported, a success installed.
void take_open_results(LoopState& loop);
// Where the playing media stands: the picture on screen (or a paused seek's target) of a video,
// the sound's clock of a sound file.
MediaTime playback_position(const PlayingMedia& playing);
// The subtitle manager of a newly installed video (side files looked for beside a local file).
std::unique_ptr<subtitle::manager::SubtitleManager> start_subtitles_for(const std::string& locator);
// The subtitles of the frame: the automatic track choice, the cues due at the position, their
// layout into the video pipeline's subtitle layer when anything it depends on changed, and the
// layer's depth. After the UI pass.
void show_subtitles(LoopState& loop);
// The due frame of a playing video into the pipeline: speed, steps and seeks applied, and the
// end of the entry followed by what comes next (the next entry, or the start screen).
void advance_playback(LoopState& loop);
// Drops the source (its workers stop); before the device goes.
void drop_media(LoopState& loop);
// Drops the source and shows the start screen (the playlist stays as it is).
void return_to_start_screen(LoopState& loop);

}  // namespace nuvra::app::render_loop::internal

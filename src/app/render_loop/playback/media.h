// The media of the playback subsystem: the source being shown with its sound, transport and
// workers, and what the opens and the per-file choices keep between frames. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/controllers/media_dispatch.h"
#include "app/render_loop/entry_end/resume_records.h"
#include "app/render_loop/entry_end/slideshow.h"
#include "app/render_loop/file_commits/file_commits.h"
#include "app/render_loop/load_file/load_format.h"
#include "app/render_loop/load_file/per_file_choices.h"
#include "app/render_loop/playback/animated.h"
#include "app/render_loop/playback/dvd_navigation.h"
#include "app/render_loop/playback/fed_player.h"
#include "app/render_loop/playback/transport.h"
#include "app/render_loop/playback/watch.h"
#include "app/render_loop/stereo_recheck/stereo_recheck.h"
#include "core/media_time.h"
#include "subtitle/manager/manager.h"
#include "video/splat/payload/payload.h"
#include "video/pipeline/pipeline.h"
#include "video/video_source.h"

namespace nuvra::app::render_loop::playback {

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
    std::uint64_t pictures_shown = 0;   // a video's pictures put on screen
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

// The open whose media could not be shown: the notice card says why until another open starts or
// the user backs out of it.
struct FailedOpen {
    std::string body_key;  // a text with a "{message}" placeholder, or the whole text
    std::string message;
    std::string locator;
};

struct MediaState {
    std::shared_ptr<controllers::PendingOpenSlot> pending = std::make_shared<controllers::PendingOpenSlot>();
    std::uint64_t latest_dispatched = 0;
    std::optional<PlayingMedia> current;
    stereo_recheck::StereoRecheck recheck;  // armed when a video's first frame had nothing to read
    std::optional<LoadOutcome> last_outcome;
    std::optional<FailedOpen> failed_open;
    std::uint32_t failures_in_row = 0;  // saturating
    std::string undecodable_notice_path;  // the file the undecodable-picture notice was last shown for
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
    // The device's largest picture side, once the device exists: what opened pictures are held to.
    std::optional<std::uint32_t> texture_cap;
    // The limits a splat scene is fitted to, asked of the card when an open starts; empty before
    // the device exists.
    std::function<video::splat::SplatOpenLimits()> splat_limits;
};

// A picture the pipeline could not take is logged; the frame keeps showing the one before.
void log_unshown(const Result<void>& uploaded);

// What the stereo format choice of `opened` starts from: the settings' defaults and what the
// source shown so far remembered.
load_file::FormatChoiceInputs choice_inputs(const settings::DisplaySettings& display, const MediaState& media,
                                            const load_file::OpenedMedia& opened);

}  // namespace nuvra::app::render_loop::playback

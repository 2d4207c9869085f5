// The subtitle manager of the open media: a worker thread "subtitle" lists the media's subtitle
// tracks (its own streams and the subtitle files beside it), decodes the selected track ahead of
// the playback position into a cue feed, and the render thread copies the cues due at each
// frame's position out of it without waiting. Requests go to the worker through a command queue;
// the manager is the render thread's, its queries may be called from any thread. Dropping the
// manager stops and joins the worker. Log target nuvra::subtitle::manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media_time.h"
#include "subtitle/cue.h"
#include "subtitle/discovery/discovery.h"
#include "subtitle/whole_track/whole_track.h"

namespace nuvra::subtitle::manager {

using discovery::SubtitleTrackInfo;
using discovery::SubtitleTrackKey;

// Fonts a media file carries for its subtitles: (attachment name, font bytes).
using FontAttachments = std::shared_ptr<const std::vector<std::pair<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>>>;

class SubtitleManager {
public:
    // Starts the worker for `media`; side files are looked for when `discover_side_files` is set.
    // `time_offset` is added to the times of side-file tracks. Never fails: without a worker the
    // manager lists nothing and shows nothing.
    static std::unique_ptr<SubtitleManager> start(std::filesystem::path media, bool discover_side_files,
                                                  MediaTime time_offset = MediaTime{});
    ~SubtitleManager();
    SubtitleManager(const SubtitleManager&) = delete;
    SubtitleManager& operator=(const SubtitleManager&) = delete;

    // ---- queries ----
    bool tracks_ready() const;
    std::vector<SubtitleTrackInfo> tracks_snapshot() const;
    std::optional<SubtitleTrackKey> selection() const;
    // Raised whenever the decoded cues change.
    std::uint64_t generation() const;
    // The fonts of the media (empty until the worker has read them).
    FontAttachments fonts() const;

    // ---- requests (answered by the worker in order) ----
    void select(std::optional<SubtitleTrackKey> key);
    // Adds a subtitle file the user picked as a source of its own and selects its first track;
    // a file that gives no track raises load_failed().
    void open_file(std::filesystem::path path);
    // Whether a picked file gave no track since the last call.
    bool take_load_failed();
    void seek(MediaTime position);

    // Reads the whole selected track in the background ("subtitle-whole"); its snapshots appear
    // in whole_track(). Stopping drops a snapshot that was still being read.
    void request_whole_track();
    void stop_whole_track();
    std::shared_ptr<const whole_track::WholeTrackSnapshot> whole_track() const;

    // ---- per frame, render thread ----
    void set_position(MediaTime position);
    // The cues due at `t` (start <= t < end; an open-ended picture from its start on; of several
    // pictures only those of the latest start). Keeps the last copy when the worker holds the
    // cues at the moment; true when the copy was made.
    bool refresh_current_cues(MediaTime t);
    const std::vector<Cue>& current_cues() const { return current_cues_; }

    struct Shared;

private:
    SubtitleManager() = default;
    std::shared_ptr<Shared> shared_;
    std::vector<Cue> current_cues_;
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

// Whether a track's language tag names the language `code` (the primary subtags agree once both
// are in their two-letter form: "eng" and "en-GB" match "en").
bool language_tag_matches(std::string_view tag, std::string_view code);

// The track chosen when a source opens: `preferred` is the preferred language code (empty or
// "auto": none); with `enabled_by_default` off only lyrics tracks are candidates. Scores: 1,000
// for the preferred language, else 100 for a side file without language or lyrics; +500 for the
// media's own tracks, +200 for a default track, -300 for a hearing-impaired one (which needs more
// than 300 before). The highest wins, the earlier row on a tie.
std::optional<SubtitleTrackKey> choose_subtitle_track(const std::vector<SubtitleTrackInfo>& rows, std::string_view preferred,
                                                      bool enabled_by_default);

}  // namespace nuvra::subtitle::manager

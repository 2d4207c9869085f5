// The whole-track reader: every line of one subtitle track read in the background (for the lines
// panel and the editor) while playback decodes only what is due, published as growing snapshots
// about four times a second; and the lines list the loop builds from a finished snapshot. A
// reader runs on its own thread ("subtitle-whole") and shares only its cancel flag and its slot.
// Log target nuvra::subtitle::whole_track.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "subtitle/cue.h"
#include "subtitle/decoder/decoder.h"
#include "subtitle/discovery/discovery.h"

namespace nuvra::subtitle::whole_track {

enum class ReadState : std::uint8_t { Reading = 0, Complete = 1, Failed = 2, NoSuchTrack = 3 };

struct WholeTrackSnapshot {
    discovery::SubtitleTrackKey key;
    std::optional<float> progress;  // 0..1 when known
    std::shared_ptr<const std::vector<Cue>> lines;  // by start; a picture as a thumbnail
    MediaTime reached{};            // how far the track has been read
    ReadState state = ReadState::Reading;
};

// Where a reader publishes: the latest snapshot and a counter raised after every publication.
class WholeTrackSlot {
public:
    std::shared_ptr<const WholeTrackSnapshot> snapshot() const;
    std::uint64_t generation() const { return generation_.load(); }
    // Stores `snapshot` unless `cancel` is set; raises the generation either way.
    void publish(std::shared_ptr<const WholeTrackSnapshot> snapshot, const std::atomic<bool>* cancel = nullptr);
    void clear();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const WholeTrackSnapshot> snapshot_;
    std::atomic<std::uint64_t> generation_{0};
};

// Opens a fresh reader of the track from its beginning.
using TrackOpener = std::function<Result<std::unique_ptr<decoder::SeekableCueSource>>()>;

// Reads the whole track, publishing into `slot` every 250 ms, then once complete (or failed,
// with the lines read so far). Setting `cancel` stops it without a further snapshot.
void read_whole_track(const TrackOpener& open, const discovery::SubtitleTrackKey& key,
                      std::shared_ptr<std::atomic<bool>> cancel, WholeTrackSlot& slot);

// The thumbnail of a picture line: at most 320 x 32, alpha-weighted box averages.
CuePicture picture_thumbnail(const CuePicture& picture);

// Lines in start order with a text line that continues the same text merged into the earlier one.
std::vector<Cue> merge_track_lines(std::vector<Cue> lines);

// One row of the subtitle lines list: the joined text and the times shifted by the delay.
struct SubtitleLine {
    std::shared_ptr<const std::string> text;
    MediaTime start{}, end{};
};

// The lines list of a finished track: text cues only, blank ones skipped, cues of one start
// joined by a line feed (keeping the later end), sorted by start, shifted by `delay`.
std::vector<SubtitleLine> build_subtitle_lines(const std::vector<Cue>& cues, MediaTime delay);

}  // namespace nuvra::subtitle::whole_track

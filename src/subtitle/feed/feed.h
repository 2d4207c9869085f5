// The cue feed: turns the events of a subtitle track reader into ordered cues with final times.
// It holds cues back until nothing earlier can still arrive, ends open-ended pictures, drops
// repeats and folds the two eye copies of a stereo-packed line into one cue. A CueFeed or
// CueReader belongs to one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "subtitle/cue.h"

namespace nuvra::subtitle::feed {

// ---- events of a track reader ----

struct CueEvent {
    Cue cue;
    bool open_end = false;  // a picture whose end is the next picture or clear
};
struct ClearEvent {
    MediaTime time{};  // a decoded subtitle without content
};
struct EndOfInputEvent {};
struct PendingEvent {};  // the reader's deadline passed
// Errors are nuvra::Error; ErrorKind::Cancelled means the reading was stopped.
using SubtitleEvent = std::variant<CueEvent, ClearEvent, EndOfInputEvent, PendingEvent, Error>;

// The track reader a CueReader pulls from (the FFmpeg-backed subtitle reader implements it).
class CueEventSource {
public:
    virtual ~CueEventSource() = default;
    // The next event, waiting as long as needed.
    virtual SubtitleEvent read_next_cue() = 0;
    // Makes blocking reads fail as stopped once `flag` is set.
    virtual void set_cancel_flag(std::shared_ptr<const std::atomic<bool>> flag) = 0;
};

// Opens a fresh reader of one track, from its beginning.
using CueSourceOpener = std::function<Result<std::unique_ptr<CueEventSource>>()>;

// ---- the feed ----

struct CueFeed {
    bool hold = false;         // a picture cue with an open end is pending
    MediaTime held_start{};    // start of that picture
    std::vector<Cue> pending;     // ordered by start; equal starts in insertion order
    std::unordered_set<std::uint64_t> fingerprints;  // every cue accepted since creation or clear
};

// SipHash-1-3 (zero keys) of the cue's times and content; pictures by rectangle and buffer size.
std::uint64_t cue_fingerprint(const Cue& cue);

void feed_insert(CueFeed& feed, Cue cue);
void feed_close_held(CueFeed& feed, MediaTime held_start, MediaTime t);
// Removes and returns, in order, the pending cues starting before `watermark` (not the held one).
std::vector<Cue> feed_release_before(CueFeed& feed, MediaTime watermark);
void feed_clear(CueFeed& feed);
// Applies a cue or clear event; other events are ignored.
void feed_accept(CueFeed& feed, SubtitleEvent event);

// ---- reading a track forward ----

struct CueReader {
    std::unique_ptr<CueEventSource> decoder;
    CueFeed feed;
    std::vector<Cue> ready;  // released cues, in release order
    MediaTime max_start = MediaTime::min();
    bool finished = false;
};

void reader_pull(CueReader& reader);
void reader_finish(CueReader& reader);
// The next picture cue in start order; text cues are discarded.
std::optional<Cue> next_picture_cue(CueReader& reader);

using CueKey = std::pair<MediaTime, MediaTime>;  // (start, end)

// Reads the track from its beginning up to the last requested start and returns the pictures
// whose (start, end) is among `keys`. `cancel`, when given, stops the reading once set.
std::map<CueKey, Cue> read_picture_cues(const CueSourceOpener& open, const std::vector<CueKey>& keys,
                                        std::shared_ptr<const std::atomic<bool>> cancel);

struct PictureCueCache {
    std::vector<CueKey> refs;       // pictures the export needs
    std::map<CueKey, Cue> pictures;  // loaded so far
};

// Loads every referenced picture the cache lacks in one pass over the track; `open` is empty
// when there is no track to read.
void load_missing_picture_cues(PictureCueCache& cache, const CueSourceOpener& open);

}  // namespace nuvra::subtitle::feed

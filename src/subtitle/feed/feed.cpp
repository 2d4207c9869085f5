#include "subtitle/feed/feed.h"

#include <algorithm>
#include <cmath>

#include "logging/logging.h"

namespace nuvra::subtitle::feed {
namespace {

constexpr const char* kLog = "nuvra::subtitle::feed";
constexpr float kEyeTolerance = 0.05f;

std::optional<FixedPosition> anchor_point(const CueText& c) {
    if (c.position) {
        if (const auto* fixed = std::get_if<FixedPosition>(&*c.position)) return *fixed;
        const MotionTrack& track = std::get<MotionTrack>(*c.position);
        if (track && !track->empty()) return cue_motion_at(*track, MediaTime::zero());
        return std::nullopt;
    }
    if (!c.margins) return std::nullopt;
    const CueMargins& m = *c.margins;
    FixedPosition p;
    p.x = c.align_h == HorizontalAlign::Left ? m.left : c.align_h == HorizontalAlign::Right ? 1 - m.right : (m.left + 1 - m.right) * 0.5f;
    p.y = c.align_v == VerticalAlign::Top ? m.vertical : c.align_v == VerticalAlign::Bottom ? 1 - m.vertical : 0.5f;
    return p;
}

// Side by side (half a width apart) or top and bottom (half a height apart).
bool eye_offset(const FixedPosition& e, const FixedPosition& n) {
    const float dx = std::fabs(e.x - n.x), dy = std::fabs(e.y - n.y);
    return (dy <= kEyeTolerance && std::fabs(dx - 0.5f) <= kEyeTolerance) ||
           (dx <= kEyeTolerance && std::fabs(dy - 0.5f) <= kEyeTolerance);
}

bool is_eye_copy(const Cue& existing, const Cue& incoming) {
    if (!existing.is_text() || existing.start != incoming.start || existing.end != incoming.end)
        return false;
    const CueText& a = existing.text();
    const CueText& b = incoming.text();
    if (a.runs.size() != b.runs.size()) return false;
    for (std::size_t i = 0; i < a.runs.size(); ++i)
        if (a.runs[i].text != b.runs[i].text || !cue_style_eq(a.runs[i].style, b.runs[i].style)) return false;
    const auto pa = anchor_point(a), pb = anchor_point(b);
    return pa && pb && eye_offset(*pa, *pb);
}

void insert_ordered(std::vector<Cue>& pending, Cue cue) {
    const auto at = std::upper_bound(pending.begin(), pending.end(), cue.start,
                                     [](MediaTime start, const Cue& c) { return start < c.start; });
    pending.insert(at, std::move(cue));
}

}  // namespace

void feed_insert(CueFeed& feed, Cue cue) {
    if (!feed.fingerprints.insert(cue_fingerprint(cue)).second) return;
    if (cue.is_text()) {
        for (Cue& existing : feed.pending) {
            if (!is_eye_copy(existing, cue)) continue;
            // One line for both eyes: keep the runs, place it as a plain cue would be.
            CueText merged = std::get<CueText>(cue_from_plain_text("").body);
            merged.runs = std::move(existing.text().runs);
            existing.text() = std::move(merged);
            return;
        }
    }
    insert_ordered(feed.pending, std::move(cue));
}

void feed_close_held(CueFeed& feed, MediaTime held_start, MediaTime t) {
    if (t <= held_start) return;
    const auto it = std::find_if(feed.pending.begin(), feed.pending.end(),
                                 [&](const Cue& c) { return c.picture() && c.start == held_start; });
    if (it == feed.pending.end() || it->end == t) return;
    feed.fingerprints.erase(cue_fingerprint(*it));
    it->end = t;
    feed.fingerprints.insert(cue_fingerprint(*it));
}

std::vector<Cue> feed_release_before(CueFeed& feed, MediaTime watermark) {
    std::vector<Cue> released, kept;
    for (Cue& cue : feed.pending) {
        const bool held = feed.hold && cue.picture() && cue.start == feed.held_start;
        if (cue.start < watermark && !held) released.push_back(std::move(cue));
        else kept.push_back(std::move(cue));
    }
    feed.pending = std::move(kept);
    return released;
}

void feed_clear(CueFeed& feed) {
    feed.pending.clear();
    feed.fingerprints.clear();
    feed.hold = false;
}

void feed_accept(CueFeed& feed, SubtitleEvent event) {
    if (const auto* clear = std::get_if<ClearEvent>(&event)) {
        if (feed.hold) feed_close_held(feed, feed.held_start, clear->time);
        feed.hold = false;
        return;
    }
    auto* cue_event = std::get_if<CueEvent>(&event);
    if (!cue_event) return;
    if (cue_event->cue.picture()) {
        const MediaTime start = cue_event->cue.start;
        if (feed.hold) feed_close_held(feed, feed.held_start, start);
        feed.hold = false;
        feed_insert(feed, std::move(cue_event->cue));
        if (cue_event->open_end) {
            feed.hold = true;
            feed.held_start = start;
        }
        return;
    }
    feed_insert(feed, std::move(cue_event->cue));
}

void reader_finish(CueReader& reader) {
    reader.finished = true;
    reader.feed.hold = false;
    for (Cue& cue : reader.feed.pending) reader.ready.push_back(std::move(cue));
    reader.feed.pending.clear();
    std::stable_sort(reader.ready.begin(), reader.ready.end(),
                     [](const Cue& a, const Cue& b) { return a.start < b.start; });
}

void reader_pull(CueReader& reader) {
    SubtitleEvent event = reader.decoder ? reader.decoder->read_next_cue() : SubtitleEvent{EndOfInputEvent{}};
    if (const auto* error = std::get_if<Error>(&event)) {
        if (error->kind != ErrorKind::Cancelled) NUVRA_LOG_WARN(kLog, "subtitle feed: {}", error->text());
        reader_finish(reader);
        return;
    }
    if (std::holds_alternative<EndOfInputEvent>(event) || std::holds_alternative<PendingEvent>(event)) {
        reader_finish(reader);
        return;
    }
    if (const auto* cue = std::get_if<CueEvent>(&event))
        reader.max_start = std::max(reader.max_start, cue->cue.start);
    feed_accept(reader.feed, std::move(event));
    for (Cue& cue : feed_release_before(reader.feed, reader.max_start)) reader.ready.push_back(std::move(cue));
}

std::optional<Cue> next_picture_cue(CueReader& reader) {
    for (;;) {
        const auto it = std::find_if(reader.ready.begin(), reader.ready.end(), [](const Cue& c) { return c.picture(); });
        if (it != reader.ready.end()) {
            Cue picture = std::move(*it);
            reader.ready.erase(it);
            return picture;
        }
        reader.ready.clear();
        if (reader.finished) return std::nullopt;
        reader_pull(reader);
    }
}

std::map<CueKey, Cue> read_picture_cues(const CueSourceOpener& open, const std::vector<CueKey>& keys,
                                        std::shared_ptr<const std::atomic<bool>> cancel) {
    std::map<CueKey, Cue> found;
    if (keys.empty()) return found;
    MediaTime last = MediaTime::min();
    for (const CueKey& k : keys) last = std::max(last, k.first);
    auto source = open();
    if (!source) {
        NUVRA_LOG_WARN(kLog, "picture subtitles not read: {}", source.error().text());
        return found;
    }
    CueReader reader;
    reader.decoder = std::move(*source);
    if (cancel) reader.decoder->set_cancel_flag(std::move(cancel));
    while (auto picture = next_picture_cue(reader)) {
        if (picture->start > last) break;
        const CueKey key{picture->start, picture->end};
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) found.insert_or_assign(key, std::move(*picture));
    }
    return found;
}

void load_missing_picture_cues(PictureCueCache& cache, const CueSourceOpener& open) {
    std::vector<CueKey> missing;
    for (const CueKey& key : cache.refs)
        if (!cache.pictures.contains(key)) missing.push_back(key);
    if (missing.empty()) return;
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    if (!open) {
        NUVRA_LOG_WARN(kLog, "{} picture subtitles have no track to read", missing.size());
        return;
    }
    for (auto& [key, cue] : read_picture_cues(open, missing, nullptr)) cache.pictures.insert_or_assign(key, std::move(cue));
    const auto still_missing = std::count_if(missing.begin(), missing.end(),
                                             [&](const CueKey& k) { return !cache.pictures.contains(k); });
    if (still_missing > 0) NUVRA_LOG_WARN(kLog, "{} picture subtitles were not found in their track", still_missing);
}

}  // namespace nuvra::subtitle::feed

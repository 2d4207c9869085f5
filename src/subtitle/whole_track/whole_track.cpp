#include "subtitle/whole_track/whole_track.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/utf8.h"
#include "logging/logging.h"
#include "subtitle/feed/feed.h"

namespace nuvra::subtitle::whole_track {
namespace {

constexpr const char* kLog = "nuvra::subtitle::whole_track";
constexpr auto kPublishEvery = std::chrono::milliseconds(250);

std::string joined_text(const Cue& cue) {
    std::string text;
    for (const StyledRun& run : cue.text().runs) text += run.text;
    return text;
}

// Released cues into lines: pictures as thumbnails, blank text dropped.
void append_lines(std::vector<Cue>& lines, std::vector<Cue> released) {
    for (Cue& cue : released) {
        if (const CuePicture* picture = cue.picture()) {
            Cue line;
            line.body = picture_thumbnail(*picture);
            line.start = cue.start;
            line.end = cue.end;
            lines.push_back(std::move(line));
        } else if (!utf8::is_blank(joined_text(cue))) {
            lines.push_back(std::move(cue));
        }
    }
}

}  // namespace

std::shared_ptr<const WholeTrackSnapshot> WholeTrackSlot::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

void WholeTrackSlot::publish(std::shared_ptr<const WholeTrackSnapshot> snapshot, const std::atomic<bool>* cancel) {
    {
        std::lock_guard lock(mutex_);
        if (!cancel || !cancel->load()) snapshot_ = std::move(snapshot);
    }
    ++generation_;
}

void WholeTrackSlot::clear() {
    {
        std::lock_guard lock(mutex_);
        snapshot_.reset();
    }
    ++generation_;
}

CuePicture picture_thumbnail(const CuePicture& picture) {
    CuePicture thumb = picture;
    thumb.indices.reset();
    const std::uint64_t w = picture.width, h = picture.height;
    if (w == 0 || h == 0 || !picture.pixels || picture.pixels->size() < w * h * 4) {
        thumb.pixels = std::make_shared<const std::vector<std::uint8_t>>();
        thumb.width = thumb.height = 0;
        return thumb;
    }
    const double scale = std::min({320.0 / w, 32.0 / h, 1.0});
    const auto tw = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::lround(w * scale)));
    const auto th = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::lround(h * scale)));
    auto out = std::make_shared<std::vector<std::uint8_t>>(tw * th * 4);
    const std::uint8_t* src = picture.pixels->data();
    for (std::uint64_t y = 0; y < th; ++y)
        for (std::uint64_t x = 0; x < tw; ++x) {
            const std::uint64_t x0 = x * w / tw, x1 = std::max(x0 + 1, (x + 1) * w / tw);
            const std::uint64_t y0 = y * h / th, y1 = std::max(y0 + 1, (y + 1) * h / th);
            std::uint64_t sum[3] = {}, alpha = 0, count = 0;
            for (std::uint64_t sy = y0; sy < y1; ++sy)
                for (std::uint64_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = src + (sy * w + sx) * 4;
                    for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{p[c]} * p[3];
                    alpha += p[3];
                    ++count;
                }
            std::uint8_t* d = out->data() + (y * tw + x) * 4;
            for (int c = 0; c < 3; ++c) d[c] = alpha ? static_cast<std::uint8_t>(sum[c] / alpha) : 0;
            d[3] = static_cast<std::uint8_t>(alpha / count);
        }
    thumb.pixels = std::move(out);
    thumb.width = static_cast<std::uint32_t>(tw);
    thumb.height = static_cast<std::uint32_t>(th);
    return thumb;
}

std::vector<Cue> merge_track_lines(std::vector<Cue> lines) {
    std::ranges::stable_sort(lines, [](const Cue& a, const Cue& b) { return a.start < b.start; });
    std::vector<Cue> merged;
    std::map<std::string, std::size_t> last_of_text;
    for (Cue& line : lines) {
        if (!line.is_text()) {
            merged.push_back(std::move(line));
            continue;
        }
        std::string text = joined_text(line);
        if (auto it = last_of_text.find(text); it != last_of_text.end() && merged[it->second].end == line.start) {
            merged[it->second].end = line.end;
            continue;
        }
        last_of_text[std::move(text)] = merged.size();
        merged.push_back(std::move(line));
    }
    return merged;
}

void read_whole_track(const TrackOpener& open, const discovery::SubtitleTrackKey& key,
                      std::shared_ptr<std::atomic<bool>> cancel, WholeTrackSlot& slot) {
    std::vector<Cue> lines;
    MediaTime reached = MediaTime::min();
    const auto publish = [&](std::optional<float> progress, ReadState state) {
        auto snapshot = std::make_shared<WholeTrackSnapshot>();
        snapshot->key = key;
        snapshot->progress = progress;
        snapshot->lines = std::make_shared<const std::vector<Cue>>(merge_track_lines(lines));
        snapshot->reached = std::max(reached, MediaTime{});
        snapshot->state = state;
        slot.publish(std::move(snapshot), cancel.get());
    };
    auto reader = open();
    if (!reader) {
        NUVRA_LOG_WARN(kLog, "subtitle whole-track open: {}", reader.error().text());
        publish(std::nullopt, ReadState::Failed);
        return;
    }
    (*reader)->set_cancel_flag(cancel);
    feed::CueFeed feed;
    auto last_publish = std::chrono::steady_clock::now();
    for (;;) {
        feed::SubtitleEvent event = (*reader)->read_next_cue();
        if (auto* error = std::get_if<Error>(&event)) {
            if (error->kind == ErrorKind::Cancelled || cancel->load()) return;
            NUVRA_LOG_WARN(kLog, "subtitle whole-track read: {}", error->text());
            append_lines(lines, feed::feed_release_before(feed, MediaTime::max()));
            publish(std::nullopt, ReadState::Failed);
            return;
        }
        if (cancel->load()) return;
        if (std::holds_alternative<feed::EndOfInputEvent>(event)) {
            feed.hold = false;  // an open-ended last picture keeps its default length
            append_lines(lines, feed::feed_release_before(feed, MediaTime::max()));
            publish(1.0f, ReadState::Complete);
            return;
        }
        if (auto* cue = std::get_if<feed::CueEvent>(&event)) reached = std::max(reached, cue->cue.start);
        else if (auto* clear = std::get_if<feed::ClearEvent>(&event)) reached = std::max(reached, clear->time);
        feed::feed_accept(feed, std::move(event));
        append_lines(lines, feed::feed_release_before(feed, reached));
        if (std::chrono::steady_clock::now() - last_publish >= kPublishEvery) {
            last_publish = std::chrono::steady_clock::now();
            publish(std::nullopt, ReadState::Reading);
        }
    }
}

std::vector<SubtitleLine> build_subtitle_lines(const std::vector<Cue>& cues, MediaTime delay) {
    struct Pending {
        std::string text;
        MediaTime start, end;
    };
    std::vector<Pending> lines;
    for (const Cue& cue : cues) {
        if (!cue.is_text()) continue;
        std::string text = joined_text(cue);
        if (utf8::is_blank(text)) continue;
        auto same = std::ranges::find_if(lines, [&](const Pending& line) { return line.start == cue.start; });
        if (same != lines.end()) {
            same->end = std::max(same->end, cue.end);
            same->text += '\n';
            same->text += text;
        } else {
            lines.push_back({std::move(text), cue.start, cue.end});
        }
    }
    std::ranges::stable_sort(lines, [](const Pending& a, const Pending& b) { return a.start < b.start; });
    std::vector<SubtitleLine> out;
    for (Pending& line : lines)
        out.push_back({std::make_shared<const std::string>(std::move(line.text)), line.start + delay, line.end + delay});
    return out;
}

}  // namespace nuvra::subtitle::whole_track

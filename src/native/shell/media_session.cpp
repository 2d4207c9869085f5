#include "native/shell/media_session.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "core/url/url.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::native::shell {
namespace {

constexpr std::array<std::uint32_t, 11> kRatePermille{250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 4000};

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t distance(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference) || difference == std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::max();
    return std::abs(difference);
}

}  // namespace

double snap_rate(std::uint32_t speed_permille) {
    std::uint32_t best = kRatePermille[0];
    for (const std::uint32_t rate : kRatePermille) {
        const auto d = [speed_permille](std::uint32_t r) { return r > speed_permille ? r - speed_permille : speed_permille - r; };
        if (d(rate) < d(best)) best = rate;  // strictly nearer: a tie keeps the lower rate
    }
    return static_cast<double>(best) / 1000.0;
}

std::int64_t clamp_position(std::int64_t position_us, std::int64_t duration_us) {
    if (duration_us < 0) std::abort();  // callers pass a known duration only
    return std::clamp<std::int64_t>(position_us, 0, duration_us);
}

MediaSessionSnapshot read_media_session(const SharedWindowState* state) {
    MediaSessionSnapshot snapshot;
    if (!state) return snapshot;
    const std::optional<NowPlaying> now = state->now_playing.get();
    const PlayerControl& playback = state->playback;
    const MediaTime duration = playback.duration;
    if (now) {
        snapshot.title = now->title ? std::optional(url::redact_url_credentials(*now->title)) : std::nullopt;
        snapshot.item = now->item;
        snapshot.timeline = duration > MediaTime::zero() ? MediaTimeline::DurationKnown : MediaTimeline::DurationUnknown;
    }
    snapshot.duration_us = to_microseconds(duration).count();
    snapshot.volume = playback.muted ? 0.0 : static_cast<double>(std::clamp(playback.volume.load(), 0.0f, 1.0f));
    snapshot.rate = snap_rate(playback.speed_permille);
    snapshot.several_entries = playback.playlist_len > 1;
    snapshot.play_pause_available = playback.pause_applies;
    snapshot.seekable = snapshot.duration_us >= 1 && !playback.cannot_pause;
    snapshot.fullscreen = state->output.fullscreen;
    snapshot.status = !now ? MediaStatus::NoMedia : playback.paused ? MediaStatus::Paused : MediaStatus::Playing;
    return snapshot;
}

std::int64_t read_media_position_us(const SharedWindowState* state) {
    return state ? to_microseconds(state->playback.position).count() : 0;
}

PublishedMediaState published_state_of(const MediaSessionSnapshot& snapshot, std::int64_t position_us) {
    PublishedMediaState out;
    out.duration_known = snapshot.timeline == MediaTimeline::DurationKnown;
    out.duration_us = snapshot.duration_us;
    out.title = snapshot.title;
    out.item = snapshot.item;
    out.play_enabled = out.pause_enabled = snapshot.play_pause_available;
    out.stop_enabled = snapshot.status != MediaStatus::NoMedia;
    out.next_enabled = out.previous_enabled = snapshot.several_entries;
    out.seek_range = snapshot.seekable;
    out.rate = snapshot.rate;
    out.volume = snapshot.volume;
    out.status = snapshot.status;
    out.position_us = out.duration_known ? clamp_position(position_us, snapshot.duration_us) : std::max<std::int64_t>(position_us, 0);
    return out;
}

bool visibly_differs(const MediaSessionSnapshot& a, const MediaSessionSnapshot& b) {
    const bool a_media = a.timeline != MediaTimeline::NoMedia, b_media = b.timeline != MediaTimeline::NoMedia;
    return a.rate != b.rate || a.volume != b.volume || a.several_entries != b.several_entries ||
           a.play_pause_available != b.play_pause_available || a.seekable != b.seekable ||
           a.fullscreen != b.fullscreen || a.status != b.status || a_media != b_media || a.item != b.item ||
           a.title != b.title || a.timeline != b.timeline ||
           (b.timeline == MediaTimeline::DurationKnown && a.duration_us != b.duration_us);
}

MediaSessionWatch::MediaSessionWatch(MediaSessionSnapshot first, std::int64_t position_us)
    : previous_(std::move(first)), reference_us_(position_us) {}

MediaSessionWatch::Verdict MediaSessionWatch::check(const MediaSessionSnapshot& now, std::int64_t position_us,
                                                    std::int64_t elapsed_us) {
    Verdict verdict;
    const bool prev_media = previous_.timeline != MediaTimeline::NoMedia, now_media = now.timeline != MediaTimeline::NoMedia;
    if ((!prev_media && !now_media) || (prev_media && now_media && previous_.item == now.item)) {
        const std::int64_t expected =
            previous_.status == MediaStatus::Playing ? saturating_add(reference_us_, elapsed_us) : reference_us_;
        verdict.jumped = distance(position_us, expected) > kJumpUs;
    }
    verdict.publish = verdict.jumped || visibly_differs(previous_, now);
    if (verdict.publish) previous_ = now;
    reference_us_ = position_us;
    return verdict;
}

}  // namespace nuvra::native::shell

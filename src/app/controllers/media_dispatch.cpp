#include "app/controllers/media_dispatch.h"

#include <thread>

#include "logging/logging.h"

namespace nuvra::app::controllers {
namespace {

constexpr const char* kLogTarget = "nuvra::app::controllers::media_dispatch";

using render_loop::load_file::OpenedAudioOnly;
using render_loop::load_file::OpenedVideo;

video::FrameRef first_frame_of(video::VideoSource& source, std::chrono::milliseconds wait) {
    if (!source.wait_for_first_picture(wait)) return nullptr;
    // The queue's lock may be busy for a moment; the picture is there.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (video::FrameRef frame = source.pop_frame()) return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

// The whole-track analysis of the stream the player plays; the file plays on without it.
void start_timeline(OpenHandOver& hand_over, const std::string& locator, const OpenedAudioOnly& sound) {
    std::optional<std::int64_t> track;
    if (sound.stream.stream_index >= 0) track = sound.stream.stream_index;
    auto worker = audio::analysis::timeline::start_audio_timeline(locator, track);
    if (!worker) {
        NUVRA_LOG_WARN(kLogTarget, "audio: the whole-track analysis did not start: {}", worker.error().text());
        return;
    }
    hand_over.timeline.emplace(std::move(*worker));
}

}  // namespace

bool PendingOpenSlot::post(OpenHandOver hand_over) {
    std::optional<OpenHandOver> dropped;  // released outside the lock: it may join a decode worker
    bool stored = false;
    {
        std::lock_guard guard(lock_);
        if (held_ && held_->generation >= hand_over.generation) {
            dropped = std::move(hand_over);
        } else {
            dropped = std::exchange(held_, std::move(hand_over));
            stored = true;
        }
    }
    return stored;
}

std::optional<OpenHandOver> PendingOpenSlot::take() {
    std::lock_guard guard(lock_);
    return std::exchange(held_, std::nullopt);
}

OpenHandOver dispatch_opened_media(const std::string& locator, std::uint64_t generation,
                                   const render_loop::load_file::OpenContext& context, std::chrono::milliseconds first_frame_wait) {
    OpenHandOver hand_over{.generation = generation, .path = locator, .result = render_loop::load_file::open_picked_item(locator, context)};
    if (!hand_over.result) return hand_over;
    auto& source = hand_over.result->source;
    bool has_sound = false;
    audio::player::AudioOpenOptions options;
    if (auto* video = std::get_if<OpenedVideo>(&source)) {
        hand_over.first_frame = first_frame_of(*video->source, first_frame_wait);
        // A source that feeds its sound through an audio bridge gets its player from the render
        // loop; for the others the player opens the file's sound itself.
        has_sound = !video->source->audio_bridge();
        if (!has_sound) NUVRA_LOG_INFO(kLogTarget, "audio: the video demultiplexer feeds the sound");
        if (hand_over.first_frame) options.video_start = hand_over.first_frame->timestamp;
        options.content_offset = MediaTime(std::int64_t{context.audio_lag_ms} * 10'000);
    } else if (const auto* sound = std::get_if<OpenedAudioOnly>(&source)) {
        has_sound = true;
        start_timeline(hand_over, locator, *sound);
    }
    if (has_sound) {
        options.passthrough = context.audio_passthrough;
        hand_over.audio = audio::player::AudioPlayer::open(locator, options);
        if (!*hand_over.audio)
            NUVRA_LOG_INFO(kLogTarget, "audio: the source plays without sound: {}", hand_over.audio->error().text());
    }
    return hand_over;
}

}  // namespace nuvra::app::controllers

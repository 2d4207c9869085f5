#include "video/bluray.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <set>

extern "C" {
#include <libavformat/avformat.h>
#include <libbluray/bluray.h>
}

#include "input/resilient_file/bluray_hooks.h"
#include "logging/logging.h"
#include "video/internal/ffmpeg_backend.h"

namespace nuvra::video {
namespace {

constexpr const char* kLogTarget = "nuvra::video";

// Closes the disc; the file access libbluray reads through (kept in `source`) goes after it.
struct DiscCloser {
    std::shared_ptr<void> source;
    void operator()(BLURAY* disc) const { bd_close(disc); }
};
using DiscPtr = std::unique_ptr<BLURAY, DiscCloser>;

struct TitleInfoFree {
    void operator()(BLURAY_TITLE_INFO* info) const { bd_free_title_info(info); }
};
using TitleInfoPtr = std::unique_ptr<BLURAY_TITLE_INFO, TitleInfoFree>;

// The opened disc a title input reads from; kept alive with the input.
struct BlurayTitleState {
    DiscPtr disc;
    std::mutex mutex;  // libbluray calls on one disc are not made concurrently
};

class BlurayByteSource final : public ffmpeg_util::CustomByteSource {
public:
    explicit BlurayByteSource(std::shared_ptr<BlurayTitleState> state) : state_(std::move(state)) {}
    int read(std::uint8_t* buffer, int size) override {
        std::lock_guard lock(state_->mutex);
        const int n = bd_read(state_->disc.get(), buffer, size);
        return n < 0 ? AVERROR(EIO) : n;
    }
    std::int64_t seek_to(std::int64_t offset) override {
        std::lock_guard lock(state_->mutex);
        return bd_seek(state_->disc.get(), static_cast<std::uint64_t>(offset));
    }
    std::int64_t size() override {
        std::lock_guard lock(state_->mutex);
        return static_cast<std::int64_t>(bd_get_title_size(state_->disc.get()));
    }

private:
    std::shared_ptr<BlurayTitleState> state_;
};

std::expected<DiscPtr, BlurayError> open_disc(const std::filesystem::path& root) {
    const std::string path = root.string();
    if (path.empty() || path.find('\0') != std::string::npos) return std::unexpected(BlurayError::PathNotRepresentable);
    // A disc image or a disc folder is read through the resilient reader, so that a drive that
    // stops answering is waited for; anything else (a device) is left to libbluray itself.
    std::error_code ec;
    const auto status = std::filesystem::status(root, ec);
    if (ec || (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status))) {
        DiscPtr disc(bd_open(path.c_str(), nullptr));
        if (!disc) return std::unexpected(BlurayError::CannotOpenDisc);
        return disc;
    }
    BLURAY* raw = bd_init();
    if (!raw) return std::unexpected(BlurayError::CannotOpenDisc);
    DiscPtr disc(raw);
    bool is_open = false;
    if (std::filesystem::is_regular_file(status)) {
        auto image = input::resilient_file::BlurayImageSource::open(root);
        if (!image) return std::unexpected(BlurayError::CannotOpenDisc);
        std::shared_ptr<input::resilient_file::BlurayImageSource> source = std::move(*image);
        is_open = source->attach(raw);
        disc.get_deleter().source = std::move(source);
    } else {
        auto source = std::make_shared<input::resilient_file::BlurayFolderSource>(root);
        is_open = source->attach(raw);
        disc.get_deleter().source = std::move(source);
    }
    if (!is_open) return std::unexpected(BlurayError::CannotOpenDisc);
    return disc;
}

// libbluray counts time in ticks of the 90 kHz MPEG clock.
using BlurayTicks = std::chrono::duration<std::int64_t, std::ratio<1, 90'000>>;

MediaTime media_time_of_90k(std::uint64_t ticks) {
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (ticks > kMax / 1000) return MediaTime::max();
    return MediaTime(static_cast<std::int64_t>(ticks * 1000 / 9));
}

BlurayPlaylistRecord record_of(const BLURAY_TITLE_INFO& info) {
    BlurayPlaylistRecord record;
    std::set<std::string> distinct;
    for (std::uint32_t i = 0; i < info.clip_count; ++i) {
        const char* id = info.clips[i].clip_id;
        record.clip_names.emplace_back(id, strnlen(id, sizeof info.clips[i].clip_id));
        distinct.insert(record.clip_names.back());
    }
    record.duration = media_time_of_90k(info.duration);
    record.title_index = info.idx;
    record.playlist = info.playlist;
    record.chapter_count = info.chapter_count;
    record.is_looping = info.clip_count > 1 && info.clip_count >= 2 * distinct.size();
    return record;
}

std::vector<BlurayPlaylistRecord> list_records(BLURAY* disc) {
    std::vector<BlurayPlaylistRecord> records;
    const std::uint32_t count = bd_get_titles(disc, TITLES_ALL, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        TitleInfoPtr info(bd_get_title_info(disc, i, 0));
        if (info) records.push_back(record_of(*info));
    }
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.playlist < b.playlist; });
    return records;
}

std::optional<std::uint32_t> chosen_title(BLURAY* disc, const BlurayTitleChoice& choice,
                                          const std::vector<BlurayPlaylistRecord>& records) {
    if (const auto* number = std::get_if<BlurayTitleNumber>(&choice)) return number->index;
    for (const auto& record : records) {
        if (const auto* playlist = std::get_if<BlurayPlaylist>(&choice); playlist && record.playlist == playlist->number) {
            return record.title_index;
        }
        if (const auto* clip = std::get_if<BlurayClip>(&choice);
            clip && std::ranges::find(record.clip_names, clip->name) != record.clip_names.end()) {
            return record.title_index;
        }
    }
    if (!std::holds_alternative<BlurayMainTitle>(choice)) return std::nullopt;
    const int main_title = bd_get_main_title(disc);
    if (main_title < 0) return std::nullopt;
    return static_cast<std::uint32_t>(main_title);
}

void fill_streams(const BLURAY_TITLE_INFO& info, BlurayInput& out) {
    if (info.clip_count == 0) return;
    const BLURAY_CLIP_INFO& clip = info.clips[0];
    auto add = [&out](const BLURAY_STREAM_INFO* streams, int count) {
        for (int i = 0; i < count; ++i) {
            out.stream_ids.push_back(streams[i].pid);
            const char* lang = reinterpret_cast<const char*>(streams[i].lang);
            if (lang[0] != '\0') out.languages[streams[i].pid] = std::string(lang, strnlen(lang, 4));
        }
    };
    add(clip.video_streams, clip.video_stream_count);
    add(clip.audio_streams, clip.audio_stream_count);
    add(clip.pg_streams, clip.pg_stream_count);
    add(clip.ig_streams, clip.ig_stream_count);
    out.has_second_view = clip.video_stream_count > 1 || clip.sec_video_stream_count > 0;
}

}  // namespace

std::expected<std::vector<BlurayPlaylistRecord>, BlurayError> bluray_open_disc(const std::filesystem::path& root) {
    auto disc = open_disc(root);
    if (!disc) return std::unexpected(disc.error());
    return list_records(disc->get());
}

std::expected<BlurayInput, BlurayError> open_bluray_input(const std::filesystem::path& root,
                                                          const BlurayTitleChoice& choice,
                                                          std::shared_ptr<std::atomic<bool>> stop_flag) {
    auto disc = open_disc(root);
    if (!disc) return std::unexpected(disc.error());
    std::vector<BlurayPlaylistRecord> records = list_records(disc->get());
    if (records.empty()) return std::unexpected(BlurayError::NoPlayableTitles);
    const auto title = chosen_title(disc->get(), choice, records);
    if (!title || bd_select_title(disc->get(), *title) == 0) return std::unexpected(BlurayError::CannotSelectTitle);
    TitleInfoPtr info(bd_get_title_info(disc->get(), *title, 0));
    if (!info) return std::unexpected(BlurayError::CannotSelectTitle);

    auto state = std::make_shared<BlurayTitleState>();
    state->disc = std::move(*disc);
    ffmpeg_util::InputOptions options{.forced_format = "mpegts", .stop_flag = std::move(stop_flag)};
    auto input = ffmpeg_util::open_custom_input(std::make_unique<BlurayByteSource>(state), root.string(), options);
    if (!input) {
        NUVRA_LOG_WARN(kLogTarget, "bluray: {}", input.error().message);
        return std::unexpected(BlurayError::CannotBridgeStream);
    }
    input->set_attachment(state);
    std::optional<media_title::TitleList> titles = media_title::list_bluray_titles(records, info->playlist);
    BlurayInput out{.input = std::move(*input), .playlists = std::move(records), .playlist = info->playlist,
                    .titles = std::move(titles)};
    fill_streams(*info, out);
    return out;
}

ffmpeg_util::AvResult<void> bluray_seek_time(const ffmpeg_util::MediaInput& input, MediaTime time) {
    auto state = std::static_pointer_cast<BlurayTitleState>(input.attachment());
    if (!state) return std::unexpected(ffmpeg_util::AvError{AVERROR(EINVAL), "seek: not a Blu-ray title"});
    {
        std::lock_guard lock(state->mutex);
        const auto ticks = std::chrono::duration_cast<BlurayTicks>(std::max(time, MediaTime::zero()));
        if (bd_seek_time(state->disc.get(), static_cast<std::uint64_t>(ticks.count())) < 0) {
            return std::unexpected(ffmpeg_util::AvError{AVERROR(EIO), "seek: libbluray could not seek"});
        }
    }
    AVFormatContext* context = input.format_context();
    avio_flush(context->pb);
    avformat_flush(context);
    return {};
}

std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_bluray_backend(
    const std::filesystem::path& root, const BlurayTitleChoice& choice, const DecodeOptions& options,
    std::shared_ptr<audio::bridge::AudioBridge> bridge) {
    auto title = open_bluray_input(root, choice);
    if (!title) {
        return std::unexpected(VideoOpenError::bluray_failure(title.error()));
    }
    return open_ffmpeg_backend(std::move(title->input), options, std::move(bridge), true);
}

}  // namespace nuvra::video

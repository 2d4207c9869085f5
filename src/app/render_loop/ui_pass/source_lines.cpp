#include "app/render_loop/ui_pass/source_lines.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/url/url.h"
#include "i18n/i18n.h"

namespace nuvra::app::render_loop::ui_pass {
namespace {

namespace info = ui::source_info;
using settings::ViewMode;

constexpr std::string_view kJoin = " \xC2\xB7 ";

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

info::PictureFacts video_picture(const video::VideoSource& source) {
    const video::StreamFacts& f = source.facts();
    info::PictureFacts picture{.format = f.codec_name, .width = f.width, .height = f.height};
    if (f.frame_rate_num != 0 && f.frame_rate_den != 0) picture.frame_rate = std::pair(f.frame_rate_num, f.frame_rate_den);
    return picture;
}

info::BitDepthKind depth_kind_of(input::image::SourceBitDepth::Kind kind) { return static_cast<info::BitDepthKind>(kind); }

std::optional<info::PictureFacts> picture_of(const load_file::OpenedSource& source) {
    if (const auto* video = std::get_if<load_file::OpenedVideo>(&source); video && video->source)
        return video_picture(*video->source);
    if (const auto* still = std::get_if<load_file::OpenedStill>(&source))
        return info::PictureFacts{.width = still->picture.width,
                                  .height = still->picture.height,
                                  .bit_depth = depth_kind_of(still->picture.source_bit_depth.kind),
                                  .bits = still->picture.source_bit_depth.bits};
    if (const auto* animated = std::get_if<load_file::OpenedAnimated>(&source))
        return info::PictureFacts{.width = animated->width, .height = animated->height};
    return std::nullopt;
}

std::optional<std::string> sound_of(const playback::PlayingMedia& playing) {
    if (playing.audio) {
        // The player names its track by the stream's key, not by its place in the list.
        const auto& tracks = playing.audio->tracks();
        const auto key = static_cast<std::int64_t>(playing.audio->current_track());
        auto track = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.key == key; });
        if (track == tracks.end() && !tracks.empty()) track = tracks.begin();
        if (track != tracks.end()) {
            const auto& t = *track;
            std::string text = upper(t.codec);
            if (!t.layout_label.empty()) text += std::string(kJoin) + t.layout_label;
            if (t.sample_rate > 0) text += fmt::format("{}{} Hz", kJoin, t.sample_rate);
            return text;
        }
    }
    if (const auto* sound = std::get_if<load_file::OpenedAudioOnly>(&playing.media.source)) {
        std::string text = upper(sound->stream.codec_name);
        if (sound->stream.channel_count > 0) text += fmt::format("{}{} ch", kJoin, sound->stream.channel_count);
        if (sound->stream.sample_rate_hz > 0) text += fmt::format("{}{} Hz", kJoin, sound->stream.sample_rate_hz);
        return text;
    }
    return std::nullopt;
}

// How the picture reaches 3D: the stereo layout read from the source, or the conversion from a
// flat picture.
std::string depth_of(const playback::PlayingMedia& playing) {
    switch (playing.format.choice.mode) {
        case ViewMode::TwoD: return i18n::tr("format.2d").str();
        case ViewMode::DepthDriven: return i18n::tr("format.2dTo3d").str();
        case ViewMode::SbsHalf: return i18n::tr("format.halfSbs").str();
        case ViewMode::SbsFull: return i18n::tr("format.fullSbs").str();
        case ViewMode::TbHalf: return i18n::tr("format.halfTb").str();
        case ViewMode::TbFull: return i18n::tr("format.fullTb").str();
        case ViewMode::RowInterleaved: return i18n::tr("format.rowInterleaved").str();
        case ViewMode::Rgbd: return i18n::tr("format.rgbd").str();
    }
    return {};
}

}  // namespace

info::SourceFacts source_facts(const playback::PlayingMedia& playing) {
    info::SourceFacts facts;
    facts.source = url::redact_url_credentials(playing.path);
    facts.picture = picture_of(playing.media.source);
    facts.sound = sound_of(playing);
    if (facts.picture) facts.depth = depth_of(playing);
    return facts;
}

std::vector<info::InfoLine> info_lines(const info::SourceFacts& facts, InfoTab tab) {
    std::vector<info::InfoLine> lines;
    if (tab == InfoTab::Sound) {
        lines.push_back({i18n::tr("sourceInfo.sound").str(), facts.sound.value_or(i18n::tr("control.noAudio").str())});
        return lines;
    }
    if (facts.source) lines.push_back({i18n::tr("sourceInfo.source").str(), *facts.source});
    for (info::InfoLine& line : info::source_info_collect(facts, false)) lines.push_back(std::move(line));
    if (facts.depth) lines.push_back({i18n::tr("sourceInfo.depth").str(), *facts.depth});
    return lines;
}

}  // namespace nuvra::app::render_loop::ui_pass

#include "app/render_loop/load_file/media_routes.h"

#include <array>
#include <fstream>

#include <fmt/core.h>

#include "app/render_loop/fed_audio/fed_audio.h"
#include "app/render_loop/load_file/still_record.h"
#include "core/utf8.h"
#include "input/archive/path_forms.h"
#include "core/url/url.h"
#include "ffmpeg_util/audio_probe.h"
#include "input/image/animated/animated.h"
#include "input/image/image.h"
#include "logging/logging.h"
#include "video/bluray.h"
#include "video/dvd/title_input.h"
#include "video/dvd_title.h"

namespace nuvra::app::render_loop::load_file {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::load_file";
constexpr const char* kProtocolTarget = "nuvra::protocol";

SourceResult video_of(std::expected<std::unique_ptr<video::VideoSource>, video::VideoOpenError> opened) {
    if (!opened) return std::unexpected(LoadError{std::move(opened.error())});
    const video::StreamFacts& facts = (*opened)->facts();
    OpenedVideo video{.width = facts.width,
                      .height = facts.height,
                      .sample_aspect_num = facts.sample_aspect_num,
                      .sample_aspect_den = facts.sample_aspect_den,
                      .rate_num = facts.frame_rate_num,
                      .rate_den = facts.frame_rate_den,
                      .backend = (*opened)->backend_kind()};
    video.source = std::move(*opened);
    return OpenedSource{std::move(video)};
}

// The audio bridge a source of `origin` feeds its sound into, when its sound takes that road.
std::shared_ptr<audio::bridge::AudioBridge> bridge_for(fed_audio::SourceOrigin origin) {
    if (fed_audio::audio_road(origin, false) != fed_audio::AudioRoad::Fed) return nullptr;
    return std::make_shared<audio::bridge::AudioBridge>();
}

std::string redacted_headers(const std::vector<url::RequestHeader>& headers) {
    std::string text;
    for (const url::RequestHeader& header : headers) {
        if (!text.empty()) text += ", ";
        text += fmt::format("{}: <{} chars redacted>", header.name, header.value.size());
    }
    return text;
}

}  // namespace

std::string join_http_headers(const std::vector<url::RequestHeader>& headers) {
    std::string text;
    for (const url::RequestHeader& header : headers) {
        if (!text.empty()) text += "\r\n";
        text += header.name + ": " + header.value;
    }
    return text;
}

SourceResult open_video_locator(const std::string& locator, const OpenContext& context) {
    return video_of(video::open_video_source(video::OpenRequest{.locator = locator}, context.options.decode,
                                             bridge_for(fed_audio::SourceOrigin::Stream)));
}

SourceResult open_stream_with_headers(const url::StreamRequest& request, const OpenContext& context) {
    if (request.headers.empty()) return open_video_locator(request.url, context);
    NUVRA_LOG_INFO_F(kProtocolTarget,
                     ({{"url", url::redact_url_credentials(request.url)}, {"headers", redacted_headers(request.headers)}}),
                     "opening stream with {} custom HTTP header(s)", request.headers.size());
    video::OpenRequest open{.locator = request.url, .request_headers = join_http_headers(request.headers)};
    return video_of(video::open_video_source(open, context.options.decode, bridge_for(fed_audio::SourceOrigin::Stream)));
}

SourceResult open_bluray_disc(const DiscLocation& disc, const OpenContext& context) {
    video::BlurayTitleChoice choice = context.options.bluray_title.value_or(video::BlurayMainTitle{});
    if (disc.clip) choice = video::BlurayClip{*disc.clip};
    auto bridge = bridge_for(fed_audio::SourceOrigin::Disc);
    auto backend = video::open_bluray_backend(disc.root, choice, context.options.decode, bridge);
    if (!backend) return std::unexpected(LoadError{std::move(backend.error())});
    auto source = video::VideoSource::start(std::move(*backend), std::move(bridge));
    if (!source) return std::unexpected(LoadError{video::VideoOpenError::spawn(source.error().text())});
    return video_of(std::move(*source));
}

SourceResult open_dvd_disc(const DiscLocation& disc, const OpenContext& context) {
    // A stretch the disc's navigation asked for comes as its virtual name under the disc.
    video::dvd::DvdRequest request = video::dvd::TitleRequest{};
    if (disc.clip) {
        if (auto name = video::dvd::parse_dvd_virtual_name(disc.root / *disc.clip)) request = name->request;
    }
    auto bridge = bridge_for(fed_audio::SourceOrigin::Disc);
    auto backend = video::open_dvd_backend(disc.root, request, context.options.decode, bridge);
    if (!backend) return std::unexpected(LoadError{std::move(backend.error())});
    auto source = video::VideoSource::start(std::move(*backend), std::move(bridge));
    if (!source) return std::unexpected(LoadError{video::VideoOpenError::spawn(source.error().text())});
    return video_of(std::move(*source));
}

SourceResult open_audio_file(RouteInput input) {
    auto probe = ffmpeg_util::probe_audio_file(input.path.string());
    if (!probe) {
        return std::unexpected(
            LoadError{LoadError::FfmpegFailure{"audio probe", ffmpeg_util::av_error_text(probe.error().code)}});
    }
    if (probe->cover) {
        ffmpeg_util::CoverPicture& cover = *probe->cover;
        auto still = still_to_rgba(cover.width, cover.height, std::move(cover.rgba), std::nullopt,
                                   input.context.texture_cap, input::image::default_still_colour());
        if (!still) return std::unexpected(LoadError{std::move(still.error())});
        return OpenedSource{OpenedStill{std::move(*still)}};
    }
    return OpenedSource{OpenedAudioOnly{std::move(probe->stream), probe->duration}};
}

SourceResult open_unknown_as_video(RouteInput input) {
    // A file inside another (an archive member, a motion photo's video) cannot be opened by name
    // by the sound player: the video's demultiplexer feeds its sound.
    auto bridge = input::archive::is_virtual_media_path(input.path) ? bridge_for(fed_audio::SourceOrigin::Stream) : nullptr;
    auto opened = video::open_video_source(video::OpenRequest{.locator = input.path.string()}, input.context.options.decode,
                                           std::move(bridge));
    if (opened) return video_of(std::move(opened));
    const video::VideoOpenError& failure = opened.error();
    if (failure.is_source(video::VideoSourceError::Kind::NoVideoStream)) {
        NUVRA_LOG_INFO(kLogTarget, "'{}' has no video stream; opening as audio", display_path(input.path));
        return open_audio_file(input);
    }
    if (failure.is_source(video::VideoSourceError::Kind::StillImage)) {
        const OpenerRoutes& routes = input.context.routes ? *input.context.routes : default_opener_routes();
        NUVRA_LOG_INFO(kLogTarget, "'{}' is a still image, not a video; opening through the image path",
                       display_path(input.path));
        return routes.ffmpeg_picture(input);
    }
    return std::unexpected(LoadError{failure});
}

namespace {

constexpr std::array<std::string_view, 6> kDepthSideExtensions{"png", "tif", "tiff", "jpg", "jpeg", "avif"};
constexpr std::uint32_t kDepthSideLimit = 2048;

std::optional<std::filesystem::path> find_depth_side_file(const std::filesystem::path& picture) {
    const std::string stem = picture.stem().string();
    if (stem.empty() || !utf8::is_valid(stem)) return std::nullopt;
    for (std::string_view extension : kDepthSideExtensions) {
        std::filesystem::path candidate = picture.parent_path() / fmt::format("{}.depth.{}", stem, extension);
        if (input::archive::entry_path_is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// The grey form of a decoded picture: its luma, one byte a pixel.
EmbeddedMap grey_map(const input::image::GpuUploadSet& pixels) {
    std::vector<std::uint8_t> grey(std::size_t{pixels.width} * pixels.height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = &pixels.rgba8[4 * i];
        grey[i] = static_cast<std::uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2] + 5000u) / 10000u);
    }
    return {.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(grey)), .width = pixels.width,
            .height = pixels.height};
}

}  // namespace

void read_depth_side_file(RouteInput input, const OpenedSource&) {
    const std::optional<std::filesystem::path> side = find_depth_side_file(input.path);
    if (!side) return;
    const std::string name = utf8::sanitize(side->filename().string());
    auto decoded = input::image::load_still_image(*side, std::min(input.context.texture_cap, kDepthSideLimit));
    if (!decoded || !decoded->upload || decoded->upload->rgba8.empty()) {
        if (!decoded) NUVRA_LOG_WARN(kLogTarget, "depth sidecar: decode of {} failed: {}", name, decoded.error().text());
        NUVRA_LOG_WARN(kLogTarget, "depth sidecar: {} present but failed to decode; using AI depth", name);
        return;
    }
    input.side.embedded_depth = grey_map(*decoded->upload);
    if (utf8::is_valid(side->filename().string())) input.side.depth_side_file = side->filename().string();
    NUVRA_LOG_INFO(kLogTarget, "depth sidecar: using {} (ONNX skipped)", name);
}

SourceResult open_still_picture(RouteInput input) {
    input::image::StillSideInfo facts;
    auto still = input::image::load_still_image(input.path, input.context.texture_cap, &facts);
    if (!still) return std::unexpected(LoadError{std::move(still.error())});
    input.side.views_side_by_side = input.side.views_side_by_side || facts.views_side_by_side;
    input.side.pair_from_two_files = input.side.pair_from_two_files || facts.pair_from_two_files;
    if (facts.stated_convergence) input.side.stated_convergence = facts.stated_convergence;
    return OpenedSource{OpenedStill{std::move(*still)}};
}

SourceResult open_maybe_animated_picture(RouteInput input) {
    std::array<std::uint8_t, 64> head{};
    std::size_t got = 0;
    if (std::ifstream file(input.path, std::ios::binary); file) {
        file.read(reinterpret_cast<char*>(head.data()), head.size());
        got = static_cast<std::size_t>(file.gcount());
    }
    if (!input::image::animated_kind(std::span(head.data(), got))) return open_still_picture(input);
    auto animation = input::image::open_animated_picture(input.path);
    // A one-frame animation, one too large for the GPU, or one the animation reader cannot read
    // opens through the still loader, which fits, reads and reports every still kind.
    const std::uint32_t cap = input.context.texture_cap;
    if (!animation || animation->frames.size() < 2 || animation->width > cap || animation->height > cap) {
        if (!animation) NUVRA_LOG_INFO("nuvra::app::render_loop::load_file", "animated picture: {}; opening its first frame", animation.error());
        return open_still_picture(input);
    }
    OpenedAnimated opened{.duration = MediaTime(animation->loop_duration), .width = animation->width,
                          .height = animation->height, .has_alpha = animation->has_alpha};
    for (input::image::AnimatedFrame& frame : animation->frames)
        opened.frames.push_back({.rgba = std::move(frame.rgba8), .start = MediaTime(frame.start)});
    return OpenedSource{std::move(opened)};
}

}  // namespace nuvra::app::render_loop::load_file

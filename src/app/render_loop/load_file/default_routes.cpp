// The routes of this build. A route whose reader is not part of the build fails with its
// "... are not supported yet" load failure, or, for a step that may leave a file to the later
// steps, claims nothing.
#include "app/render_loop/load_file/extensions.h"
#include "app/render_loop/load_file/media_routes.h"
#include "app/render_loop/load_file/opener.h"
#include "core/ascii.h"

namespace nuvra::app::render_loop::load_file {
namespace {

PathRoute not_supported(std::string what) {
    return [what = std::move(what)](RouteInput) -> SourceResult {
        return std::unexpected(LoadError::not_supported_yet(what));
    };
}

// A JPEG with a multi-picture index shows its first picture through the still loader until the
// multi-picture reader is part of the build; a file named .mpo is refused.
SourceResult open_multi_picture(RouteInput input) {
    if (ascii::lowercase_extension(input.path.native()) == "mpo")
        return std::unexpected(LoadError::not_supported_yet("multi-picture (MPO) files"));
    return open_still_picture(input);
}

OpenerRoutes make_default_routes() {
    OpenerRoutes routes;
    routes.media_server = [](std::string_view, const OpenContext&) -> OpenResult {
        return std::unexpected(LoadError::not_supported_yet("media-server items"));
    };
    routes.stream = open_stream_with_headers;
    routes.bare_url = open_video_locator;
    routes.dvd = [](const DiscLocation&, const OpenContext&) -> SourceResult {
        return std::unexpected(LoadError::not_supported_yet("DVD-Video discs"));
    };
    routes.bluray = open_bluray_disc;
    routes.stereo_pair = [](RouteInput) -> std::optional<SourceResult> { return std::nullopt; };
    routes.dicom = open_dicom_picture;
    routes.volume = open_volume_file;
    routes.lif = [](RouteInput input) -> std::optional<SourceResult> {
        if (ascii::lowercase_extension(input.path.native()) == "lif")
            return std::unexpected(LoadError::not_supported_yet("LIF pictures"));
        return std::nullopt;  // a JPEG: its main view opens as a still picture
    };
    routes.lytro = not_supported("Lytro light-field files");
    routes.mpo = open_multi_picture;
    routes.splat = not_supported("Gaussian-splat scenes");
    routes.heif = not_supported("HEIF pictures");
    routes.raw = not_supported("camera RAW pictures");
    routes.gif = not_supported("GIF pictures");
    routes.png = open_still_picture;  // animated PNGs show their first frame
    routes.webp = not_supported("WebP pictures");
    routes.svg = not_supported("SVG pictures");
    routes.ffmpeg_picture = not_supported("pictures decoded through FFmpeg");
    routes.still = open_still_picture;
    routes.audio = open_audio_file;
    routes.unknown_video = open_unknown_as_video;
    routes.depth_side_file = [](RouteInput, const OpenedSource&) {};
    routes.splat_content = [](std::span<const std::uint8_t>, std::uint64_t, std::string_view) { return false; };
    return routes;
}

}  // namespace

const OpenerRoutes& default_opener_routes() {
    static const OpenerRoutes routes = make_default_routes();
    return routes;
}

}  // namespace nuvra::app::render_loop::load_file

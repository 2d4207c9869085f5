// The routes of this build. A route whose reader is not part of the build fails with its
// "... are not supported yet" load failure, or, for a step that may leave a file to the later
// steps, claims nothing.
#include "app/render_loop/load_file/extensions.h"
#include "app/render_loop/load_file/media_routes.h"
#include "app/render_loop/load_file/opener.h"
#include "core/ascii.h"
#include "input/archive/path_forms.h"
#include "input/image/stereo_pair/stereo_pair.h"

namespace nuvra::app::render_loop::load_file {
namespace {

// A picture whose stem names an eye, composed with its partner file; nothing when no pair was
// composed (no partner, or the pair failed), so that the later steps open the file alone.
std::optional<SourceResult> open_two_file_pair(RouteInput input) {
    const auto partner = input::image::stereo_pair_partner(input.path);
    if (!partner || !input::archive::entry_path_is_file(partner->path)) return std::nullopt;
    auto opened = open_still_picture(input);
    if (opened && !input.side.pair_from_two_files) return std::nullopt;
    return opened;
}

OpenerRoutes make_default_routes() {
    OpenerRoutes routes;
    routes.media_server = [](std::string_view, const OpenContext&) -> OpenResult {
        return std::unexpected(LoadError::not_supported_yet("media-server items"));
    };
    routes.stream = open_stream_with_headers;
    routes.bare_url = open_video_locator;
    routes.dvd = open_dvd_disc;
    routes.bluray = open_bluray_disc;
    routes.stereo_pair = open_two_file_pair;
    routes.dicom = open_dicom_picture;
    routes.volume = open_volume_file;
    routes.lif = [](RouteInput input) -> std::optional<SourceResult> {
        if (ascii::lowercase_extension(input.path.native()) == "lif")
            return std::unexpected(LoadError::not_supported_yet("LIF pictures"));
        return std::nullopt;  // a JPEG: its main view opens as a still picture
    };
    // The still loader chooses the reader of each still kind itself (multi-picture JPEGs, Lytro
    // previews, HEIF, camera RAW, SVG, other pictures through FFmpeg's decoders) and fills the
    // stereo facts. GIF, PNG and WebP files that hold an animation open as animated pictures.
    routes.lytro = open_still_picture;
    routes.mpo = open_still_picture;
    routes.splat = open_splat_scene_file;
    routes.heif = open_still_picture;
    routes.raw = open_still_picture;
    routes.gif = open_maybe_animated_picture;
    routes.png = open_maybe_animated_picture;
    routes.webp = open_maybe_animated_picture;
    routes.svg = open_still_picture;
    routes.ffmpeg_picture = open_still_picture;
    routes.still = open_still_picture;
    routes.audio = open_audio_file;
    routes.unknown_video = open_unknown_as_video;
    routes.depth_side_file = read_depth_side_file;
    routes.splat_content = is_splat_scene_content;
    return routes;
}

}  // namespace

const OpenerRoutes& default_opener_routes() {
    static const OpenerRoutes routes = make_default_routes();
    return routes;
}

}  // namespace nuvra::app::render_loop::load_file

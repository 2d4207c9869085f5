// Which route of the picture, scene and audio routes opens a path, and the content tests the
// choice and the opener's RAW rule rest on.
#include <algorithm>
#include <array>
#include <cstring>

#include "app/render_loop/load_file/extensions.h"
#include "app/render_loop/load_file/internal/file_head.h"
#include "app/render_loop/load_file/opener.h"
#include "core/ascii.h"
#include "ffmpeg_util/media_input.h"
#include "input/archive/path_forms.h"
#include "input/image/gain_map/metadata.h"
#include "input/photo_meta/photo_probes.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::load_file {
namespace {

using internal::file_head;

constexpr const char* kLogTarget = "nuvra::app::render_loop::load_file";
constexpr std::size_t kMpoHeadBytes = 131072;
constexpr std::size_t kSplatHeadBytes = 320;
constexpr std::size_t kRawHeadBytes = 65536;
constexpr std::array<std::uint8_t, 8> kLfpSignature{0x89, 0x4C, 0x46, 0x50, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

bool is_mpo_candidate(const std::filesystem::path& path) {
    const auto extension = ascii::lowercase_extension(path.native());
    if (!extension) return false;
    if (*extension == "mpo") return true;
    if (*extension != "jpg" && *extension != "jpeg" && *extension != "jfif" && *extension != "pjpeg") return false;
    const auto head = file_head(path, kMpoHeadBytes);
    if (!head || !input::photo_meta::find_mpf_segment(*head)) return false;
    // A gain-map JPEG's second picture is a gain map, not a second view.
    return !input::image::find_gain_map_xmp(*head);
}

bool is_splat_scene_path(const std::filesystem::path& path, const OpenerRoutes& routes) {
    // The descriptions of SOG scenes kept as folders open the folder's scene.
    const std::string name = path.filename().string();
    if (name == "meta.json" || name == "lod-meta.json") return true;
    if (!is_splat_scene_extension(path.native())) return false;
    if (!is_audio_extension(path.native())) return true;
    auto reader = input::archive::open_media_reader(path);
    if (!reader) return true;  // the splat route reports the failure
    const auto size = (*reader)->stream_len();
    const auto head = input::archive::read_stream_head(**reader, kSplatHeadBytes);
    if (!size || !head) return true;
    const auto extension = ascii::lowercase_extension(path.native());
    return routes.splat_content && routes.splat_content(*head, *size, *extension);
}

bool is_not_raw_content(const std::filesystem::path& path) {
    const auto head = file_head(path, kRawHeadBytes);
    if (!head || head->size() < 12) return false;
    if (((*head)[0] == 'I' && (*head)[1] == 'I') || ((*head)[0] == 'M' && (*head)[1] == 'M')) return false;
    if (std::memcmp(head->data() + 4, "ftypcrx ", 8) == 0) return false;
    return ffmpeg_util::ffmpeg_recognises(path.string(), *head);
}

LoadError keep_first_failure(LoadError first, const std::filesystem::path& path, const LoadError& second) {
    NUVRA_LOG_WARN(kLogTarget, "opening '{}' by its content failed too: {}", display_path(path), second.message());
    return first;
}

PictureRoute choose_picture_route(const std::filesystem::path& path, const OpenerRoutes& routes) {
    const std::string_view name = path.native();
    if (is_lytro_extension(name)) return PictureRoute::Lytro;
    if (const auto head = file_head(path, kLfpSignature.size());
        head && head->size() == kLfpSignature.size() && std::equal(head->begin(), head->end(), kLfpSignature.begin()))
        return PictureRoute::Lytro;
    if (is_mpo_candidate(path)) return PictureRoute::Mpo;
    if (is_splat_scene_path(path, routes)) return PictureRoute::Splat;
    if (is_heif_extension(name)) return PictureRoute::Heif;
    if (is_raw_extension(name)) return PictureRoute::Raw;
    if (is_gif_extension(name)) return PictureRoute::Gif;
    if (is_png_extension(name)) return PictureRoute::Png;
    if (is_webp_extension(name)) return PictureRoute::Webp;
    if (is_svg_extension(name)) return PictureRoute::Svg;
    if (is_ffmpeg_picture_extension(name)) return PictureRoute::FfmpegPicture;
    if (is_still_picture_extension(name)) return PictureRoute::Still;
    if (is_audio_extension(name)) return PictureRoute::Audio;
    return PictureRoute::UnknownVideo;
}

const PathRoute& route_of(const OpenerRoutes& routes, PictureRoute route) {
    switch (route) {
        case PictureRoute::Lytro: return routes.lytro;
        case PictureRoute::Mpo: return routes.mpo;
        case PictureRoute::Splat: return routes.splat;
        case PictureRoute::Heif: return routes.heif;
        case PictureRoute::Raw: return routes.raw;
        case PictureRoute::Gif: return routes.gif;
        case PictureRoute::Png: return routes.png;
        case PictureRoute::Webp: return routes.webp;
        case PictureRoute::Svg: return routes.svg;
        case PictureRoute::FfmpegPicture: return routes.ffmpeg_picture;
        case PictureRoute::Still: return routes.still;
        case PictureRoute::Audio: return routes.audio;
        case PictureRoute::UnknownVideo: return routes.unknown_video;
    }
    return routes.unknown_video;
}

}  // namespace nuvra::app::render_loop::load_file

#include "core/url/locator.h"

#include <algorithm>
#include <array>

#include "core/ascii.h"
#include "core/url/nuvra_uri.h"
#include "core/url/url.h"
#include "core/utf8.h"

namespace nuvra::url {
namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

constexpr std::array<std::string_view, 56> kPictureExtensions{
    "jpg",  "jpeg", "jpe",  "jfif", "pjp",  "pjpeg", "png",  "apng", "webp", "avif", "avifs", "jxl", "jp2", "j2k",
    "jpf",  "jpx",  "dpx",  "jls",  "bmp",  "gif",   "tif",  "tiff", "tga",  "dds",  "hdr",   "exr", "qoi", "pbm",
    "pgm",  "ppm",  "pam",  "pnm",  "ico",  "lif",   "mpo",  "jps",  "pns",  "stj",  "lfp",   "lfr", "heic", "heif",
    "heics", "hif", "insp", "psd",  "pcx",  "sgi",   "ras",  "sun",  "xwd",  "fits", "pfm",   "svg", "svgz", "dcm"};

constexpr std::array<std::string_view, 53> kAudioExtensions{
    "mp3", "flac", "opus", "m4a", "aac", "ogg",  "oga", "wav", "wma", "ac3", "eac3", "ec3", "dts", "dtshd",
    "thd", "mka",  "aif",  "aifc", "aiff", "caf", "m4b", "alac", "ape", "tak", "tta", "wv", "dsf", "dff",
    "amr", "awb",  "au",   "snd", "mpc", "spx",  "voc", "w64", "mp2", "mp1", "aa",   "aax", "mpa", "m2a",
    "weba", "ra",  "oma",  "aa3", "omg", "shn",  "mlp", "xwma", "qcp", "gsm", "qoa"};

constexpr std::array<std::string_view, 31> kCameraRawExtensions{
    "dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2", "raw", "pef", "ptx", "srw",
    "dcr", "kdc", "k25", "dcs", "x3f", "rwl", "3fr", "fff", "iiq", "cap", "mef", "mos", "mrw", "erf", "ari"};

constexpr std::array<std::string_view, 14> kSceneExtensions{
    "ply", "spz", "sog", "spx", "glb", "usd", "rad", "usda", "usdc", "usdz", "psht", "splat", "licht", "ksplat"};

constexpr std::array<std::string_view, 59> kVideoExtensions{
    "mp4", "mkv", "mk3d", "mov", "avi", "webm", "wmv", "m4v", "ts",   "mts",  "m2ts", "mpg", "mpeg", "f4v", "3gp",
    "3g2", "ogv", "vob",  "mxf", "flv", "m2v",  "divx", "asf", "m3u8", "mpd", "ism",  "f4m", "iso",  "img", "m2t",
    "tp",  "trp", "mod",  "tod", "vro", "dv",   "dif",  "m1v", "m2p",  "mpe", "mpv",  "qt",  "ogm",  "rm",  "rmvb",
    "wtv", "dvr-ms", "nut", "ivf", "y4m", "264", "h264", "avc", "265", "h265", "hevc", "bdmv", "ssif", "insv"};

constexpr std::array<std::string_view, 13> kSubtitleExtensions{
    "srt", "ass", "ssa", "vtt", "sub", "idx", "sup", "smi", "xml", "mks", "lrc", "ttml", "dfxp"};

constexpr std::array<std::string_view, 8> kPairPictureExtensions{"jpg", "jpeg", "png", "webp",
                                                                 "tif", "tiff", "bmp", "tga"};

// The path's last component; both separators count, so Windows-style paths from playlists work.
std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view before_options(std::string_view locator) { return locator.substr(0, locator.find('|')); }

}  // namespace

std::optional<MediaServerKind> media_server_scheme(std::string_view locator) {
    if (ascii::starts_with_nocase(locator, "jellyfin://")) return MediaServerKind::Jellyfin;
    if (ascii::starts_with_nocase(locator, "dlna://")) return MediaServerKind::Dlna;
    return std::nullopt;
}

std::optional<std::string> lowercase_extension(std::string_view path) {
    const std::string_view name = file_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
    return ascii::to_lower(name.substr(dot + 1));
}

bool is_subtitle_file(std::span<const std::string> paths) {
    if (paths.empty()) return false;
    return std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
        const auto extension = lowercase_extension(path);
        return extension && listed(kSubtitleExtensions, *extension);
    });
}

bool is_image_extension(std::string_view path) {
    const auto extension = lowercase_extension(path);
    return extension && listed(kPairPictureExtensions, *extension);
}

bool is_picture_extension(std::string_view extension) { return listed(kPictureExtensions, extension); }
bool is_audio_extension(std::string_view extension) { return listed(kAudioExtensions, extension); }
bool is_camera_raw_extension(std::string_view extension) { return listed(kCameraRawExtensions, extension); }
bool is_scene_extension(std::string_view extension) { return listed(kSceneExtensions, extension); }
bool is_video_extension(std::string_view extension) { return listed(kVideoExtensions, extension); }

bool looks_like_video(std::string_view path) {
    const auto extension = lowercase_extension(path);
    if (!extension) return true;
    if (is_picture_extension(*extension) || is_audio_extension(*extension) || is_camera_raw_extension(*extension) ||
        is_scene_extension(*extension))
        return false;
    return volume_format_of_path(path) == VolumeFormat::None;
}

VolumeFormat volume_format_of_path(std::string_view path) {
    const std::string name = ascii::to_lower(file_name(path));
    const auto ends = [&](std::string_view suffix) { return name.size() > suffix.size() && name.ends_with(suffix); };
    if (ends(".nii") || ends(".nii.gz")) return VolumeFormat::Nifti;
    if (ends(".nrrd") || ends(".nhdr")) return VolumeFormat::Nrrd;
    if (ends(".mha") || ends(".mhd")) return VolumeFormat::MetaImage;
    return VolumeFormat::None;
}

std::optional<std::string> locator_display_name(std::string_view locator, std::optional<std::string_view> title) {
    if (title && !title->empty() && utf8::is_valid(*title)) return std::string(*title);
    if (!utf8::is_valid(locator)) return std::nullopt;
    if (locator.size() >= 6 && ascii::starts_with_nocase(locator, "nuvra:")) {
        const auto link = parse_app_uri(locator);
        if (!link) return std::nullopt;
        return redact_url_credentials(link->url);
    }
    const std::string_view head = before_options(locator);
    if (const auto scheme = split_scheme(head); scheme && is_stream_url_scheme(*scheme))
        return redact_url_credentials(head);
    const std::string_view name = file_name(head);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::string(name);
}

}  // namespace nuvra::url

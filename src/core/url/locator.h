// What a locator names, decided from its text alone without touching the file (whether it is a
// stream at all is `is_stream_locator` of core/url/url.h): a subtitle side file, a picture that
// may pair with another, a file that goes the video way; and the name under which a locator is
// shown. A locator is a path, a URL, a `nuvra:` link or a media-server address, optionally
// followed by "|" and per-entry options that never take part in these tests. Pure functions;
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace nuvra::url {

enum class MediaServerKind : std::uint8_t { Jellyfin, Dlna };
// The media server a locator addresses, by its "jellyfin://" or "dlna://" prefix (ASCII case
// ignored); none otherwise.
std::optional<MediaServerKind> media_server_scheme(std::string_view locator);

// The extension of the path's file name in ASCII lower case, without the dot; none for a name
// without a dot, a name whose only dot is its first character, and "..".
std::optional<std::string> lowercase_extension(std::string_view path);

// True when the list is not empty and every path has a subtitle extension (srt, ass, ssa, vtt,
// sub, idx, sup, smi, xml, mks, lrc, ttml, dfxp): a drop to attach to the open video.
bool is_subtitle_file(std::span<const std::string> paths);

// The pictures that may form a two-file stereo pair: jpg, jpeg, png, webp, tif, tiff, bmp, tga.
bool is_image_extension(std::string_view path);

// True when the file goes the video way (decoder, video thumbnails, stepping over videos): no
// extension, or one that is not a picture, sound, camera RAW, scene or volume file.
bool looks_like_video(std::string_view path);

// The kinds of file named by extension lists; a file may be in more than one list ("spx" is a
// sound and a scene format).
bool is_picture_extension(std::string_view extension);  // lower case, without the dot
bool is_audio_extension(std::string_view extension);
bool is_camera_raw_extension(std::string_view extension);
bool is_scene_extension(std::string_view extension);
bool is_video_extension(std::string_view extension);

enum class VolumeFormat : std::uint8_t { None, Nifti, Nrrd, MetaImage };
// A medical volume file by its name: .nii and .nii.gz, .nrrd and .nhdr, .mha and .mhd. The volume
// readers add raw volumes, which are known only by a look beside the file.
VolumeFormat volume_format_of_path(std::string_view path);

// The text under which a locator is shown: the explicit title when it is non-empty UTF-8; for a
// `nuvra:` link its target; for a stream URL the part before "|"; else the file name. Addresses
// come back with their secrets redacted (user information, query, fragment, header values), so
// the result may go on screen and into logs. None when the locator is not UTF-8 (and no title
// is given) or a link does not parse.
std::optional<std::string> locator_display_name(std::string_view locator,
                                                std::optional<std::string_view> title = std::nullopt);

}  // namespace nuvra::url

// The opener of a picked item: `open_picked_item` turns one locator (a path, a path into an
// archive or disc image, a stream URL, a `nuvra:` link, a media-server item) into OpenedMedia or a
// LoadError. It decides what the locator is by a fixed sequence of tests (media-server items and
// links, discs, lens facts of a local file, the kinds it assembles itself, then the picture, scene
// and audio routes by extension and first bytes), and the first test that claims the locator
// decides. Each reader is reached through one route of OpenerRoutes, so a reader that lands later
// replaces its route alone. Runs on the open worker and blocks it for the whole open; never on
// the render thread. It shows nothing itself: a failure is returned, and notices of the open go
// through the context's toast sink. Log target nuvra::app::render_loop::load_file.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/render_loop/load_file/load_error.h"
#include "app/render_loop/load_file/opened_media.h"
#include "core/url/nuvra_uri.h"
#include "video/bluray.h"
#include "video/splat/payload/payload.h"

namespace nuvra::input::volume {
struct Segmentation;
}

namespace nuvra::app::render_loop::load_file {

struct OpenerRoutes;

// The per-open options: the first half goes with a Blu-ray open, the second with a DVD open, the
// whole to the fallback video route.
struct OpenOptions {
    std::optional<video::BlurayTitleChoice> bluray_title;
    std::optional<std::uint32_t> dvd_title;
    video::DecodeOptions decode;
};

// A notice of the open: a UI text key and a short toast id (a newer toast of the id replaces an
// older one). The opener pushes information notices only.
using ToastSink = std::function<void(std::string_view key, std::string_view id)>;

struct OpenContext {
    std::uint32_t texture_cap = 8192;          // the largest picture side handed to the GPU
    std::optional<std::uint64_t> adapter;      // the renderer's graphics adapter, handed to video opens
    OpenOptions options;
    bool display_resolution_limit = false;     // the fallback route limits decoding to the display's size
    ToastSink toast;                           // may be empty
    const OpenerRoutes* routes = nullptr;      // null: default_opener_routes()
    // The output device's choices for the player a video or sound file opens with.
    std::int32_t audio_lag_ms = 0;             // applies to a video's sound only
    bool audio_passthrough = false;
    // A segmentation to lay over the scan this open shows, in place of any found beside it; left
    // out when it lies on another grid. Reopening the shown scan with a dropped one passes it here.
    std::shared_ptr<const input::volume::Segmentation> segmentation;
    // A splat scene is fitted to these limits of the renderer's card.
    video::splat::SplatOpenLimits splat_limits;
    // The open's cancel flag (set when the user abandons it); may be null.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // Shows the loading card's label (translated) and overall share of a long open; may be empty.
    std::function<void(std::string label, float fraction)> progress;
};

using OpenResult = std::expected<OpenedMedia, LoadError>;
using SourceResult = std::expected<OpenedSource, LoadError>;

OpenResult open_picked_item(const std::string& locator, const OpenContext& context);

// ---- The routes ---------------------------------------------------------------------------------

// What a path route is given: the path, the open's context and the side information it may fill.
struct RouteInput {
    const std::filesystem::path& path;
    const OpenContext& context;
    OpenSideInfo& side;
};
using PathRoute = std::function<SourceResult(RouteInput)>;
// A step that may leave the path to the later steps: nothing means "go on".
using ClaimingRoute = std::function<std::optional<SourceResult>(RouteInput)>;

// Where a disc was found.
struct DiscLocation {
    std::filesystem::path root;        // DVD: the VIDEO_TS location; Blu-ray: the disc root
    std::optional<std::string> clip;   // Blu-ray: the clip the locator names; DVD: a stretch's virtual name
};

struct OpenerRoutes {
    // Step 1: a "jellyfin://" or "dlna://" item, resolved through its server and opened as a stream.
    std::function<OpenResult(std::string_view locator, const OpenContext&)> media_server;
    // Step 2 and the media-server items: a stream with its request headers (open_stream_with_headers).
    std::function<SourceResult(const url::StreamRequest&, const OpenContext&)> stream;
    // Step 2's fallback: the text before the first "|" opened as a plain video source.
    std::function<SourceResult(const std::string& url, const OpenContext&)> bare_url;
    // Step 4: discs found by the disc probe.
    std::function<SourceResult(const DiscLocation&, const OpenContext&)> dvd;
    std::function<SourceResult(const DiscLocation&, const OpenContext&)> bluray;
    // Steps 6 to 9.
    ClaimingRoute stereo_pair;  // a picture whose stem names an eye; nothing: no pair composed
    PathRoute dicom;
    PathRoute volume;
    ClaimingRoute lif;          // nothing: not a LIF picture after all
    // Step 10: the picture, scene and audio routes in the order they are chosen.
    PathRoute lytro, mpo, splat, heif, raw, gif, png, webp, svg, ffmpeg_picture, still, audio, unknown_video;
    // Step 11: a flat still picture's depth side file, filling the side information.
    std::function<void(RouteInput, const OpenedSource&)> depth_side_file;
    // The splat scene formats' recognition of a file's first bytes (for an extension that is also
    // an audio one): the first bytes, the file size and the extension.
    std::function<bool(std::span<const std::uint8_t> head, std::uint64_t size, std::string_view extension)>
        splat_content;
};

// The routes of this build: the video, Blu-ray, still-picture (JPEG, PNG, TIFF, OpenEXR,
// Radiance HDR), DICOM, volume (NIfTI, MetaImage, raw), audio and stream routes open; the routes whose readers are not part of the build
// fail with "... are not supported yet"; the stereo-pair, LIF and depth side-file steps claim
// nothing.
const OpenerRoutes& default_opener_routes();

// ---- The tests the opener is made of ------------------------------------------------------------

// True when the multi-picture route is to open the path: extension "mpo"; or "jpg", "jpeg",
// "jfif", "pjpeg" with a multi-picture index (MPF APP2) in its first 128 KiB and no gain-map XMP.
bool is_mpo_candidate(const std::filesystem::path& path);
// True when the splat route is to open the path: a SOG scene's "meta.json" or "lod-meta.json", or a
// splat extension, and for one that is also an audio extension (spx) a scene format recognised in
// its first 320 bytes (or a file that cannot be read, which the splat route then reports).
bool is_splat_scene_path(const std::filesystem::path& path, const OpenerRoutes& routes);
// True when a file with a RAW extension is something else: its first 64 KiB are at least 12 bytes,
// neither a TIFF byte-order mark nor a CR3 container, and FFmpeg recognises them with a probe
// score above 49.
bool is_not_raw_content(const std::filesystem::path& path);
// Logs "opening '{path}' by its content failed too: {error}" (warning) and returns `first`.
LoadError keep_first_failure(LoadError first, const std::filesystem::path& path, const LoadError& second);
// The picture, scene and audio routes of step 10, in the order they are tested.
enum class PictureRoute : std::uint8_t {
    Lytro, Mpo, Splat, Heif, Raw, Gif, Png, Webp, Svg, FfmpegPicture, Still, Audio, UnknownVideo,
};
// The route of step 10 for a path, by extension and, for a few kinds, its first bytes.
PictureRoute choose_picture_route(const std::filesystem::path& path, const OpenerRoutes& routes);
const PathRoute& route_of(const OpenerRoutes& routes, PictureRoute route);

}  // namespace nuvra::app::render_loop::load_file

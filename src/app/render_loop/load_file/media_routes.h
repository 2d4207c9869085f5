// The routes of the opener that end in a video source, a sound-only source or a picture:
// the video fallback for files no extension claimed, audio files with their cover, streams with
// request headers, and the Blu-ray and still-picture routes. Each runs on the open worker.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/render_loop/load_file/opener.h"

namespace nuvra::app::render_loop::load_file {

// A file opened as a video; without a video stream it opens as an audio file, and a still-image
// container goes to the picture routes (SVG or FFmpeg pictures). Other failures: `Video`.
SourceResult open_unknown_as_video(RouteInput input);
// A file probed as audio: its cover picture as a Still (the sound is played by the audio
// companion media dispatch adds), else AudioOnly. Probe failure: `Ffmpeg` ("audio probe: ...").
SourceResult open_audio_file(RouteInput input);
// A network stream opened as a video with its request headers. The log names each header with
// its value replaced by "<{count} chars redacted>": header values never reach the log.
SourceResult open_stream_with_headers(const url::StreamRequest& request, const OpenContext& context);
// A locator opened as a plain video source.
SourceResult open_video_locator(const std::string& locator, const OpenContext& context);
// A Blu-ray disc or folder (the clip the locator names, else the main title).
SourceResult open_bluray_disc(const DiscLocation& disc, const OpenContext& context);
// A DVD-Video disc, VIDEO_TS folder or disc image through the DVD navigator: the disc's own
// first-play navigation when it has menus, else its longest title.
SourceResult open_dvd_disc(const DiscLocation& disc, const OpenContext& context);
// The still-picture loader (JPEG, PNG, TIFF, OpenEXR, Radiance HDR) fitted to the texture cap.
SourceResult open_still_picture(RouteInput input);
// A GIF, animated PNG or animated WebP of several frames as an animated picture (every frame
// decoded up front); anything else as a still picture.
SourceResult open_maybe_animated_picture(RouteInput input);

// A flat still's depth side file beside it ("beach.depth.png" for "beach.jpg": the extensions
// png, tif, tiff, jpg, jpeg and avif in that order): the first that exists is decoded into the
// grey map the still's depth comes from (`embedded_depth`, held to 2048 on its longer side) and
// its name noted. A side file that does not decode is logged; the depth model then makes the
// depth.
void read_depth_side_file(RouteInput input, const OpenedSource& source);

// A DICOM file with its series: a frame as a still picture, a clip held in one file as an
// animation, a volume's middle slice as a still. Errors: `Dicom`.
SourceResult open_dicom_picture(RouteInput input);
// A NIfTI, NRRD, MetaImage or raw volume's middle slice (first point in time) as a still picture,
// with the segmentation paired with it laid over the slice. A NIfTI label map opens with the scan
// beside it (or over a blank scan). Errors: `Volume`.
SourceResult open_volume_file(RouteInput input);

// A Gaussian-splat scene, opened, measured and installed for the renderer with the open's limits,
// cancel flag and progress.
SourceResult open_splat_scene_file(RouteInput input);
// True when the first bytes, the size and the lower-case extension name a splat scene format.
bool is_splat_scene_content(std::span<const std::uint8_t> head, std::uint64_t size, std::string_view extension);

// The header lines of a stream request: "{name}: {value}" each, CR LF between them.
std::string join_http_headers(const std::vector<url::RequestHeader>& headers);

}  // namespace nuvra::app::render_loop::load_file

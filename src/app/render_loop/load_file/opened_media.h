// OpenedMedia: the value of a successful open. The opener builds it on the open worker, media
// dispatch hands it to the render thread whole, and the load step takes it apart there; nothing
// in it is touched by two threads at once. Its sources bring their own threads and locks: dropping
// a record whose source is a video stops and joins the source's decode worker.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/media_time.h"
#include "detection/format.h"
#include "detection/insta360/insta360.h"
#include "ffmpeg_util/media_input.h"
#include "input/image/still/decoded_still.h"
#include "video/splat/source/source.h"
#include "video/video_source.h"

namespace nuvra::app::render_loop::load_file {

// An open video source with its decode worker running, and the facts the load step reads.
struct OpenedVideo {
    std::unique_ptr<video::VideoSource> source;
    std::uint32_t width = 0, height = 0;
    std::uint32_t sample_aspect_num = 1, sample_aspect_den = 1;
    std::uint32_t rate_num = 0, rate_den = 1;  // 0 / 1 when unknown
    video::DecoderBackendKind backend = video::DecoderBackendKind::Ffmpeg;
    bool media_foundation_fallback = false;     // never on this platform
    MediaTime first_frame_time{};
};

// One decoded still picture (the common picture type: a fitted copy, the full-size original kept
// when the picture was larger than the texture cap).
struct OpenedStill {
    input::image::DecodedStill picture;
};

struct AnimatedFrame {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;  // width x height x 4 bytes
    MediaTime start{};
};

struct OpenedAnimated {
    std::vector<AnimatedFrame> frames;
    MediaTime duration{};
    std::uint32_t width = 0, height = 0;
    bool has_alpha = false;  // of the first frame
};

// What the audio probe found of a file that is only sound.
struct OpenedAudioOnly {
    ffmpeg_util::AudioTrackDescription stream;
    std::optional<MediaTime> duration;
};

struct OpenedCaptureDevice {
    std::uint32_t width = 0, height = 0;
    std::uint32_t rate_num = 0, rate_den = 1;
    std::string name;
};

struct OpenedScreenCapture {
    std::string name;
    std::uint32_t width = 0, height = 0;
};

// An installed splat scene: packed for the renderer, with its spatial index and depth probe. The
// render loop's splat frame step takes it over when it becomes the shown source.
struct OpenedSplatScene {
    std::uint64_t gaussians = 0;
    std::filesystem::path path;
    std::shared_ptr<video::splat::source::InstalledSplatScene> scene;
};

struct OpenedVolume {
    std::array<std::uint32_t, 3> dims{};
    std::string modality;
    bool resampled = false;
};

// The kinds in their order: Video, Still, Animated, AudioOnly, CaptureDevice, ScreenCapture,
// SplatScene, Volume.
using OpenedSource = std::variant<OpenedVideo, OpenedStill, OpenedAnimated, OpenedAudioOnly, OpenedCaptureDevice,
                                  OpenedScreenCapture, OpenedSplatScene, OpenedVolume>;

enum class SourceKind : std::uint8_t { Video, Still, Animated, AudioOnly, CaptureDevice, ScreenCapture, SplatScene, Volume };
inline SourceKind kind_of(const OpenedSource& source) { return static_cast<SourceKind>(source.index()); }

// A depth or disparity map a file carries.
struct EmbeddedMap {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint32_t width = 0, height = 0;
    std::uint64_t extra = 0;  // the reader's fourth word, carried through unchanged
};

// The lens of a fisheye source named by its file or folder name, or assumed for a camera's
// second-lens track.
struct LensOnlyNote {
    std::uint32_t circles = 1;
    float half_fov_rad = 0;
    std::uint8_t mapping = 0;      // 0 equidistant, 1 equisolid, 2 stereographic, 3 orthographic
    bool second_lens_track = false;  // both flags: a second-lens track without its calibration
    bool assumed_centre = false;
    bool operator==(const LensOnlyNote&) const = default;
};

// A dual-lens camera's calibration read from the file's trailer, taken over whole.
struct DualLensCalibration {
    detection::insta360::FisheyeRig rig;
    std::shared_ptr<const detection::insta360::GravityTrack> motion;  // shared with the pipeline
    std::optional<detection::insta360::RestingGravity> resting_gravity;
};

using LensNotes = std::variant<std::monostate, LensOnlyNote, DualLensCalibration>;

// How the file's disparity map was made: one of four named kinds or a free text.
struct DisparitySource {
    std::uint8_t named = 255;  // 0 to 3, 255: the free text
    std::string text;
};

// The stereo format decided ahead of the load step: the 64-bit decision with its presence code.
struct CarriedFormat {
    std::uint64_t decision = 0;
};

// Where a shown volume's voxels lie: its size and its 4x4 index-to-patient matrix, column by column.
struct VolumeGrid {
    std::array<std::uint32_t, 3> dims{};
    std::array<double, 16> index_to_patient{};
};

// What the opener and its routes learned beside the source. Fields are only filled, never
// cleared, during one open.
struct OpenSideInfo {
    std::vector<std::pair<std::string, std::uint8_t>> dicom_entries;
    std::optional<EmbeddedMap> embedded_depth;
    std::optional<EmbeddedMap> spare_map;
    std::optional<std::string> depth_side_file;
    std::optional<std::string> source_title;
    LensNotes lens_notes;
    std::optional<DisparitySource> disparity_source;
    std::optional<float> stated_convergence;
    std::optional<float> stated_depth_range;
    std::optional<CarriedFormat> carried_format;
    bool views_side_by_side = false;
    bool pair_from_two_files = false;
    std::optional<VolumeGrid> volume_grid;  // the picture is a slice of a volume on this grid
};

struct OpenedMedia {
    OpenedSource source;
    OpenSideInfo side;
};

}  // namespace nuvra::app::render_loop::load_file

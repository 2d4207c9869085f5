// LoadError: the one failure value of every opener of the opening flow (files, discs, media-server
// items, pictures, DICOM pictures, volumes, splat scenes, capture devices), with the failure
// families it carries from readers that have no area of their own yet (capture devices, SVG
// rendering, HEIF and camera-RAW decoding, screen capture, media servers). `message()` is the
// failure's display text, built by nesting: each kind writes its fixed English text with a carried
// failure's message in place; no kind adds a period or a newline. Messages go to the log and into
// the {message} placeholder of a notice; they are never translated. Plain values; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "input/dicom/errors.h"
#include "input/image/animated_error.h"
#include "input/image/picture/errors.h"
#include "input/volume/errors.h"
#include "video/open_error.h"
#include "video/splat/scene/scene.h"

namespace nuvra::app::render_loop::load_file {

// Listing capture devices.
struct DeviceEnumError {
    enum class Kind : std::uint8_t {
        CallFailed,       // "libavdevice: {call} failed (code {code})"
        NotRegistered,    // "libavdevice: dshow input format not registered"
        System,           // "{context}: {system error}"
        Spawn,            // "spawn dshow-enum thread: {I/O error}"
        ClosedEarly,      // "dshow-enum thread closed before producing a result"
    };
    Kind kind = Kind::ClosedEarly;
    std::string context, detail;  // CallFailed: the call; System: context and text; Spawn: the text
    std::int32_t code = 0;
    std::string text() const;
};

// Video capture devices.
struct CaptureDeviceError {
    enum class Kind : std::uint8_t {
        NoDevices,          // "no video capture devices found"
        NotFound,           // "capture device not found: {name}"
        NoNativeFormats,    // "camera exposes no native video formats"
        FormatMissing,      // "FFmpeg input format `{name}` not registered (avdevice build missing it)"
        Io,                 // "{context}: {I/O error}"
        NoVideo,            // "the capture device delivered no video - another application may be using it"
        Stopped,            // "the capture device stopped delivering video after {frames} frames"
        EmptyPacket,        // "the capture device returned an empty packet with no pixel data"
        ShortPacket,        // "raw capture packet too short: {size} bytes < {needed} for the negotiated frame"
        NoStream,           // "the capture device produced no video stream"
        Ffmpeg,             // "{context}: {FFmpeg error}"
        MediaFoundation,    // the carried media-platform failure
        Enum,               // the carried DeviceEnumError
    };
    Kind kind = Kind::NoDevices;
    std::string name;     // NotFound, FormatMissing: the name; Io, Ffmpeg: the context
    std::string detail;   // Io, Ffmpeg: the carried text
    std::uint64_t first = 0, second = 0;  // Stopped: frames; ShortPacket: size and needed
    video::MediaFoundationError media_foundation;
    DeviceEnumError enumeration;
    std::string text() const;
};

// Rendering an SVG picture.
struct SvgRenderError {
    enum class Kind : std::uint8_t {
        Read,        // "read failed: {I/O error}"
        Canvas,      // "no {width}x{height} canvas could be allocated"
        NotSvg,      // "not a readable SVG: {parser's message}"
    };
    Kind kind = Kind::NotSvg;
    std::string detail;
    std::uint32_t width = 0, height = 0;
    std::string text() const;
};

// Resolving a media-server item to something playable.
struct MediaServerError {
    enum class Kind : std::uint8_t {
        SignInNeeded,     // "server {name} needs a sign-in"
        UnknownServer,    // "server {name} is not known"
        Request,          // a carried request failure, printed unchanged
        Reply,            // a carried reply failure, printed unchanged
        AccessUnreadable, // "the access of server {name} could not be read: {error}"
        NoWayToPlay,      // "the server offers no way to play item {id}"
    };
    Kind kind = Kind::NoWayToPlay;
    std::string name;    // the server, or the item
    std::string detail;  // Request, Reply, AccessUnreadable: the carried text
    std::string text() const;
};

// A failure of another component that the load failure prints unchanged (the HEIF decoder, the
// camera-RAW developer, the screen capture).
struct ComponentFailure {
    std::string message;
};

// The 18 kinds in their order, then the routes whose readers are not part of this build.
enum class LoadErrorKind : std::uint8_t {
    Image, AnimatedImage, Dicom, Volume, Ffmpeg, Video, CaptureDevice, ScreenCapture, Splat, Read,
    NotContainer, MpoEmpty, Heif, RawDevelop, SvgRender, UnreadableDisc, DiscInArchive, MediaServer,
    NotSupportedYet, ListFile,
};

struct LoadError {
    struct FfmpegFailure { std::string context; std::string error; };                       // "{context}: {error}"
    struct ReadFailure { std::filesystem::path path; std::string error; };                  // "read {path}: {error}"
    struct NotContainer { std::filesystem::path path; std::string extension, container; };
    struct MpoEmpty {};                                                                      // "mpo has no images"
    struct HeifFailure { std::filesystem::path path; ComponentFailure error; };              // "read {path}: {error}"
    struct RawDevelopFailure { std::filesystem::path path; ComponentFailure error; };        // "develop {path}: {error}"
    struct SvgFailure { std::filesystem::path path; SvgRenderError error; };                 // "render {path}: {error}"
    struct UnreadableDisc { video::VideoOpenError error; };                                  // "not a readable disc: {cause}"
    struct DiscInArchive {};
    struct ScreenCaptureFailure { ComponentFailure error; };
    // A route whose reader this build does not have: "{what} are not supported yet".
    struct NotSupportedYet { std::string what; };
    // A list file that could not be read or names nothing playable: the list reader's text.
    struct ListFileFailure { std::string message; };

    using Payload = std::variant<input::image::ImageDecodeError, input::image::AnimatedImageError,
                                 dicom::DicomError, input::volume::VolumeError, FfmpegFailure,
                                 video::VideoOpenError, CaptureDeviceError, ScreenCaptureFailure,
                                 video::splat::SplatSceneError, ReadFailure, NotContainer, MpoEmpty, HeifFailure,
                                 RawDevelopFailure, SvgFailure, UnreadableDisc, DiscInArchive, MediaServerError,
                                 NotSupportedYet, ListFileFailure>;
    Payload payload;

    LoadErrorKind kind() const { return static_cast<LoadErrorKind>(payload.index()); }
    std::string message() const;
    template <class T>
    const T* get() const { return std::get_if<T>(&payload); }

    static LoadError not_supported_yet(std::string what) { return {NotSupportedYet{std::move(what)}}; }
};

// A path as failure texts print it: its bytes, with sequences that are not UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

}  // namespace nuvra::app::render_loop::load_file

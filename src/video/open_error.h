// Why opening a video source (a file, a stream, a Blu-ray or DVD title) failed. Each family is a
// kind with what that kind carries; `text()` is the display text, with a carried failure printed
// in place and no prefix of its own. The kinds stay visible to callers: the opening flow picks a
// fallback route ("no video stream", "still-image container") and the notice shown to the user
// (copy-protected Blu-ray and DVD discs) from them. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "input/udf/udf.h"

namespace nuvra::video {

// Opening a Blu-ray disc or folder, with their display texts:
// 0 "blu-ray path is not representable for libbluray", 1 "libbluray could not open the disc",
// 2 "disc has no playable titles", 3 "could not select the main Blu-ray title",
// 4 "could not bridge the Blu-ray stream into libavformat",
// 5 "the Blu-ray title has no second view for 3D", 6 "the disc is copy-protected and cannot be played".
enum class BlurayError : std::uint8_t {
    PathNotRepresentable = 0,
    CannotOpenDisc = 1,
    NoPlayableTitles = 2,
    CannotSelectTitle = 3,
    CannotBridgeStream = 4,
    NoSecondView = 5,
    CopyProtected = 6,
};
const char* bluray_error_text(BlurayError error);

// An IFO table that does not parse.
struct IfoError {
    enum class Kind : std::uint8_t {
        WrongKind,    // "not a {table} file"
        Malformed,    // "{table}: {detail}"
        OutsideFile,  // "{what} lies outside the file"
    };
    Kind kind = Kind::Malformed;
    std::string subject;  // the table kind, the table part, or what lies outside
    std::string detail;   // Malformed only
    std::string text() const;
};

// Finding the DVD-Video structure of a disc, image or folder.
struct DvdDiscError {
    enum class Kind : std::uint8_t {
        NotDvd,    // "{path} is no DVD-Video disc"
        Udf,       // "{path}: {udf error}"
        Missing,   // "{name} is missing"
        ReadFile,  // "{name}: {I/O error}"
        Ifo,       // "{name}: {IFO error}"
    };
    Kind kind = Kind::NotDvd;
    std::string name;  // the path or the file name
    input::udf::UdfError udf;
    std::string io;    // ReadFile: the system's text
    IfoError ifo;
    std::string text() const;
};

// A DVD disc or folder and its titles.
struct DvdError {
    enum class Kind : std::uint8_t {
        Disc,           // the carried DvdDiscError
        NoTitle,        // "the disc holds no playable title", then the title sets' failures in brackets
        CopyProtected,  // "the DVD is copy-protected"
        ReadTitle,      // "reading the title failed: {I/O error}"
        OpenStream,     // "opening the title stream failed: {FFmpeg error}"
    };
    Kind kind = Kind::NoTitle;
    DvdDiscError disc;
    std::string detail;  // ReadTitle, OpenStream: the platform's or FFmpeg's text; NoTitle: what kept titles out
    std::string text() const;
};

// The media-platform decoder's failures; kept for the kinds' order, never met on this platform.
struct MediaFoundationError {
    enum class Kind : std::uint8_t {
        NullObject,   // "null {object}"
        System,       // the system error's own message
        TypeChanged,  // "video output type changed mid-stream from {w}x{h} to {w}x{h}"
    };
    Kind kind = Kind::System;
    std::string detail;  // NullObject: the object's name; System: the message
    std::uint32_t from_width = 0, from_height = 0, to_width = 0, to_height = 0;
    std::string text() const;
};

// Probing and decoding a video stream.
struct VideoSourceError {
    enum class Kind : std::uint8_t {
        NoVideoStream,           // "no video stream in container"
        StillImage,              // "still-image container ({format}), not a video"
        TooSmall,                // "source dims too small {w}x{h}"
        UnsupportedPixelFormat,  // "unsupported source pixel format"
        Ffmpeg,                  // "{context}: {FFmpeg error}"
        Bluray,                  // the carried BlurayError
        Dvd,                     // the carried DvdError
        Malformed,               // "video decoder faulted on malformed data"
        DamagedNoHardware,       // "the video stream is damaged, and hardware decode is left for it"
        DeviceLost,              // "hardware decode device lost (0x{reason:08X})"
    };
    Kind kind = Kind::Ffmpeg;
    std::string subject;     // StillImage: the container format; Ffmpeg: the step's label
    std::string av_text;     // Ffmpeg: FFmpeg's text for the code
    int av_code = 0;         // Ffmpeg: the AVERROR code
    std::uint32_t width = 0, height = 0;  // TooSmall
    BlurayError bluray = BlurayError::CannotOpenDisc;
    DvdError dvd;
    std::uint32_t reason = 0;  // DeviceLost
    std::string text() const;
};

// The two-view (MVC) decoder and its demultiplexer.
struct MvcError {
    enum class Kind : std::uint8_t {
        Bluray,            // the carried BlurayError
        Library,           // see `library`
        Ffmpeg,            // "{context}: {FFmpeg error}"
        NoFrames,          // "the MVC stream contains no decodable video frames"
        NoInlinePair,      // "the video track carries no inline MVC stream pair"
        Stalled,           // "MVC decoder stalled without producing frames"
        InterleaveBroken,  // "MVC sub-stream interleave is broken (packet queue overflow)"
        DecodeFailed,      // "MVC decode failed (decoder status {status})"
        DemuxStopped,      // "the MVC demux thread stopped"
    };
    enum class LibraryState : std::uint8_t {
        NotLoadable,   // "the MVC decoder library is not available"
        WrongVersion,  // "the MVC decoder library has API version {version:x}, expected major version 2"
        AllocFailed,   // "the MVC decoder could not be allocated"
    };
    Kind kind = Kind::NoFrames;
    BlurayError bluray = BlurayError::CannotOpenDisc;
    LibraryState library = LibraryState::NotLoadable;
    std::uint32_t version = 0;
    std::string context, av_text;
    std::int32_t status = 0;
    std::string text() const;
};

// Opening a video source and starting its decode worker.
struct VideoOpenError {
    enum class Kind : std::uint8_t {
        Source,          // the carried VideoSourceError
        MediaFoundation, // the carried MediaFoundationError
        Mvc,             // the carried MvcError
        Spawn,           // "video-decoder spawn: {I/O error}"
        WorkerDied,      // "video worker died before open completed"
    };
    Kind kind = Kind::Source;
    VideoSourceError source;
    MediaFoundationError media_foundation;
    MvcError mvc;
    std::string spawn_error;

    std::string text() const;
    // The Blu-ray layer's kind, directly or through the MVC route.
    std::optional<BlurayError> bluray() const;
    // The DVD layer's kind, when a DVD failure is carried.
    std::optional<DvdError::Kind> dvd() const;
    // The label of the FFmpeg step that failed, when the failure carries one.
    std::optional<std::string> step_label() const;
    bool is_source(VideoSourceError::Kind source_kind) const {
        return kind == Kind::Source && source.kind == source_kind;
    }
    // The same failure as a plain Error (its kind from the FFmpeg code where one is carried).
    Error to_error() const;

    static VideoOpenError from_source(VideoSourceError error);
    static VideoOpenError no_video_stream();
    static VideoOpenError still_image(std::string format);
    static VideoOpenError ffmpeg(std::string context, int av_code, std::string av_text);
    static VideoOpenError bluray_failure(BlurayError error);
    static VideoOpenError spawn(std::string io_error);
};

}  // namespace nuvra::video

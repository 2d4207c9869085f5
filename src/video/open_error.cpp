#include "video/open_error.h"

#include <cerrno>

#include <fmt/core.h>

namespace nuvra::video {
namespace {

std::string labelled(const std::string& context, const std::string& text) {
    return context.empty() ? text : context + ": " + text;
}

}  // namespace

const char* bluray_error_text(BlurayError error) {
    switch (error) {
        case BlurayError::PathNotRepresentable: return "blu-ray path is not representable for libbluray";
        case BlurayError::CannotOpenDisc: return "libbluray could not open the disc";
        case BlurayError::NoPlayableTitles: return "disc has no playable titles";
        case BlurayError::CannotSelectTitle: return "could not select the main Blu-ray title";
        case BlurayError::CannotBridgeStream: return "could not bridge the Blu-ray stream into libavformat";
        case BlurayError::NoSecondView: return "the Blu-ray title has no second view for 3D";
        case BlurayError::CopyProtected: return "the disc is copy-protected and cannot be played";
    }
    return "libbluray could not open the disc";
}

std::string IfoError::text() const {
    switch (kind) {
        case Kind::WrongKind: return "not a " + subject + " file";
        case Kind::Malformed: return subject + ": " + detail;
        case Kind::OutsideFile: return subject + " lies outside the file";
    }
    return {};
}

std::string DvdDiscError::text() const {
    switch (kind) {
        case Kind::NotDvd: return name + " is no DVD-Video disc";
        case Kind::Udf: return name + ": " + udf.text();
        case Kind::Missing: return name + " is missing";
        case Kind::ReadFile: return name + ": " + io;
        case Kind::Ifo: return name + ": " + ifo.text();
    }
    return {};
}

std::string DvdError::text() const {
    switch (kind) {
        case Kind::Disc: return disc.text();
        case Kind::NoTitle:
            return detail.empty() ? "the disc holds no playable title" : "the disc holds no playable title (" + detail + ")";
        case Kind::CopyProtected: return "the DVD is copy-protected";
        case Kind::ReadTitle: return "reading the title failed: " + detail;
        case Kind::OpenStream: return "opening the title stream failed: " + detail;
    }
    return {};
}

std::string MediaFoundationError::text() const {
    switch (kind) {
        case Kind::NullObject: return "null " + detail;
        case Kind::System: return detail;
        case Kind::TypeChanged:
            return fmt::format("video output type changed mid-stream from {}x{} to {}x{}", from_width, from_height,
                               to_width, to_height);
    }
    return {};
}

std::string VideoSourceError::text() const {
    switch (kind) {
        case Kind::NoVideoStream: return "no video stream in container";
        case Kind::StillImage: return "still-image container (" + subject + "), not a video";
        case Kind::TooSmall: return fmt::format("source dims too small {}x{}", width, height);
        case Kind::UnsupportedPixelFormat: return "unsupported source pixel format";
        case Kind::Ffmpeg: return labelled(subject, av_text);
        case Kind::Bluray: return bluray_error_text(bluray);
        case Kind::Dvd: return dvd.text();
        case Kind::Malformed: return "video decoder faulted on malformed data";
        case Kind::DamagedNoHardware: return "the video stream is damaged, and hardware decode is left for it";
        case Kind::DeviceLost: return fmt::format("hardware decode device lost (0x{:08X})", reason);
    }
    return {};
}

std::string MvcError::text() const {
    switch (kind) {
        case Kind::Bluray: return bluray_error_text(bluray);
        case Kind::Library:
            switch (library) {
                case LibraryState::NotLoadable: return "the MVC decoder library is not available";
                case LibraryState::WrongVersion:
                    return fmt::format("the MVC decoder library has API version {:x}, expected major version 2", version);
                case LibraryState::AllocFailed: return "the MVC decoder could not be allocated";
            }
            return {};
        case Kind::Ffmpeg: return labelled(context, av_text);
        case Kind::NoFrames: return "the MVC stream contains no decodable video frames";
        case Kind::NoInlinePair: return "the video track carries no inline MVC stream pair";
        case Kind::Stalled: return "MVC decoder stalled without producing frames";
        case Kind::InterleaveBroken: return "MVC sub-stream interleave is broken (packet queue overflow)";
        case Kind::DecodeFailed: return fmt::format("MVC decode failed (decoder status {})", status);
        case Kind::DemuxStopped: return "the MVC demux thread stopped";
    }
    return {};
}

std::string VideoOpenError::text() const {
    switch (kind) {
        case Kind::Source: return source.text();
        case Kind::MediaFoundation: return media_foundation.text();
        case Kind::Mvc: return mvc.text();
        case Kind::Spawn: return "video-decoder spawn: " + spawn_error;
        case Kind::WorkerDied: return "video worker died before open completed";
    }
    return {};
}

std::optional<BlurayError> VideoOpenError::bluray() const {
    if (kind == Kind::Source && source.kind == VideoSourceError::Kind::Bluray) return source.bluray;
    if (kind == Kind::Mvc && mvc.kind == MvcError::Kind::Bluray) return mvc.bluray;
    return std::nullopt;
}

std::optional<DvdError::Kind> VideoOpenError::dvd() const {
    if (kind == Kind::Source && source.kind == VideoSourceError::Kind::Dvd) return source.dvd.kind;
    return std::nullopt;
}

std::optional<std::string> VideoOpenError::step_label() const {
    if (kind == Kind::Source && source.kind == VideoSourceError::Kind::Ffmpeg && !source.subject.empty())
        return source.subject;
    if (kind == Kind::Mvc && mvc.kind == MvcError::Kind::Ffmpeg && !mvc.context.empty()) return mvc.context;
    return std::nullopt;
}

Error VideoOpenError::to_error() const {
    ErrorKind error_kind = ErrorKind::Other;
    if (is_source(VideoSourceError::Kind::NoVideoStream) || is_source(VideoSourceError::Kind::StillImage)) {
        error_kind = ErrorKind::Unsupported;
    } else if (is_source(VideoSourceError::Kind::Ffmpeg)) {
        const int code = source.av_code;
        if (code == -ENOENT) error_kind = ErrorKind::NotFound;
        else if (code == -EACCES || code == -EPERM) error_kind = ErrorKind::PermissionDenied;
        else if (code == -ETIMEDOUT) error_kind = ErrorKind::TimedOut;
    }
    return Error(error_kind, text());
}

VideoOpenError VideoOpenError::from_source(VideoSourceError error) {
    VideoOpenError open;
    open.kind = Kind::Source;
    open.source = std::move(error);
    return open;
}

VideoOpenError VideoOpenError::no_video_stream() {
    return from_source({.kind = VideoSourceError::Kind::NoVideoStream});
}

VideoOpenError VideoOpenError::still_image(std::string format) {
    return from_source({.kind = VideoSourceError::Kind::StillImage, .subject = std::move(format)});
}

VideoOpenError VideoOpenError::ffmpeg(std::string context, int av_code, std::string av_text) {
    return from_source({.kind = VideoSourceError::Kind::Ffmpeg,
                        .subject = std::move(context),
                        .av_text = std::move(av_text),
                        .av_code = av_code});
}

VideoOpenError VideoOpenError::bluray_failure(BlurayError error) {
    return from_source({.kind = VideoSourceError::Kind::Bluray, .bluray = error});
}

VideoOpenError VideoOpenError::spawn(std::string io_error) {
    VideoOpenError open;
    open.kind = Kind::Spawn;
    open.spawn_error = std::move(io_error);
    return open;
}

}  // namespace nuvra::video

#include "app/render_loop/load_file/load_error.h"

#include <fmt/core.h>

#include "core/utf8.h"

namespace nuvra::app::render_loop::load_file {

std::string display_path(const std::filesystem::path& path) { return utf8::sanitize(path.native()); }

std::string DeviceEnumError::text() const {
    switch (kind) {
        case Kind::CallFailed: return fmt::format("libavdevice: {} failed (code {})", context, code);
        case Kind::NotRegistered: return "libavdevice: dshow input format not registered";
        case Kind::System: return context + ": " + detail;
        case Kind::Spawn: return "spawn dshow-enum thread: " + detail;
        case Kind::ClosedEarly: return "dshow-enum thread closed before producing a result";
    }
    return {};
}

std::string CaptureDeviceError::text() const {
    switch (kind) {
        case Kind::NoDevices: return "no video capture devices found";
        case Kind::NotFound: return "capture device not found: " + name;
        case Kind::NoNativeFormats: return "camera exposes no native video formats";
        case Kind::FormatMissing: return "FFmpeg input format `" + name + "` not registered (avdevice build missing it)";
        case Kind::Io:
        case Kind::Ffmpeg: return name + ": " + detail;
        case Kind::NoVideo: return "the capture device delivered no video - another application may be using it";
        case Kind::Stopped: return fmt::format("the capture device stopped delivering video after {} frames", first);
        case Kind::EmptyPacket: return "the capture device returned an empty packet with no pixel data";
        case Kind::ShortPacket:
            return fmt::format("raw capture packet too short: {} bytes < {} for the negotiated frame", first, second);
        case Kind::NoStream: return "the capture device produced no video stream";
        case Kind::MediaFoundation: return media_foundation.text();
        case Kind::Enum: return enumeration.text();
    }
    return {};
}

std::string SvgRenderError::text() const {
    switch (kind) {
        case Kind::Read: return "read failed: " + detail;
        case Kind::Canvas: return fmt::format("no {}x{} canvas could be allocated", width, height);
        case Kind::NotSvg: return "not a readable SVG: " + detail;
    }
    return {};
}

std::string MediaServerError::text() const {
    switch (kind) {
        case Kind::SignInNeeded: return "server " + name + " needs a sign-in";
        case Kind::UnknownServer: return "server " + name + " is not known";
        case Kind::Request:
        case Kind::Reply: return detail;
        case Kind::AccessUnreadable: return "the access of server " + name + " could not be read: " + detail;
        case Kind::NoWayToPlay: return "the server offers no way to play item " + name;
    }
    return {};
}

std::string LoadError::message() const {
    struct Printer {
        std::string operator()(const input::image::ImageDecodeError& e) const { return e.text(); }
        std::string operator()(const input::image::AnimatedImageError& e) const { return e.text(); }
        std::string operator()(const dicom::DicomError& e) const { return e.text(); }
        std::string operator()(const input::volume::VolumeError& e) const { return e.text(); }
        std::string operator()(const FfmpegFailure& e) const { return e.context + ": " + e.error; }
        std::string operator()(const video::VideoOpenError& e) const { return e.text(); }
        std::string operator()(const CaptureDeviceError& e) const { return e.text(); }
        std::string operator()(const ScreenCaptureFailure& e) const { return e.error.message; }
        std::string operator()(const video::splat::SplatSceneError& e) const { return e.text(); }
        std::string operator()(const ReadFailure& e) const { return "read " + display_path(e.path) + ": " + e.error; }
        std::string operator()(const NotContainer& e) const {
            return "file " + display_path(e.path) + " has a " + e.extension + " extension but is not a valid " +
                   e.container + " container";
        }
        std::string operator()(const MpoEmpty&) const { return "mpo has no images"; }
        std::string operator()(const HeifFailure& e) const {
            return "read " + display_path(e.path) + ": " + e.error.message;
        }
        std::string operator()(const RawDevelopFailure& e) const {
            return "develop " + display_path(e.path) + ": " + e.error.message;
        }
        std::string operator()(const SvgFailure& e) const { return "render " + display_path(e.path) + ": " + e.error.text(); }
        std::string operator()(const UnreadableDisc& e) const { return "not a readable disc: " + e.error.text(); }
        std::string operator()(const DiscInArchive&) const {
            return "disc images and Blu-ray folders cannot be played from inside an archive";
        }
        std::string operator()(const MediaServerError& e) const {
            return "the media server did not hand over the item: " + e.text();
        }
        std::string operator()(const NotSupportedYet& e) const { return e.what + " are not supported yet"; }
        std::string operator()(const ListFileFailure& e) const { return e.message; }
    };
    return std::visit(Printer{}, payload);
}

}  // namespace nuvra::app::render_loop::load_file

#include "app/render_loop/load_file/failure_notice.h"

#include "app/render_loop/load_file/extensions.h"
#include "core/url/url.h"
#include "core/utf8.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::load_file {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::load_file";

using video::splat::SplatSceneError;

const video::VideoOpenError* carried_video_failure(const LoadError& error) {
    if (const auto* video = error.get<video::VideoOpenError>()) return video;
    if (const auto* disc = error.get<LoadError::UnreadableDisc>()) return &disc->error;
    return nullptr;
}

const char* splat_notice(const SplatSceneError& error) {
    if (error.is_reader_out_of_memory) return "toast.splatNoRoom";
    switch (error.kind) {
        case SplatSceneError::Kind::OutOfMemory: return "toast.splatNoRoom";
        case SplatSceneError::Kind::NoGaussians:
        case SplatSceneError::Kind::NoFinitePosition:
        case SplatSceneError::Kind::OnePoint: return "toast.splatNoScene";
        case SplatSceneError::Kind::TooLargeForGpu: return "toast.splatTooLarge";
        default: return nullptr;
    }
}

// The key the failure chooses for itself; null: the default by the path's extension.
const char* own_notice(const LoadError& error) {
    if (const auto* video = carried_video_failure(error)) {
        if (video->bluray() == video::BlurayError::CopyProtected) return "error.blurayEncrypted";
        if (video->dvd() == video::DvdError::Kind::CopyProtected) return "error.dvdEncrypted";
        return nullptr;
    }
    if (const auto* capture = error.get<CaptureDeviceError>()) {
        if (capture->kind == CaptureDeviceError::Kind::NoVideo) return "error.captureDeviceNoVideo";
        if (capture->kind == CaptureDeviceError::Kind::Stopped) return "error.captureDeviceLost";
        return nullptr;
    }
    if (const auto* splat = error.get<SplatSceneError>()) return splat_notice(*splat);
    if (error.kind() == LoadErrorKind::DiscInArchive) return "toast.discInArchive";
    if (error.kind() == LoadErrorKind::ListFile) return "error.playlistError";
    if (const auto* server = error.get<MediaServerError>())
        return server->kind == MediaServerError::Kind::SignInNeeded ? "toast.library.signInNeeded" : nullptr;
    return nullptr;
}

}  // namespace

FailureNotice failure_notice(const LoadError& error, std::string_view path) {
    FailureNotice notice{.message = error.message()};
    if (const char* key = own_notice(error)) notice.key = key;
    else notice.key = names_still_picture(path) ? "error.imageError" : "error.videoError";
    const std::string shown = url::redact_url_credentials(utf8::sanitize(path));
    const video::VideoOpenError* video = carried_video_failure(error);
    if (const auto step = video ? video->step_label() : std::nullopt)
        NUVRA_LOG_ERROR(kLogTarget, "decoder open failed for {} [{}]: {}", shown, *step, notice.message);
    else
        NUVRA_LOG_ERROR(kLogTarget, "decoder open failed for {}: {}", shown, notice.message);
    return notice;
}

}  // namespace nuvra::app::render_loop::load_file

#include "video/dvd_title.h"

#include "logging/logging.h"
#include "video/dvd/title_input.h"
#include "video/internal/ffmpeg_backend.h"

namespace nuvra::video {
namespace {

IfoError ifo_error_of(const dvd::IfoError& error) {
    switch (error.kind) {
        case dvd::IfoError::Kind::NotA: return {IfoError::Kind::WrongKind, error.table, {}};
        case dvd::IfoError::Kind::OutsideFile: return {IfoError::Kind::OutsideFile, error.table, {}};
        case dvd::IfoError::Kind::Invalid: return {IfoError::Kind::Malformed, error.table, error.message};
    }
    return {};
}

// The navigator's failure in the kinds the opening flow shows (the same texts).
DvdError dvd_error_of(const dvd::DiscError& error) {
    using Kind = dvd::DiscError::Kind;
    DvdError out;
    const auto disc = [&](DvdDiscError::Kind kind) {
        out.kind = DvdError::Kind::Disc;
        out.disc.kind = kind;
        out.disc.name = error.subject;
    };
    switch (error.kind) {
        case Kind::Ifo:
            disc(DvdDiscError::Kind::Ifo);
            out.disc.ifo = ifo_error_of(error.ifo);
            break;
        case Kind::NoDvdVideo: disc(DvdDiscError::Kind::NotDvd); break;
        case Kind::Image:
            disc(DvdDiscError::Kind::Udf);
            out.disc.udf = error.udf;
            break;
        case Kind::Missing: disc(DvdDiscError::Kind::Missing); break;
        case Kind::Io:
            disc(DvdDiscError::Kind::ReadFile);
            out.disc.io = error.detail;
            break;
        case Kind::NoPlayableTitle:
            out.kind = DvdError::Kind::NoTitle;
            out.detail = error.detail;
            break;
        case Kind::ReadFailed:
            out.kind = DvdError::Kind::ReadTitle;
            out.detail = error.detail;
            break;
        case Kind::StreamOpenFailed:
            out.kind = DvdError::Kind::OpenStream;
            out.detail = error.detail;
            break;
        case Kind::CopyProtected: out.kind = DvdError::Kind::CopyProtected; break;
    }
    return out;
}

}  // namespace

std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_dvd_backend(
    const std::filesystem::path& root, const dvd::DvdRequest& request, const DecodeOptions& options,
    std::shared_ptr<audio::bridge::AudioBridge> bridge) {
    auto opened = dvd::dvd_title_streams(root, request);
    if (!opened) {
        return std::unexpected(
            VideoOpenError::from_source({.kind = VideoSourceError::Kind::Dvd, .dvd = dvd_error_of(opened.error())}));
    }
    return open_ffmpeg_backend(std::move(opened->input), options, std::move(bridge), false);
}

}  // namespace nuvra::video

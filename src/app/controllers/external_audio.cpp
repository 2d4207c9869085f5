#include "app/controllers/external_audio.h"

#include "core/thread.h"
#include "core/url/url.h"
#include "core/utf8.h"
#include "input/sidecar_scan/sidecar_scan.h"
#include "logging/logging.h"

namespace nuvra::app::controllers {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "nuvra::app::dialog";

// The file name without its last extension; a name whose only dot leads is kept whole.
std::optional<std::string> stem_of(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The file as reached through links and relative parts; none when it cannot be resolved.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return out;
}

}  // namespace

void probe_external_audio_files(const std::string& video_path, ExternalAudioSlot& slot) {
    if (url::is_stream_locator(video_path)) return;
    const fs::path video(video_path);
    const auto stem = stem_of(video);
    if (!video.has_parent_path() || !stem || !utf8::is_valid(*stem)) return;
    std::vector<input::sidecar_scan::AudioSidecar> candidates;
    input::sidecar_scan::scan_audio_sidecars(video.parent_path(), *stem, candidates);
    input::sidecar_scan::scan_audio_sidecars(video.parent_path() / *stem, *stem, candidates);
    const std::optional<fs::path> video_resolved = resolved(video);
    std::vector<ExternalAudioTrack> tracks;
    for (const auto& candidate : candidates) {
        if (video_resolved) {
            const auto candidate_resolved = resolved(candidate.path);
            if (!candidate_resolved || *candidate_resolved == *video_resolved) continue;  // never the video itself
        }
        auto track = ffmpeg_util::probe_external_audio(candidate.path.string());
        if (!track) {
            NUVRA_LOG_WARN(kLogTarget, "external audio probe {}: {}", candidate.path.string(), track.error().text());
            continue;
        }
        tracks.push_back({candidate.path, std::move(*track)});
    }
    if (tracks.empty()) return;  // an earlier result nobody took stays
    slot.set(ExternalAudioResult{video_path, std::move(tracks)});
}

Result<void> spawn_external_audio_probe(std::string video_path, std::shared_ptr<ExternalAudioSlot> slot) {
    auto thread = NamedThread::start(
        "", [path = std::move(video_path), slot = std::move(slot)] { probe_external_audio_files(path, *slot); },
        {.stack_bytes = kDefaultStackBytes});
    if (!thread) return fail(std::string("external audio probe thread could not start: ") + thread.error().text());
    thread->detach();
    return {};
}

bool external_audio_matches(const ExternalAudioResult& result, const std::string& open_path) {
    return fs::path(result.first).lexically_normal() == fs::path(open_path).lexically_normal();
}

}  // namespace nuvra::app::controllers

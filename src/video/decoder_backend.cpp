#include "video/decoder_backend.h"

namespace nuvra::video {
namespace {
thread_local std::optional<int> tls_worker_override;
}

std::string_view backend_name(DecoderBackendKind kind) {
    switch (kind) {
        case DecoderBackendKind::Ffmpeg: return "Ffmpeg";
        case DecoderBackendKind::MediaFoundation: return "MediaFoundation";
        case DecoderBackendKind::Mvc: return "Mvc";
    }
    return "Ffmpeg";
}

Result<NextFrame> decoder_next_frame(DecoderBackend& decoder, std::chrono::milliseconds wait) {
    return decoder.next_frame(wait);
}

Result<void> decoder_seek(DecoderBackend& decoder, MediaTime position) {
    return decoder.seek(position, SeekMode::Precise, 0);
}

void close_decoder_backend(DecoderBackend& decoder) { decoder.close(); }

void set_decoder_worker_override(std::optional<int> workers) {
    if (workers && (*workers < 1 || *workers > 128)) workers.reset();
    tls_worker_override = workers;
}

std::optional<int> decoder_worker_override() { return tls_worker_override; }

}  // namespace nuvra::video

// Encoding and muxing for video export: the encoder choice (hardware first, then software), and
// the writer that encodes converted pictures, writes chapters and finishes the file. The writer
// loop runs on the export's writer thread; everything else on the caller's.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "ffmpeg_util/av_owners.h"

namespace nuvra::ffmpeg_util {

enum class ExportWriteStep : std::uint8_t { Encoder, Muxer, Chapter, Write };

struct ExportWriteError {
    ExportWriteStep step = ExportWriteStep::Write;
    std::string message;
    bool is_nvidia_driver_too_old = false;  // the card's encoder needs a newer driver
};

enum class ExportTransfer : std::uint8_t { Sdr, Pq, Hlg };

struct ExportSignal {
    ExportTransfer transfer = ExportTransfer::Sdr;
    bool is_ten_bit = false;
};

struct ExportEncoderRequest {
    std::optional<int> bitrate_cap_kbps;
    int quality_index = 1;  // 0 highest quality .. 3 smallest files
    bool is_h265 = false;
    std::uint32_t width = 0;   // even, at least 2
    std::uint32_t height = 0;
    int frame_rate_num = 30;
    int frame_rate_den = 1;
    ExportSignal signal;
    bool wants_global_header = false;  // the container keeps codec headers apart (MP4, Matroska)
};

struct OpenedEncoder {
    CodecContextPtr context;
    std::string encoder_name;  // "hevc_nvenc", "libx264", ...
    ExportSignal signal;       // what is actually written
};

// Tries the encoders in order of preference (NVENC, then libx265/libx264) and returns the first
// that opens. When nothing writes 10-bit H.265 it logs "video export: no encoder writes 10-bit
// H.265 here, writing 8-bit SDR" and retries as 8-bit SDR.
std::expected<OpenedEncoder, ExportWriteError> export_encoder_candidates(const ExportEncoderRequest& request);

// One converted picture: two-plane YUV (NV12, or P010 for 10-bit), rows packed without padding.
struct ExportFrame {
    MediaTime pts{};
    std::vector<std::uint8_t> bytes;
};
struct ExportEnd {};
using ExportMessage = std::variant<ExportFrame, ExportEnd>;

struct ExportChapter {
    std::string title;
    MediaTime start{};
    MediaTime end{};
};

// A small bounded channel from the export thread to the writer thread: the export thread's push
// waits while it is full and fails once the writer closed it; the writer pops until it is closed
// and drained.
using ExportChannel = BoundedQueue<ExportMessage>;
inline constexpr std::size_t kExportChannelCapacity = 4;

// Adds each chapter with its title tag to an output context (before its header is written).
std::expected<void, ExportWriteError> write_export_chapters(AVFormatContext* output,
                                                           const std::vector<ExportChapter>& chapters);

// Encodes every picture received until an ExportEnd or the channel closes, muxes into `path`
// (the container from its extension), writes the chapters and finishes the file.
std::expected<void, ExportWriteError> export_writer_loop(const std::filesystem::path& path, OpenedEncoder encoder,
                                                         const std::vector<ExportChapter>& chapters,
                                                         ExportChannel& channel);

}  // namespace nuvra::ffmpeg_util

#include "ffmpeg_util/media_input.h"

#include <array>
#include <chrono>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "core/url/url.h"
#include "logging/logging.h"

namespace nuvra::ffmpeg_util {

constexpr const char* kLogTarget = "nuvra::ffmpeg_util";

struct MediaInput::State {
    AVFormatContext* context = nullptr;
    std::string locator;
    int probe_score = 0;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::shared_ptr<void> attachment;
    std::unique_ptr<CustomByteSource> source;  // custom inputs only
    AVIOContext* custom_io = nullptr;          // custom inputs only; FFmpeg does not free it

    ~State() {
        avformat_close_input(&context);
        if (custom_io != nullptr) {
            av_freep(&custom_io->buffer);
            avio_context_free(&custom_io);
        }
    }
};

namespace {

// A stalled network read gives up after this long instead of waiting for ever.
constexpr std::int64_t kNetworkReadTimeoutUs = 15'000'000;
// Consecutive packets the demuxer may reject before the read is given up.
constexpr int kMaxRejectedReads = 200;
constexpr int kCustomIoBufferBytes = 64 * 1024;

int interrupt_callback(void* opaque) {
    const auto* stop = static_cast<const std::atomic<bool>*>(opaque);
    return stop->load(std::memory_order_relaxed) ? 1 : 0;
}

// Stream schemes that are tried as whitelist members; the scheme check decides which count.
constexpr std::array<const char*, 11> kCandidateSchemes{
    "http", "https", "rtmp", "rtmps", "rtsp", "rtsps", "mmsh", "rist", "udp", "tcp", "srt"};
// Transports the stream protocols open beneath themselves (https over tls, rtsp over rtp/udp).
constexpr std::array<const char*, 2> kTransportProtocols{"tls", "rtp"};

std::string protocol_whitelist(OpenMode mode) {
    std::string list = mode == OpenMode::Plain ? "file" : "";
    auto add = [&list](std::string_view name) {
        if (!list.empty()) list += ',';
        list += name;
    };
    for (const char* scheme : kCandidateSchemes) {
        if (url::is_stream_url_scheme(scheme)) add(scheme);
    }
    for (const char* transport : kTransportProtocols) add(transport);
    return list;
}

// Keeps only well-formed "Name: value" lines, so a caller's text cannot smuggle extra requests.
std::string clean_request_headers(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        bool ok = colon != std::string_view::npos && colon > 0;
        for (char c : line) ok = ok && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
        if (!ok) continue;
        out.append(line);
        out += "\r\n";
    }
    return out;
}

DictionaryPtr build_open_options(const InputOptions& options) {
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "protocol_whitelist", protocol_whitelist(options.mode).c_str(), 0);
    if (options.mode == OpenMode::NetworkStream) {
        av_dict_set_int(&dict, "rw_timeout", kNetworkReadTimeoutUs, 0);
        av_dict_set(&dict, "reconnect", "1", 0);
        av_dict_set(&dict, "reconnect_streamed", "1", 0);
        av_dict_set(&dict, "reconnect_on_network_error", "1", 0);
        av_dict_set(&dict, "reconnect_delay_max", "4", 0);
        av_dict_set(&dict, "user_agent", "Nuvra/0.1", 0);
        const std::string headers = clean_request_headers(options.request_headers);
        if (!headers.empty()) av_dict_set(&dict, "headers", headers.c_str(), 0);
    }
    return DictionaryPtr(dict);
}

std::shared_ptr<MediaInput::State> new_state(std::string_view locator, const InputOptions& options) {
    auto state = std::make_shared<MediaInput::State>();
    state->locator = std::string(locator);
    state->stop_flag = options.stop_flag ? options.stop_flag : std::make_shared<std::atomic<bool>>(false);
    state->context = avformat_alloc_context();
    if (state->context == nullptr) std::abort();
    state->context->interrupt_callback.callback = interrupt_callback;
    state->context->interrupt_callback.opaque = state->stop_flag.get();
    return state;
}

// Opens the prepared context and reads stream information; the state owns the context after.
AvResult<MediaInput> finish_open(std::shared_ptr<MediaInput::State> state, const char* url,
                                 const InputOptions& options) {
    const AVInputFormat* format = nullptr;
    if (!options.forced_format.empty()) {
        format = av_find_input_format(options.forced_format.c_str());
        if (format == nullptr) {
            return std::unexpected(AvError{AVERROR_DEMUXER_NOT_FOUND,
                                           "open input: unknown format " + options.forced_format});
        }
    }
    DictionaryPtr dict = build_open_options(options);
    AVDictionary* raw = dict.release();
    // On failure avformat_open_input frees the context and nulls the pointer.
    const int rc = avformat_open_input(&state->context, url, format, &raw);
    dict.reset(raw);
    if (rc < 0) return std::unexpected(make_av_error(rc, "open input"));
    state->probe_score = format != nullptr ? 100 : state->context->probe_score;
    if (options.find_stream_info) {
        const int info = avformat_find_stream_info(state->context, nullptr);
        if (info < 0) return std::unexpected(make_av_error(info, "reading stream information failed"));
    }
    return MediaInput(std::move(state));
}

int custom_read(void* opaque, std::uint8_t* buffer, int size) {
    const int n = static_cast<CustomByteSource*>(opaque)->read(buffer, size);
    return n == 0 ? AVERROR_EOF : n;
}

std::int64_t custom_seek(void* opaque, std::int64_t offset, int whence) {
    auto* source = static_cast<CustomByteSource*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return source->size();
        case SEEK_SET: return source->seek_to(offset);
        default: return AVERROR(EINVAL);
    }
}

}  // namespace

MediaInput::MediaInput(std::shared_ptr<State> state) : state_(std::move(state)) {}
AVFormatContext* MediaInput::format_context() const { return state_->context; }
const std::string& MediaInput::locator() const { return state_->locator; }
int MediaInput::probe_score() const { return state_->probe_score; }
void MediaInput::request_stop() const { state_->stop_flag->store(true, std::memory_order_relaxed); }
bool MediaInput::is_stop_requested() const { return state_->stop_flag->load(std::memory_order_relaxed); }
const std::shared_ptr<std::atomic<bool>>& MediaInput::stop_flag() const { return state_->stop_flag; }
const std::shared_ptr<void>& MediaInput::attachment() const { return state_->attachment; }
void MediaInput::set_attachment(std::shared_ptr<void> attachment) { state_->attachment = std::move(attachment); }

AvResult<MediaInput> open_input(std::string_view locator, const InputOptions& options) {
    init_ffmpeg();
    auto state = new_state(locator, options);
    // Taken before the call: the order in which its arguments are evaluated is unspecified, and
    // the state is moved into the first one.
    const char* url = state->locator.c_str();
    return finish_open(std::move(state), url, options);
}

AvResult<MediaInput> open_custom_input(std::unique_ptr<CustomByteSource> source,
                                       std::string_view name, const InputOptions& options) {
    init_ffmpeg();
    auto state = new_state(name, options);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kCustomIoBufferBytes));
    if (buffer == nullptr) std::abort();
    state->source = std::move(source);
    state->custom_io = avio_alloc_context(buffer, kCustomIoBufferBytes, 0, state->source.get(),
                                          custom_read, nullptr, custom_seek);
    if (state->custom_io == nullptr) {
        av_free(buffer);
        std::abort();
    }
    state->context->pb = state->custom_io;
    state->context->flags |= AVFMT_FLAG_CUSTOM_IO;
    return finish_open(std::move(state), "", options);
}

AvResult<void> read_packet(const MediaInput& input, AVPacket* packet) {
    AVFormatContext* context = input.format_context();
    int rejected = 0;
    for (;;) {
        av_packet_unref(packet);
        const int rc = av_read_frame(context, packet);
        if (rc >= 0) return {};
        if (rc == AVERROR(EAGAIN) && !input.is_stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (rc == AVERROR_INVALIDDATA && ++rejected < kMaxRejectedReads) {
            NUVRA_LOG_DEBUG(kLogTarget, "demux: stepping over data the demuxer rejected");
            continue;
        }
        if (rc == AVERROR_EOF) return std::unexpected(AvError{rc, "end of input"});
        if (rc == AVERROR_EXIT) return std::unexpected(AvError{rc, "reading was stopped"});
        return std::unexpected(make_av_error(rc, "reading a packet failed"));
    }
}

AvResult<void> seek_input(const MediaInput& input, MediaTime time) {
    const std::int64_t time_us = to_microseconds(time).count();  // AV_TIME_BASE units
    const int rc = avformat_seek_file(input.format_context(), -1, INT64_MIN, time_us, time_us, 0);
    if (rc < 0) return std::unexpected(make_av_error(rc, "finding where to read on from failed"));
    return {};
}

}  // namespace nuvra::ffmpeg_util

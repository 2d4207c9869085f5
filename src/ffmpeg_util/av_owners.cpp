#include "ffmpeg_util/av_owners.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/url/url.h"
#include "logging/logging.h"

namespace nuvra::ffmpeg_util {
namespace {

constexpr const char* kLibavTarget = "nuvra::ffmpeg_util::libav";

int av_level_from_env() {
    const char* value = std::getenv("NUVRA_AV_LOG");
    if (value == nullptr) return AV_LOG_ERROR;
    struct Named { std::string_view name; int level; };
    static constexpr Named levels[] = {
        {"quiet", AV_LOG_QUIET}, {"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL},
        {"error", AV_LOG_ERROR}, {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
        {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}, {"trace", AV_LOG_TRACE},
    };
    for (const auto& entry : levels) {
        if (entry.name == value) return entry.level;
    }
    return AV_LOG_ERROR;
}

// libav's messages go to the program's log; URLs in them may carry credentials or tokens.
void log_bridge(void* avcl, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    char line[1024];
    int print_prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix);
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) return;
    const std::string clean = url::redact_url_credentials(text);
    if (level <= AV_LOG_ERROR) {
        NUVRA_LOG_ERROR(kLibavTarget, "{}", clean);
    } else if (level <= AV_LOG_WARNING) {
        NUVRA_LOG_WARN(kLibavTarget, "{}", clean);
    } else if (level <= AV_LOG_INFO) {
        NUVRA_LOG_INFO(kLibavTarget, "{}", clean);
    } else if (level <= AV_LOG_DEBUG) {
        NUVRA_LOG_DEBUG(kLibavTarget, "{}", clean);
    } else {
        NUVRA_LOG_TRACE(kLibavTarget, "{}", clean);
    }
}

}  // namespace

bool AvError::is_end_of_input() const { return code == AVERROR_EOF; }
bool AvError::is_interrupted() const { return code == AVERROR_EXIT; }

Error AvError::to_error() const {
    ErrorKind kind = ErrorKind::Other;
    if (code == AVERROR(ENOENT)) kind = ErrorKind::NotFound;
    else if (code == AVERROR(EACCES) || code == AVERROR(EPERM)) kind = ErrorKind::PermissionDenied;
    else if (code == AVERROR_INVALIDDATA) kind = ErrorKind::InvalidData;
    else if (code == AVERROR_EXIT) kind = ErrorKind::Cancelled;
    else if (code == AVERROR(ETIMEDOUT)) kind = ErrorKind::TimedOut;
    else if (code == AVERROR_PROTOCOL_NOT_FOUND || code == AVERROR_DECODER_NOT_FOUND ||
             code == AVERROR_DEMUXER_NOT_FOUND || code == AVERROR_PATCHWELCOME) {
        kind = ErrorKind::Unsupported;
    }
    return Error(kind, message);
}

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) return "unknown FFmpeg error " + std::to_string(code);
    return text;
}

AvError make_av_error(int code, std::string_view what) {
    return AvError{code, std::string(what) + ": " + av_error_text(code), std::string(what)};
}

void init_ffmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(av_level_from_env());
        av_log_set_callback(log_bridge);
        avformat_network_init();
    });
}

void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void CodecContextDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void BufferRefDeleter::operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
void FilterGraphDeleter::operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
void SwrDeleter::operator()(SwrContext* context) const { swr_free(&context); }
void SwsDeleter::operator()(SwsContext* context) const { sws_freeContext(context); }
void DictionaryDeleter::operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
void ParserDeleter::operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }

AvFramePtr make_frame() {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) std::abort();
    return AvFramePtr(frame);
}

AvPacketPtr make_packet() {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) std::abort();
    return AvPacketPtr(packet);
}

MediaTime to_media_time(std::int64_t ts, int tb_num, int tb_den) {
    if (ts == AV_NOPTS_VALUE || tb_den == 0) return kNoMediaTime;
    return MediaTime(av_rescale_q_rnd(ts, AVRational{tb_num, tb_den}, AVRational{1, kMediaTicksPerSecond},
                                      static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
}

std::int64_t from_media_time(MediaTime time, int tb_num, int tb_den) {
    if (time == kNoMediaTime || tb_num == 0) return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(time.count(), AVRational{1, kMediaTicksPerSecond}, AVRational{tb_num, tb_den},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

}  // namespace nuvra::ffmpeg_util

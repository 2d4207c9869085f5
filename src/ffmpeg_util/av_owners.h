// RAII owners for FFmpeg objects, the FFmpeg error type and the process-wide FFmpeg set-up.
// Only forward declarations of FFmpeg's structs appear here, so that including this header does
// not pull FFmpeg's headers into every user. Owners are move-only and may be used on any thread
// that owns them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "core/media_time.h"
#include "core/result.h"

extern "C" {
struct AVBufferRef;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVDictionary;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;
}

namespace nuvra::ffmpeg_util {

// An FFmpeg failure: the AVERROR code and its display text ("what failed: FFmpeg's reason").
struct AvError {
    int code = 0;
    std::string message;  // the whole display text
    std::string context;  // the label of the step that failed, when make_av_error named one

    bool is_end_of_input() const;   // AVERROR_EOF
    bool is_interrupted() const;    // AVERROR_EXIT: the interrupt callback stopped the call
    Error to_error() const;         // for callers that report a nuvra::Error
};

template <class T>
using AvResult = std::expected<T, AvError>;

// FFmpeg's text for an AVERROR code ("Invalid data found when processing input").
std::string av_error_text(int code);

// `what` + ": " + FFmpeg's text, as an AvError.
AvError make_av_error(int code, std::string_view what);

// Process-wide, once-only FFmpeg set-up: the libav log level from NUVRA_AV_LOG (quiet, panic,
// fatal, error, warning, info, verbose, debug, trace; anything else means error) and the bridge
// that sends libav's messages to the program's log under "nuvra::ffmpeg_util::libav".
// Safe to call from any thread, any number of times; every opener calls it.
void init_ffmpeg();

struct FrameDeleter { void operator()(AVFrame* frame) const; };
struct PacketDeleter { void operator()(AVPacket* packet) const; };
struct CodecContextDeleter { void operator()(AVCodecContext* context) const; };
struct BufferRefDeleter { void operator()(AVBufferRef* buffer) const; };
struct FilterGraphDeleter { void operator()(AVFilterGraph* graph) const; };
struct SwrDeleter { void operator()(SwrContext* context) const; };
struct SwsDeleter { void operator()(SwsContext* context) const; };
struct DictionaryDeleter { void operator()(AVDictionary* dictionary) const; };
struct ParserDeleter { void operator()(AVCodecParserContext* parser) const; };

using AvFramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserDeleter>;

// Allocate an empty frame or packet; never null (allocation failure ends the process, as any
// other out-of-memory in the program does).
AvFramePtr make_frame();
AvPacketPtr make_packet();

// Time conversions between a time base of FFmpeg's and the program's MediaTime, to the nearest
// tick. The "no value" markers convert to each other: FFmpeg's AV_NOPTS_VALUE and kNoMediaTime.
MediaTime to_media_time(std::int64_t ts, int tb_num, int tb_den);
std::int64_t from_media_time(MediaTime time, int tb_num, int tb_den);

}  // namespace nuvra::ffmpeg_util

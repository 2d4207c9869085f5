// FFmpeg's subtitle decoder for one stream with the stream's parsed ASS header: packets in,
// cue events out. Shared by the stream reader and the bridge reader of this area.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <optional>
#include <string>

#include "ffmpeg_util/av_owners.h"
#include "subtitle/decoder/decoder.h"

namespace nuvra::subtitle::decoder::internal {

class PacketDecoder {
public:
    // A decoder for `codec` with the stream's parameters (when given), the text encoding of a text
    // file, the canvas the stream declares and the media's video size to fall back on.
    static Result<PacketDecoder> open(const AVCodec* codec, const AVCodecParameters* parameters,
                                      const std::optional<std::string>& charset, Canvas declared,
                                      std::optional<Canvas> fallback);

    // The packet decoded at time `t` for `d` (100 ns ticks): an event, or nothing to hand out.
    std::optional<feed::SubtitleEvent> decode(AVPacket* packet, MediaTime t, MediaTime d);
    void flush();

private:
    std::unique_ptr<AVCodecContext, ffmpeg_util::CodecContextDeleter> codec_;
    ass::SubtitleDecoderContext context_;
    Canvas canvas_;
    std::optional<Canvas> fallback_;
};

}  // namespace nuvra::subtitle::decoder::internal

#include "ffmpeg_util/bitstream_parser.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "logging/logging.h"

namespace nuvra::ffmpeg_util {
namespace {

AvPacketPtr packet_copy(const std::uint8_t* data, int size) {
    AvPacketPtr packet = make_packet();
    if (av_new_packet(packet.get(), size) < 0) std::abort();
    std::memcpy(packet->data, data, static_cast<std::size_t>(size));
    return packet;
}

}  // namespace

std::vector<AvPacketPtr> parse_bitstream_packets(AVCodecParserContext* parser, AVCodecContext* codec,
                                                 std::span<const std::uint8_t> bytes, std::int64_t pts,
                                                 std::int64_t dts) {
    std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
    padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::vector<AvPacketPtr> packets;
    const std::uint8_t* cursor = padded.data();
    int left = static_cast<int>(bytes.size());
    while (left > 0) {
        std::uint8_t* out = nullptr;
        int out_size = 0;
        const int used = av_parser_parse2(parser, codec, &out, &out_size, cursor, left, pts, dts, 0);
        if (used < 0) {
            NUVRA_LOG_WARN("nuvra::ffmpeg_util", "bitstream parser: parse error ({})", av_error_text(used));
            break;
        }
        cursor += used;
        left -= used;
        if (out_size > 0) packets.push_back(packet_copy(out, out_size));
        if (used == 0 && out_size == 0) break;  // no progress: nothing more to take
    }
    return packets;
}

std::optional<AvPacketPtr> flush_bitstream_parser(AVCodecParserContext* parser, AVCodecContext* codec) {
    std::uint8_t* out = nullptr;
    int out_size = 0;
    av_parser_parse2(parser, codec, &out, &out_size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (out_size <= 0) return std::nullopt;
    return packet_copy(out, out_size);
}

}  // namespace nuvra::ffmpeg_util

// Splitting raw codec bitstreams into packets with FFmpeg's parsers (for readers whose container
// hands over unframed video, such as DICOM frames). One thread per parser.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ffmpeg_util/av_owners.h"

namespace nuvra::ffmpeg_util {

// Copies `bytes` into a padded buffer and runs the parser over all of it; returns one fresh
// packet per non-empty parser output. A parse error ends the splitting with the packets found so
// far ("bitstream parser: parse error ..." is logged). Pass AV_NOPTS_VALUE for unknown
// pts and dts.
std::vector<AvPacketPtr> parse_bitstream_packets(AVCodecParserContext* parser, AVCodecContext* codec,
                                                 std::span<const std::uint8_t> bytes, std::int64_t pts,
                                                 std::int64_t dts);

// Drains the parser: the last packet it still held, if any.
std::optional<AvPacketPtr> flush_bitstream_parser(AVCodecParserContext* parser, AVCodecContext* codec);

}  // namespace nuvra::ffmpeg_util

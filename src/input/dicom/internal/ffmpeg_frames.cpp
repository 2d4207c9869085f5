#include "input/dicom/internal/ffmpeg_frames.h"

#include <algorithm>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fmt/core.h>

#include "ffmpeg_util/av_owners.h"
#include "ffmpeg_util/bitstream_parser.h"
#include "logging/logging.h"

namespace nuvra::dicom {
namespace {

constexpr const char* kLogTarget = "nuvra::input::dicom";

using ffmpeg_util::AvFramePtr;
using ffmpeg_util::AvPacketPtr;
using ffmpeg_util::CodecContextPtr;

PixelDecodeError ffmpeg_error(std::string_view step, int code) {
    return {PixelDecodeError::Kind::Ffmpeg, fmt::format("ffmpeg {}: {}", step, ffmpeg_util::av_error_text(code))};
}

PixelDecodeError no_frame(TransferSyntax syntax) {
    return {PixelDecodeError::Kind::NoFrameProduced,
            fmt::format("ffmpeg produced no frame for {}", transfer_syntax_label(syntax))};
}

AVCodecID codec_of(TransferSyntax syntax) {
    switch (syntax) {
        case TransferSyntax::JpegBaseline:
        case TransferSyntax::JpegExtended: return AV_CODEC_ID_MJPEG;
        case TransferSyntax::JpegLsLossless:
        case TransferSyntax::JpegLsNearLossless: return AV_CODEC_ID_JPEGLS;
        case TransferSyntax::Jpeg2000Lossless:
        case TransferSyntax::Jpeg2000: return AV_CODEC_ID_JPEG2000;
        case TransferSyntax::Mpeg2: return AV_CODEC_ID_MPEG2VIDEO;
        case TransferSyntax::Mpeg4H264: return AV_CODEC_ID_H264;
        case TransferSyntax::Hevc: return AV_CODEC_ID_HEVC;
        default: return AV_CODEC_ID_NONE;
    }
}

std::expected<CodecContextPtr, PixelDecodeError> open_decoder(TransferSyntax syntax) {
    ffmpeg_util::init_ffmpeg();
    const AVCodec* codec = avcodec_find_decoder(codec_of(syntax));
    if (!codec)
        return std::unexpected(PixelDecodeError{PixelDecodeError::Kind::NoDecoder,
                                                fmt::format("no decoder for {}", transfer_syntax_label(syntax))});
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return std::unexpected(ffmpeg_error("open decoder", AVERROR(ENOMEM)));
    if (int rc = avcodec_open2(context.get(), codec, nullptr); rc < 0)
        return std::unexpected(ffmpeg_error("open decoder", rc));
    return context;
}

// A picture out of the decoder, scaled to the data set's size in a grey or RGB layout; none when
// the decoder has nothing ready.
std::expected<std::optional<std::vector<std::uint16_t>>, PixelDecodeError> receive_dicom_frame(
    AVCodecContext* context, const FrameFacts& facts) {
    AvFramePtr picture(av_frame_alloc());
    if (!picture) return std::unexpected(ffmpeg_error("receive_frame", AVERROR(ENOMEM)));
    const int rc = avcodec_receive_frame(context, picture.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::optional<std::vector<std::uint16_t>>{};
    if (rc < 0) return std::unexpected(ffmpeg_error("receive_frame", rc));

    const bool grey = facts.samples_per_pixel == 1 || facts.photometric == Photometric::Monochrome1 ||
                      facts.photometric == Photometric::Monochrome2 || facts.photometric == Photometric::PaletteColor;
    const bool wide = facts.bits_allocated > 8;
    const AVPixelFormat out_format = grey ? (wide ? AV_PIX_FMT_GRAY16LE : AV_PIX_FMT_GRAY8)
                                          : (wide ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_RGB24);
    const int values = grey ? 1 : 3;
    const int value_bytes = wide ? 2 : 1;
    const auto source_format = static_cast<AVPixelFormat>(picture->format);
    std::unique_ptr<SwsContext, ffmpeg_util::SwsDeleter> scaler(
        sws_getContext(picture->width, picture->height, source_format, int(facts.columns), int(facts.rows), out_format,
                       SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return std::unexpected(ffmpeg_error("scaler", AVERROR_INVALIDDATA));
    AvFramePtr scaled(av_frame_alloc());
    if (!scaled) return std::unexpected(ffmpeg_error("scale", AVERROR(ENOMEM)));
    scaled->format = out_format;
    scaled->width = int(facts.columns);
    scaled->height = int(facts.rows);
    if (int err = av_frame_get_buffer(scaled.get(), 0); err < 0) return std::unexpected(ffmpeg_error("scale", err));
    if (int err = sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height, scaled->data,
                            scaled->linesize);
        err < 0)
        return std::unexpected(ffmpeg_error("scale", err));

    std::vector<std::uint16_t> out(std::uint64_t(facts.columns) * facts.rows * values);
    const std::uint8_t* plane = scaled->data[0];
    const std::uint64_t pixel_bytes = std::uint64_t(values) * value_bytes;
    for (std::uint32_t y = 0; y < facts.rows; ++y) {
        const std::uint8_t* row = plane + std::uint64_t(y) * scaled->linesize[0];
        for (std::uint32_t x = 0; x < facts.columns; ++x) {
            const std::uint8_t* p = row + x * pixel_bytes;
            for (int c = 0; c < values; ++c) {
                out[(std::uint64_t(y) * facts.columns + x) * values + c] =
                    wide ? std::uint16_t(p[2 * c] | (p[2 * c + 1] << 8)) : p[c];
            }
        }
    }
    // Back to the decoder's own sample range: a 12-bit picture scaled to 16 bits returns to 0..4095.
    const std::uint32_t full = wide ? 65535u : 255u;
    if (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source_format)) {
        const int depth = std::clamp(desc->comp[0].depth, 1, 16);
        const std::uint32_t k = std::min<std::uint32_t>(full, (1u << depth) - 1);
        if (k < full)
            for (auto& v : out) v = static_cast<std::uint16_t>((full / 2 + std::uint64_t(k) * v) / full);
    }
    return std::optional<std::vector<std::uint16_t>>(std::move(out));
}

// The precision of a JPEG 2000 code stream whose first component is signed, read from its SIZ
// segment; none for unsigned samples or another layout. FFmpeg hands signed samples back
// shifted up by half their range, which is taken off again so that the values stay the stored
// bit patterns.
std::optional<int> signed_jpeg2000_precision(std::span<const std::uint8_t> frame) {
    if (frame.size() < 43 || frame[0] != 0xFF || frame[1] != 0x4F || frame[2] != 0xFF || frame[3] != 0x51)
        return std::nullopt;
    const std::uint8_t ssiz = frame[42];
    if ((ssiz & 0x80) == 0) return std::nullopt;
    return (ssiz & 0x7F) + 1;
}

}  // namespace

std::expected<std::vector<std::uint16_t>, PixelDecodeError> decode_still_frame(TransferSyntax syntax,
                                                                              std::span<const std::uint8_t> frame,
                                                                              const FrameFacts& facts) {
    auto context = open_decoder(syntax);
    if (!context) return std::unexpected(std::move(context.error()));
    AvPacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), int(frame.size())) < 0)
        return std::unexpected(ffmpeg_error("send_packet", AVERROR(ENOMEM)));
    std::copy(frame.begin(), frame.end(), packet->data);
    if (int rc = avcodec_send_packet(context->get(), packet.get()); rc < 0)
        return std::unexpected(ffmpeg_error("send_packet", rc));
    auto got = receive_dicom_frame(context->get(), facts);
    if (!got) return std::unexpected(std::move(got.error()));
    if (!*got) {
        if (int rc = avcodec_send_packet(context->get(), nullptr); rc < 0)
            return std::unexpected(ffmpeg_error("send_eof", rc));
        got = receive_dicom_frame(context->get(), facts);
        if (!got) return std::unexpected(std::move(got.error()));
        if (!*got) return std::unexpected(no_frame(syntax));
    }
    std::vector<std::uint16_t> values = std::move(**got);
    const bool jpeg2000 = syntax == TransferSyntax::Jpeg2000 || syntax == TransferSyntax::Jpeg2000Lossless;
    if (jpeg2000 && values.size() == std::uint64_t(facts.columns) * facts.rows)
        if (auto precision = signed_jpeg2000_precision(frame); precision && *precision <= 16) {
            const std::uint32_t offset = 1u << (*precision - 1);
            for (auto& v : values) v = static_cast<std::uint16_t>((v - offset) & 0xFFFFu);
        }
    return values;
}

std::expected<std::vector<std::vector<std::uint16_t>>, PixelDecodeError> decode_video_frames(
    TransferSyntax syntax, std::span<const std::uint8_t> stream, const FrameFacts& facts) {
    auto context = open_decoder(syntax);
    if (!context) return std::unexpected(std::move(context.error()));
    std::unique_ptr<AVCodecParserContext, ffmpeg_util::ParserDeleter> parser(av_parser_init(codec_of(syntax)));
    CodecContextPtr parser_context(avcodec_alloc_context3(avcodec_find_decoder(codec_of(syntax))));
    if (!parser || !parser_context) return std::unexpected(no_frame(syntax));
    auto packets = ffmpeg_util::parse_bitstream_packets(parser.get(), parser_context.get(), stream, AV_NOPTS_VALUE,
                                                        AV_NOPTS_VALUE);
    if (auto last = ffmpeg_util::flush_bitstream_parser(parser.get(), parser_context.get()))
        packets.push_back(std::move(*last));
    std::vector<std::vector<std::uint16_t>> frames;
    auto drain = [&]() -> std::expected<void, PixelDecodeError> {
        while (frames.size() < kMaxFrames) {
            auto got = receive_dicom_frame(context->get(), facts);
            if (!got) return std::unexpected(std::move(got.error()));
            if (!*got) break;
            frames.push_back(std::move(**got));
        }
        return {};
    };
    for (auto& packet : packets) {
        if (frames.size() >= kMaxFrames) break;
        if (int rc = avcodec_send_packet(context->get(), packet.get()); rc < 0) {
            NUVRA_LOG_DEBUG(kLogTarget, "dicom: decoder refused an access unit ({})", ffmpeg_util::av_error_text(rc));
            continue;
        }
        if (auto ok = drain(); !ok) return std::unexpected(std::move(ok.error()));
    }
    if (int rc = avcodec_send_packet(context->get(), nullptr); rc < 0)
        return std::unexpected(ffmpeg_error("send_eof", rc));
    if (auto ok = drain(); !ok) return std::unexpected(std::move(ok.error()));
    if (frames.empty()) return std::unexpected(no_frame(syntax));
    return frames;
}

}  // namespace nuvra::dicom

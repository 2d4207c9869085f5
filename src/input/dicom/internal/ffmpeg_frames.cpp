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

struct OutputLayout {
    AVPixelFormat format;
    int values;       // per pixel: 1 grey, 3 RGB
    int value_bytes;  // 1 or 2
};

OutputLayout output_layout(const FrameFacts& facts) {
    const bool grey = facts.samples_per_pixel == 1 || facts.photometric == Photometric::Monochrome1 ||
                      facts.photometric == Photometric::Monochrome2 || facts.photometric == Photometric::PaletteColor;
    const bool wide = facts.bits_allocated > 8;
    return {grey ? (wide ? AV_PIX_FMT_GRAY16LE : AV_PIX_FMT_GRAY8) : (wide ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_RGB24),
            grey ? 1 : 3, wide ? 2 : 1};
}

// The grey format of one plane of `format`: its samples read as a picture of their own.
AVPixelFormat plane_format(const AVPixFmtDescriptor& desc) {
    const int depth = desc.comp[0].depth;
    if (depth <= 8) return AV_PIX_FMT_GRAY8;
    const bool big = (desc.flags & AV_PIX_FMT_FLAG_BE) != 0;
    return av_get_pix_fmt(fmt::format("gray{}{}", depth, big ? "be" : "le").c_str());
}

// True for a decoder picture of three planes that the decoder took for luma and chroma while the
// JPEG stores red, green and blue.
bool holds_rgb_as_planes(const AVFrame& picture, bool samples_are_rgb) {
    if (!samples_are_rgb) return false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    return desc && desc->nb_components == 3 && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) &&
           !(desc->flags & AV_PIX_FMT_FLAG_RGB) && plane_format(*desc) != AV_PIX_FMT_NONE;
}

// One plane resized to the data set's size into `out` as value `channel` of every pixel.
std::expected<void, PixelDecodeError> scale_plane(const AVFrame& picture, int plane, const FrameFacts& facts,
                                                  const OutputLayout& layout, std::vector<std::uint16_t>& out) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    const int shift_w = plane == 0 ? 0 : desc->log2_chroma_w;
    const int shift_h = plane == 0 ? 0 : desc->log2_chroma_h;
    const int width = -((-picture.width) >> shift_w);
    const int height = -((-picture.height) >> shift_h);
    const AVPixelFormat grey_out = layout.value_bytes == 2 ? AV_PIX_FMT_GRAY16LE : AV_PIX_FMT_GRAY8;
    std::unique_ptr<SwsContext, ffmpeg_util::SwsDeleter> scaler(sws_getContext(
        width, height, plane_format(*desc), int(facts.columns), int(facts.rows), grey_out, SWS_BILINEAR, nullptr,
        nullptr, nullptr));
    if (!scaler) return std::unexpected(ffmpeg_error("scaler", AVERROR_INVALIDDATA));
    AvFramePtr scaled(av_frame_alloc());
    if (!scaled) return std::unexpected(ffmpeg_error("scale", AVERROR(ENOMEM)));
    scaled->format = grey_out;
    scaled->width = int(facts.columns);
    scaled->height = int(facts.rows);
    if (int err = av_frame_get_buffer(scaled.get(), 0); err < 0) return std::unexpected(ffmpeg_error("scale", err));
    const std::uint8_t* source[4] = {picture.data[plane], nullptr, nullptr, nullptr};
    const int source_stride[4] = {picture.linesize[plane], 0, 0, 0};
    if (int err = sws_scale(scaler.get(), source, source_stride, 0, height, scaled->data, scaled->linesize); err < 0)
        return std::unexpected(ffmpeg_error("scale", err));
    for (std::uint32_t y = 0; y < facts.rows; ++y) {
        const std::uint8_t* row = scaled->data[0] + std::uint64_t(y) * scaled->linesize[0];
        for (std::uint32_t x = 0; x < facts.columns; ++x) {
            const std::uint8_t* p = row + std::uint64_t(x) * layout.value_bytes;
            out[(std::uint64_t(y) * facts.columns + x) * 3 + plane] =
                layout.value_bytes == 2 ? std::uint16_t(p[0] | (p[1] << 8)) : p[0];
        }
    }
    return {};
}

// The picture converted by libswscale to the data set's size and layout.
std::expected<std::vector<std::uint16_t>, PixelDecodeError> scale_picture(const AVFrame& picture,
                                                                          const FrameFacts& facts,
                                                                          const OutputLayout& layout) {
    const auto source_format = static_cast<AVPixelFormat>(picture.format);
    std::unique_ptr<SwsContext, ffmpeg_util::SwsDeleter> scaler(
        sws_getContext(picture.width, picture.height, source_format, int(facts.columns), int(facts.rows),
                       layout.format, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return std::unexpected(ffmpeg_error("scaler", AVERROR_INVALIDDATA));
    AvFramePtr scaled(av_frame_alloc());
    if (!scaled) return std::unexpected(ffmpeg_error("scale", AVERROR(ENOMEM)));
    scaled->format = layout.format;
    scaled->width = int(facts.columns);
    scaled->height = int(facts.rows);
    if (int err = av_frame_get_buffer(scaled.get(), 0); err < 0) return std::unexpected(ffmpeg_error("scale", err));
    if (int err = sws_scale(scaler.get(), picture.data, picture.linesize, 0, picture.height, scaled->data,
                            scaled->linesize);
        err < 0)
        return std::unexpected(ffmpeg_error("scale", err));

    std::vector<std::uint16_t> out(std::uint64_t(facts.columns) * facts.rows * layout.values);
    const std::uint64_t pixel_bytes = std::uint64_t(layout.values) * layout.value_bytes;
    const bool wide = layout.value_bytes == 2;
    for (std::uint32_t y = 0; y < facts.rows; ++y) {
        const std::uint8_t* row = scaled->data[0] + std::uint64_t(y) * scaled->linesize[0];
        for (std::uint32_t x = 0; x < facts.columns; ++x) {
            const std::uint8_t* p = row + x * pixel_bytes;
            for (int c = 0; c < layout.values; ++c)
                out[(std::uint64_t(y) * facts.columns + x) * layout.values + c] =
                    wide ? std::uint16_t(p[2 * c] | (p[2 * c + 1] << 8)) : p[c];
        }
    }
    return out;
}

// Back to the code stream's own sample range. A picture of a narrower format than the layout
// (12 bits in GRAY12) was scaled up by libswscale and is scaled back. Decoders that hand a
// precision below their format's depth (a 12-bit JPEG or a 13-bit JPEG 2000 in GRAY16) have
// shifted the samples up to the top bits: they are shifted down again, so that the values equal
// those of the uncompressed encoding.
void restore_sample_range(std::vector<std::uint16_t>& values, AVPixelFormat source_format, int precision,
                          const OutputLayout& layout) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source_format);
    if (!desc) return;
    const std::uint32_t full = layout.value_bytes == 2 ? 65535u : 255u;
    const int depth = std::clamp(desc->comp[0].depth, 1, 16);
    const std::uint32_t k = std::min<std::uint32_t>(full, (1u << depth) - 1);
    if (k < full)
        for (auto& v : values) v = static_cast<std::uint16_t>((full / 2 + std::uint64_t(k) * v) / full);
    const int layout_depth = std::min(depth, layout.value_bytes * 8);
    if (precision >= 1 && precision < layout_depth)
        for (auto& v : values) v = static_cast<std::uint16_t>(v >> (layout_depth - precision));
}

// A picture out of the decoder, scaled to the data set's size in a grey or RGB layout; none when
// the decoder has nothing ready.
std::expected<std::optional<std::vector<std::uint16_t>>, PixelDecodeError> receive_dicom_frame(
    AVCodecContext* context, const FrameFacts& facts, bool samples_are_rgb = false) {
    AvFramePtr picture(av_frame_alloc());
    if (!picture) return std::unexpected(ffmpeg_error("receive_frame", AVERROR(ENOMEM)));
    const int rc = avcodec_receive_frame(context, picture.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::optional<std::vector<std::uint16_t>>{};
    if (rc < 0) return std::unexpected(ffmpeg_error("receive_frame", rc));

    const OutputLayout layout = output_layout(facts);
    std::vector<std::uint16_t> out;
    if (layout.values == 3 && holds_rgb_as_planes(*picture, samples_are_rgb)) {
        out.resize(std::uint64_t(facts.columns) * facts.rows * 3);
        for (int plane = 0; plane < 3; ++plane)
            if (auto ok = scale_plane(*picture, plane, facts, layout, out); !ok) return std::unexpected(ok.error());
    } else {
        auto scaled = scale_picture(*picture, facts, layout);
        if (!scaled) return std::unexpected(scaled.error());
        out = std::move(*scaled);
    }
    restore_sample_range(out, static_cast<AVPixelFormat>(picture->format), context->bits_per_raw_sample, layout);
    return std::optional<std::vector<std::uint16_t>>(std::move(out));
}

// Whether a JPEG's three components are red, green and blue rather than luma and chroma: the
// JPEG's own Adobe marker decides when it has one (transform 0: no colour transform), else the
// data set's photometric interpretation.
bool jpeg_holds_rgb(std::span<const std::uint8_t> frame, Photometric photometric) {
    std::size_t at = 2;
    if (frame.size() < 4 || frame[0] != 0xFF || frame[1] != 0xD8) return photometric == Photometric::Rgb;
    while (at + 4 <= frame.size() && frame[at] == 0xFF) {
        const std::uint8_t marker = frame[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // the scan: no marker before it said otherwise
        const std::size_t length = (std::size_t(frame[at + 2]) << 8) | frame[at + 3];
        if (length < 2 || at + 2 + length > frame.size()) break;
        const auto payload = frame.subspan(at + 4, length - 2);
        if (marker == 0xEE && payload.size() >= 12 && std::equal(payload.begin(), payload.begin() + 5, "Adobe"))
            return payload[11] == 0;
        at += 2 + length;
    }
    return photometric == Photometric::Rgb;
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
    const bool samples_are_rgb = codec_of(syntax) == AV_CODEC_ID_MJPEG && jpeg_holds_rgb(frame, facts.photometric);
    auto got = receive_dicom_frame(context->get(), facts, samples_are_rgb);
    if (!got) return std::unexpected(std::move(got.error()));
    if (!*got) {
        if (int rc = avcodec_send_packet(context->get(), nullptr); rc < 0)
            return std::unexpected(ffmpeg_error("send_eof", rc));
        got = receive_dicom_frame(context->get(), facts, samples_are_rgb);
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

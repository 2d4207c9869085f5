#include "audio/passthrough/passthrough.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <limits>

namespace nuvra::audio::passthrough {
namespace {

constexpr int kAvioBufferBytes = 65'536;

int pause_repetition(BitstreamFormat format) {
    return format == BitstreamFormat::Eac3 || format == BitstreamFormat::TrueHd ? 4 : 3;
}

}  // namespace

std::optional<BitstreamFormat> passthrough_format(int codec_id, int profile) {
    switch (codec_id) {
        case AV_CODEC_ID_AC3: return BitstreamFormat::Ac3;
        case AV_CODEC_ID_EAC3: return BitstreamFormat::Eac3;
        case AV_CODEC_ID_TRUEHD: return BitstreamFormat::TrueHd;
        case AV_CODEC_ID_DTS:
            if (profile == 70) return std::nullopt;  // DTS Express has no IEC 61937 carriage
            if (profile == 50) return BitstreamFormat::DtsHdHra;
            if (profile >= 60 && profile <= 62) return BitstreamFormat::DtsHdMa;
            return BitstreamFormat::DtsCore;
        default: return std::nullopt;
    }
}

std::optional<PassthroughDescriptor> describe_carrier(BitstreamFormat format, int content_rate_hz, int content_channels) {
    if (content_rate_hz <= 0) return std::nullopt;
    PassthroughDescriptor d;
    d.format = format;
    d.content_rate_hz = static_cast<std::uint32_t>(content_rate_hz);
    d.content_channels = content_channels > 0 ? static_cast<std::uint32_t>(content_channels) : 0;
    switch (format) {
        case BitstreamFormat::Ac3:
        case BitstreamFormat::DtsCore: d.carrier_rate_hz = d.content_rate_hz; break;
        case BitstreamFormat::Eac3:
            d.carrier_rate_hz = static_cast<std::uint32_t>(std::min<std::uint64_t>(4ull * d.content_rate_hz, UINT32_MAX));
            break;
        case BitstreamFormat::DtsHdHra: d.carrier_rate_hz = 192'000; break;
        case BitstreamFormat::DtsHdMa:
            d.carrier_rate_hz = 192'000;
            d.carrier_channels = 8;
            break;
        case BitstreamFormat::TrueHd:
            d.carrier_rate_hz = d.content_rate_hz % 44'100 == 0 ? 176'400 : 192'000;
            d.carrier_channels = 8;
            break;
    }
    return d;
}

std::optional<PassthroughDescriptor> qualify_stream(const AVCodecParameters& parameters) {
    const auto format = passthrough_format(parameters.codec_id, parameters.profile);
    if (!format) return std::nullopt;
    return describe_carrier(*format, parameters.sample_rate, parameters.ch_layout.nb_channels);
}

std::vector<std::uint8_t> pause_pattern(BitstreamFormat format, std::uint16_t carrier_channels) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(pause_repetition(format)) * carrier_channels * 2, 0);
    constexpr std::uint16_t words[] = {0xF872, 0x4E1F, 0x0003, 0x0020};
    for (std::size_t i = 0; i < 4 && 2 * i + 1 < block.size(); ++i) {
        block[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
        block[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return block;
}

output::OutputResult<output::OutputBundle<std::uint8_t>> open_passthrough_output(
    std::uint64_t current_track, std::uint64_t lead_in_frames, const PassthroughDescriptor& descriptor) {
    const std::uint64_t ring_bytes =
        std::min<std::uint64_t>(std::uint64_t{descriptor.carrier_rate_hz} * descriptor.bytes_per_frame(), UINT32_MAX);
    auto [producer, consumer] = make_spsc_ring<std::uint8_t>(ring_bytes);
    const std::uint64_t lead = lead_in_frames * descriptor.carrier_rate_hz / kOutputRateHz;
    auto shared = std::make_shared<output::AudioShared>(current_track, lead, descriptor.carrier_rate_hz);
    output::PassthroughSource source{pause_pattern(descriptor.format, descriptor.carrier_channels), descriptor,
                                     output::ByteReader(shared, std::move(consumer), descriptor.bytes_per_frame())};
    auto out = output::AudioOutput::spawn(std::move(source), shared);
    if (!out) return std::unexpected(out.error());
    return output::OutputBundle<std::uint8_t>{std::move(shared), std::move(producer), std::move(*out),
                                              std::make_shared<std::atomic<bool>>(false)};
}

struct SpdifFramer::State {
    std::vector<std::uint8_t> sink;    // what the muxer wrote for the current packet
    AVFormatContext* context = nullptr;
    AVIOContext* io = nullptr;

    ~State() {
        if (context != nullptr) {
            if (context->pb != nullptr) av_write_trailer(context);
            avformat_free_context(context);
        }
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int on_write(void* opaque, std::uint8_t* data, int size) {
        auto* state = static_cast<State*>(opaque);
        if (data != nullptr && size > 0) state->sink.insert(state->sink.end(), data, data + size);
        return size;
    }
};

SpdifFramer::SpdifFramer(std::unique_ptr<State> state) : state_(std::move(state)) {}
SpdifFramer::SpdifFramer(SpdifFramer&&) noexcept = default;
SpdifFramer& SpdifFramer::operator=(SpdifFramer&&) noexcept = default;
SpdifFramer::~SpdifFramer() = default;

ffmpeg_util::AvResult<SpdifFramer> SpdifFramer::create(const AVStream& stream, int fallback_rate_hz, BitstreamFormat format) {
    ffmpeg_util::init_ffmpeg();
    auto state = std::make_unique<State>();
    state->sink.reserve(kAvioBufferBytes);
    int rc = avformat_alloc_output_context2(&state->context, nullptr, "spdif", nullptr);
    if (rc < 0 || state->context == nullptr)
        return std::unexpected(ffmpeg_util::make_av_error(rc < 0 ? rc : AVERROR(ENOMEM), "avformat_alloc_output_context2 spdif"));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferBytes));
    if (buffer == nullptr) return std::unexpected(ffmpeg_util::make_av_error(AVERROR(ENOMEM), "av_malloc avio buffer"));
    state->io = avio_alloc_context(buffer, kAvioBufferBytes, 1, state.get(), nullptr, &State::on_write, nullptr);
    if (state->io == nullptr) {
        av_free(buffer);
        return std::unexpected(ffmpeg_util::make_av_error(AVERROR(ENOMEM), "avio_alloc_context"));
    }
    state->context->pb = state->io;
    state->context->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* out = avformat_new_stream(state->context, nullptr);
    if (out == nullptr) return std::unexpected(ffmpeg_util::make_av_error(AVERROR(ENOMEM), "avformat_new_stream"));
    rc = avcodec_parameters_copy(out->codecpar, stream.codecpar);
    if (rc < 0) return std::unexpected(ffmpeg_util::make_av_error(rc, "avcodec_parameters_copy"));
    if (out->codecpar->sample_rate < 1) out->codecpar->sample_rate = std::max(fallback_rate_hz, 0);
    out->time_base = stream.time_base;
    AVDictionary* options = nullptr;
    if (format == BitstreamFormat::DtsHdHra) av_dict_set_int(&options, "dtshd_rate", 192000, 0);
    if (format == BitstreamFormat::DtsHdMa) av_dict_set_int(&options, "dtshd_rate", 768000, 0);
    rc = avformat_write_header(state->context, &options);
    av_dict_free(&options);
    if (rc < 0) {
        state->context->pb = nullptr;  // no trailer for a muxer whose header failed
        return std::unexpected(ffmpeg_util::make_av_error(rc, "avformat_write_header spdif"));
    }
    return SpdifFramer(std::move(state));
}

ffmpeg_util::AvResult<std::span<const std::uint8_t>> SpdifFramer::write(const AVPacket& packet) {
    state_->sink.clear();
    AVPacket* copy = av_packet_clone(&packet);
    if (copy == nullptr) return std::unexpected(ffmpeg_util::make_av_error(AVERROR(ENOMEM), "av_write_frame spdif"));
    copy->stream_index = 0;
    const int rc = av_write_frame(state_->context, copy);
    av_packet_free(&copy);
    if (rc < 0) return std::unexpected(ffmpeg_util::make_av_error(rc, "av_write_frame spdif"));
    avio_flush(state_->context->pb);
    return std::span<const std::uint8_t>(state_->sink);
}

}  // namespace nuvra::audio::passthrough

// A reader over the subtitle bridge: the disc demultiplexer's packets of the selected PID decoded
// as they arrive.
#include "ffmpeg_util/av_owners.h"
#include "subtitle/decoder/internal/packet_decoder.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstring>

namespace nuvra::subtitle::decoder {
namespace {

class BridgeSource final : public SeekableCueSource {
public:
    BridgeSource(std::shared_ptr<bridge::SubtitleBridge> bridge, bridge::SelectionCell selection,
                 internal::PacketDecoder decoder)
        : bridge_(std::move(bridge)), selection_(std::move(selection)), decoder_(std::move(decoder)) {}

    feed::SubtitleEvent read_next_cue() override {
        ffmpeg_util::AvPacketPtr packet = ffmpeg_util::make_packet();
        for (;;) {
            if (cancel_ && cancel_->load()) return Error(ErrorKind::Cancelled, "subtitle decoding stopped");
            bridge::TakeResult taken = bridge_->take();
            if (std::holds_alternative<bridge::BridgeEnd>(taken)) return feed::EndOfInputEvent{};
            if (std::holds_alternative<bridge::BridgeStopped>(taken))
                return Error(ErrorKind::Cancelled, "subtitle decoding stopped");
            if (std::holds_alternative<bridge::BridgePending>(taken)) return feed::PendingEvent{};
            auto& [bp, generation] = std::get<bridge::TakenPacket>(taken);
            last_generation_ = generation;
            if (bp.pid != selection_->load() || !bp.payload) continue;
            av_packet_unref(packet.get());
            if (av_new_packet(packet.get(), static_cast<int>(bp.payload->size())) < 0)
                return Error(ErrorKind::Other, "decode subtitle: out of memory");
            if (!bp.payload->empty()) std::memcpy(packet->data, bp.payload->data(), bp.payload->size());
            if (auto event = decoder_.decode(packet.get(), MediaTime{bp.pts.value_or(0)}, MediaTime{bp.duration}))
                return std::move(*event);
        }
    }
    void set_cancel_flag(std::shared_ptr<const std::atomic<bool>> flag) override { cancel_ = std::move(flag); }
    Result<void> seek(MediaTime) override {
        last_generation_ = bridge_->status().generation;  // the producer clears the bridge when it seeks
        decoder_.flush();
        return {};
    }

private:
    std::shared_ptr<bridge::SubtitleBridge> bridge_;
    bridge::SelectionCell selection_;
    internal::PacketDecoder decoder_;
    std::uint64_t last_generation_ = 0;
    std::shared_ptr<const std::atomic<bool>> cancel_;
};

}  // namespace

Result<std::unique_ptr<SeekableCueSource>> open_bridge_track(std::shared_ptr<bridge::SubtitleBridge> bridge,
                                                             bridge::SelectionCell selection, std::string_view codec,
                                                             std::uint16_t pid) {
    if (codec != "hdmv_pgs_subtitle" && codec != "hdmv_text_subtitle")
        return fail(ErrorKind::NotFound, "unknown subtitle track");
    ffmpeg_util::init_ffmpeg();
    selection->store(pid);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(std::string(codec).c_str());
    const AVCodec* decoder = descriptor ? avcodec_find_decoder(descriptor->id) : nullptr;
    auto opened = internal::PacketDecoder::open(decoder, nullptr, std::nullopt, {}, std::nullopt);
    if (!opened) return std::unexpected(opened.error());
    return std::make_unique<BridgeSource>(std::move(bridge), std::move(selection), std::move(*opened));
}

}  // namespace nuvra::subtitle::decoder

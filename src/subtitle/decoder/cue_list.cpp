// A reader over cues read whole.
#include <limits>

#include "subtitle/decoder/decoder.h"

namespace nuvra::subtitle::decoder {
namespace {

MediaTime shifted(MediaTime t, MediaTime offset) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(t.count(), offset.count(), &out))
        out = offset.count() > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return MediaTime{out};
}

class CueListSource final : public SeekableCueSource {
public:
    CueListSource(std::shared_ptr<const std::vector<Cue>> cues, MediaTime offset)
        : cues_(cues ? std::move(cues) : std::make_shared<const std::vector<Cue>>()), offset_(offset) {}

    feed::SubtitleEvent read_next_cue() override {
        if (cancel_ && cancel_->load()) return Error(ErrorKind::Cancelled, "subtitle decoding stopped");
        if (cursor_ >= cues_->size()) return feed::EndOfInputEvent{};
        Cue cue = clone_cue((*cues_)[cursor_++]);
        cue.start = shifted(cue.start, offset_);
        cue.end = shifted(cue.end, offset_);
        return feed::CueEvent{.cue = std::move(cue)};
    }
    void set_cancel_flag(std::shared_ptr<const std::atomic<bool>> flag) override { cancel_ = std::move(flag); }
    Result<void> seek(MediaTime time) override {
        const MediaTime t = std::max(time - offset_, MediaTime{});
        cursor_ = 0;
        while (cursor_ < cues_->size() && (*cues_)[cursor_].end <= t) ++cursor_;
        return {};
    }

private:
    std::shared_ptr<const std::vector<Cue>> cues_;
    MediaTime offset_{};
    std::size_t cursor_ = 0;
    std::shared_ptr<const std::atomic<bool>> cancel_;
};

}  // namespace

std::unique_ptr<SeekableCueSource> open_cue_list(std::shared_ptr<const std::vector<Cue>> cues, MediaTime time_offset) {
    return std::make_unique<CueListSource>(std::move(cues), time_offset);
}

}  // namespace nuvra::subtitle::decoder

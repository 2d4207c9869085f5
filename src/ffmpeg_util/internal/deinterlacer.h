// Deinterlacing of decoded pictures through an FFmpeg filter graph (bwdif, one output picture per
// input frame, only pictures flagged interlaced are touched). Built on the first interlaced
// picture and rebuilt when the picture format changes.
#pragma once

#include <optional>

#include "ffmpeg_util/av_owners.h"

extern "C" {
struct AVFilterContext;
}

namespace nuvra::ffmpeg_util::internal {

class Deinterlacer {
public:
    // Time base of the pictures' timestamps.
    Deinterlacer(int time_base_num, int time_base_den);
    Deinterlacer(Deinterlacer&&) noexcept = default;
    Deinterlacer& operator=(Deinterlacer&&) noexcept = default;
    ~Deinterlacer();

    // True when the filter cannot take this format (the picture is then used as it is).
    bool is_unsupported(const AVFrame& frame);
    // Feeds a picture (null: end of stream, which releases the held picture).
    AvResult<void> push(AVFrame* frame);
    // The next filtered picture into `out`; false when none is ready.
    AvResult<bool> pull(AVFrame* out);
    // Drops held pictures (after a seek).
    void reset();
    bool is_active() const { return graph_ != nullptr; }

private:
    AvResult<void> build(const AVFrame& frame);

    int tb_num_;
    int tb_den_;
    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;  // owned by graph_
    AVFilterContext* sink_ = nullptr;    // owned by graph_
    int format_ = -1;
    int width_ = 0;
    int height_ = 0;
    int refused_format_ = -1;  // last format the filter could not take
};

}  // namespace nuvra::ffmpeg_util::internal

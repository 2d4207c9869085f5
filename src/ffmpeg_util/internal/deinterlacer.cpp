#include "ffmpeg_util/internal/deinterlacer.h"

#include <fmt/core.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "logging/logging.h"

namespace nuvra::ffmpeg_util::internal {
namespace {
constexpr const char* kLogTarget = "nuvra::ffmpeg_util";
}

Deinterlacer::Deinterlacer(int time_base_num, int time_base_den)
    : tb_num_(time_base_num), tb_den_(time_base_den) {}

Deinterlacer::~Deinterlacer() = default;

bool Deinterlacer::is_unsupported(const AVFrame& frame) { return frame.format == refused_format_; }

AvResult<void> Deinterlacer::build(const AVFrame& frame) {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) std::abort();
    graph_->nb_threads = 0;
    const std::string source_args = fmt::format(
        "video_size={}x{}:pix_fmt={}:time_base={}/{}:pixel_aspect={}/{}", frame.width, frame.height,
        frame.format, tb_num_, tb_den_, frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio.num : 1,
        frame.sample_aspect_ratio.den > 0 ? frame.sample_aspect_ratio.den : 1);
    int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                          source_args.c_str(), nullptr, graph_.get());
    AVFilterContext* bwdif = nullptr;
    if (rc >= 0) {
        rc = avfilter_graph_create_filter(&bwdif, avfilter_get_by_name("bwdif"), "deinterlace",
                                          "mode=send_frame:parity=auto:deint=interlaced", nullptr, graph_.get());
    }
    if (rc >= 0) {
        rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                          nullptr, graph_.get());
    }
    if (rc >= 0) rc = avfilter_link(source_, 0, bwdif, 0);
    if (rc >= 0) rc = avfilter_link(bwdif, 0, sink_, 0);
    if (rc >= 0) rc = avfilter_graph_config(graph_.get(), nullptr);
    if (rc < 0) {
        graph_.reset();
        refused_format_ = frame.format;
        NUVRA_LOG_WARN(kLogTarget, "deinterlace: cannot filter this picture format ({}), showing fields as they are",
                       av_error_text(rc));
        return std::unexpected(make_av_error(rc, "setting up deinterlacing failed"));
    }
    format_ = frame.format;
    width_ = frame.width;
    height_ = frame.height;
    return {};
}

AvResult<void> Deinterlacer::push(AVFrame* frame) {
    if (frame != nullptr &&
        (!graph_ || frame->format != format_ || frame->width != width_ || frame->height != height_)) {
        if (auto built = build(*frame); !built) return built;
    }
    if (!graph_) return {};
    const int rc = av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) return std::unexpected(make_av_error(rc, "deinterlacing failed"));
    return {};
}

AvResult<bool> Deinterlacer::pull(AVFrame* out) {
    if (!graph_) return false;
    const int rc = av_buffersink_get_frame(sink_, out);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return false;
    if (rc < 0) return std::unexpected(make_av_error(rc, "deinterlacing failed"));
    return true;
}

void Deinterlacer::reset() {
    graph_.reset();
    source_ = nullptr;
    sink_ = nullptr;
    format_ = -1;
}

}  // namespace nuvra::ffmpeg_util::internal

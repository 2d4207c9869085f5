#include "ffmpeg_util/internal/frame_convert.h"

#include <algorithm>
#include <array>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace nuvra::ffmpeg_util::internal {
namespace {

struct CopyLayout {
    PlaneLayout layout;
    std::uint8_t bit_depth;
    std::uint8_t bytes_per_sample;
};

// Formats copied as they are; anything else is converted.
std::optional<CopyLayout> copy_layout(int format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P: case AV_PIX_FMT_YUVJ444P:
            return CopyLayout{PlaneLayout::Planar, 8, 1};
        case AV_PIX_FMT_NV12:
            return CopyLayout{PlaneLayout::ChromaInterleaved, 8, 1};
        case AV_PIX_FMT_YUV420P10LE: case AV_PIX_FMT_YUV422P10LE: case AV_PIX_FMT_YUV444P10LE:
            return CopyLayout{PlaneLayout::Planar, 10, 2};
        default:
            return std::nullopt;
    }
}

// Copies `rows` rows of `row_bytes` from a strided source into a tightly packed pool buffer.
FramePlane copy_plane(const std::uint8_t* source, int source_stride, std::size_t row_bytes,
                      std::size_t rows, const std::shared_ptr<FramePool>& pool) {
    std::vector<std::uint8_t> bytes = frame_pool_get(*pool, row_bytes * rows);
    bytes.resize(row_bytes * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        std::memcpy(bytes.data() + y * row_bytes, source + static_cast<std::ptrdiff_t>(y) * source_stride, row_bytes);
    }
    return FramePlane{PooledBuffer(std::move(bytes), pool), static_cast<std::uint32_t>(row_bytes)};
}

// The plane as it stands in the frame's own buffer, shared by reference: the picture keeps the
// decoder's buffer alive instead of copying it. None when the frame does not own its bytes in a
// form that can be shared (no buffer reference, rows stored bottom up, rows outside the buffer).
std::optional<FramePlane> share_plane(const AVFrame& frame, int plane, std::size_t row_bytes, std::size_t rows,
                                      const FramePool& pool) {
    AVBufferRef* buffer = av_frame_get_plane_buffer(const_cast<AVFrame*>(&frame), plane);
    const int stride = frame.linesize[plane];
    if (buffer == nullptr || stride <= 0 || static_cast<std::size_t>(stride) < row_bytes || rows == 0) return std::nullopt;
    const std::uint8_t* data = frame.data[plane];
    const std::size_t size = static_cast<std::size_t>(stride) * (rows - 1) + row_bytes;
    if (data < buffer->data || size > buffer->size || static_cast<std::size_t>(data - buffer->data) > buffer->size - size)
        return std::nullopt;  // the plane's rows run past its buffer: only a copy reads them safely
    AVBufferRef* reference = av_buffer_ref(buffer);
    if (reference == nullptr) return std::nullopt;
    std::shared_ptr<const void> owner(reference, [](const void* ref) {
        auto* held = static_cast<AVBufferRef*>(const_cast<void*>(ref));
        av_buffer_unref(&held);
    });
    return FramePlane{PooledBuffer(std::move(owner), data, size, pool.find_plane_memory(data)),
                      static_cast<std::uint32_t>(stride)};
}

void fill_geometry(const AVPixFmtDescriptor& desc, int width, int height, CopyLayout layout, DecodedFrame& out) {
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.layout = layout.layout;
    out.bit_depth = layout.bit_depth;
    out.chroma_shift_x = desc.log2_chroma_w;
    out.chroma_shift_y = desc.log2_chroma_h;
}

}  // namespace

PictureSize fit_within(PictureSize size, PictureSize cap) {
    if (size.width <= cap.width && size.height <= cap.height) return size;
    const double scale = std::min(static_cast<double>(cap.width) / size.width,
                                  static_cast<double>(cap.height) / size.height);
    auto even = [](double v) { return std::max<std::uint32_t>(2, static_cast<std::uint32_t>(v / 2) * 2); };
    return PictureSize{even(size.width * scale), even(size.height * scale)};
}

AvResult<void> FrameConverter::convert(const AVFrame& frame, const std::shared_ptr<FramePool>& pool,
                                       std::optional<PictureSize> size_cap, DecodedFrame& out) {
    if (auto ok = check_picture_size(frame.width, frame.height); !ok) return ok;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (desc == nullptr) return std::unexpected(AvError{AVERROR(EINVAL), "decoded picture has no known format"});
    const PictureSize size{static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height)};
    const PictureSize target = size_cap ? fit_within(size, *size_cap) : size;
    const auto layout = copy_layout(frame.format);
    if (!layout || target.width != size.width || target.height != size.height) {
        const bool is_deep = desc->comp[0].depth > 8;
        return scale(frame, is_deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P, target, pool, out);
    }
    fill_geometry(*desc, frame.width, frame.height, *layout, out);
    const std::size_t luma_row = static_cast<std::size_t>(frame.width) * layout->bytes_per_sample;
    const std::size_t chroma_rows = out.chroma_height();
    const std::size_t chroma_row = layout->layout == PlaneLayout::ChromaInterleaved
                                       ? luma_row + (frame.width & 1)
                                       : static_cast<std::size_t>(out.chroma_width()) * layout->bytes_per_sample;
    const int plane_count = layout->layout == PlaneLayout::ChromaInterleaved ? 2 : 3;
    for (int i = 0; i < plane_count; ++i) {
        const std::size_t row_bytes = i == 0 ? luma_row : chroma_row;
        const std::size_t rows = i == 0 ? static_cast<std::size_t>(frame.height) : chroma_rows;
        auto shared = share_plane(frame, i, row_bytes, rows, *pool);
        out.planes[i] = shared ? std::move(*shared) : copy_plane(frame.data[i], frame.linesize[i], row_bytes, rows, pool);
    }
    return {};
}

AvResult<void> FrameConverter::scale(const AVFrame& frame, int target_format, PictureSize size,
                                     const std::shared_ptr<FramePool>& pool, DecodedFrame& out) {
    sws_.reset(sws_getCachedContext(sws_.release(), frame.width, frame.height,
                                    static_cast<AVPixelFormat>(frame.format), static_cast<int>(size.width),
                                    static_cast<int>(size.height), static_cast<AVPixelFormat>(target_format),
                                    SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws_) return std::unexpected(AvError{AVERROR(EINVAL), "no conversion for this picture format"});
    const CopyLayout layout{PlaneLayout::Planar, static_cast<std::uint8_t>(target_format == AV_PIX_FMT_YUV420P ? 8 : 10),
                            static_cast<std::uint8_t>(target_format == AV_PIX_FMT_YUV420P ? 1 : 2)};
    fill_geometry(*av_pix_fmt_desc_get(static_cast<AVPixelFormat>(target_format)), static_cast<int>(size.width),
                  static_cast<int>(size.height), layout, out);
    const std::uint32_t strides[3] = {size.width * layout.bytes_per_sample, out.chroma_width() * layout.bytes_per_sample,
                                      out.chroma_width() * layout.bytes_per_sample};
    const std::uint32_t rows[3] = {size.height, out.chroma_height(), out.chroma_height()};
    std::array<std::vector<std::uint8_t>, 3> planes;
    std::uint8_t* dest[4] = {};
    int dest_strides[4] = {};
    for (int i = 0; i < 3; ++i) {
        planes[i] = frame_pool_get(*pool, std::size_t{strides[i]} * rows[i]);
        planes[i].resize(std::size_t{strides[i]} * rows[i]);
        dest[i] = planes[i].data();
        dest_strides[i] = static_cast<int>(strides[i]);
    }
    const int rc = sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, dest, dest_strides);
    for (int i = 0; i < 3; ++i) out.planes[i] = FramePlane{PooledBuffer(std::move(planes[i]), pool), strides[i]};
    if (rc < 0) return std::unexpected(make_av_error(rc, "converting a picture failed"));
    return {};
}

}  // namespace nuvra::ffmpeg_util::internal

// A decoded subtitle frame into one cue event: times from the frame's display window, text lines
// through the ASS conversion, bitmaps into RGBA pictures (several composited into one).
#include <algorithm>
#include <limits>

#include "logging/logging.h"
#include "subtitle/decoder/decoder.h"

namespace nuvra::subtitle::decoder {
namespace {

constexpr const char* kLog = "nuvra::subtitle::decoder";
constexpr MediaTime kOpenEndLength{50'000'000};  // 5 s

MediaTime saturating_add(MediaTime a, MediaTime b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a.count(), b.count(), &out))
        out = b.count() > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return MediaTime{out};
}

MediaTime from_us(std::int64_t us) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(us, std::int64_t{10}, &out))
        out = us > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return MediaTime{out};
}

// The rectangle as RGBA, or none when it is skipped or dropped.
std::optional<CuePicture> convert_bitmap(const BitmapRect& rect, Canvas canvas) {
    const std::int32_t width = std::max(rect.width, 0), height = std::max(rect.height, 0);
    if (width == 0 || height == 0) return std::nullopt;
    if (static_cast<std::uint32_t>(width) > kMaxBitmapSide || static_cast<std::uint32_t>(height) > kMaxBitmapSide) {
        NUVRA_LOG_WARN(kLog, "subtitle: dropping bitmap rect with implausible dimensions {}x{} (cap {})", width, height,
                       kMaxBitmapSide);
        return std::nullopt;
    }
    if (rect.line_size <= 0 || rect.indices.empty() || rect.palette.empty()) return std::nullopt;
    if (rect.line_size < width) {
        NUVRA_LOG_WARN(kLog, "subtitle: dropping bitmap rect with width {} exceeding stride {}", width, rect.line_size);
        return std::nullopt;
    }
    const std::size_t needed = static_cast<std::size_t>(rect.line_size) * (height - 1) + width;
    if (rect.indices.size() < needed) return std::nullopt;
    auto rgba = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height * 4);
    const bool keep_indices = rect.palette.size() < 5 && rect.forced;
    auto indices = keep_indices ? std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height)
                                : nullptr;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t index = rect.indices[static_cast<std::size_t>(y) * rect.line_size + x];
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            if (indices) (*indices)[at] = index;
            if (index >= rect.palette.size()) continue;  // transparent black
            const std::uint32_t argb = rect.palette[index];
            std::uint8_t* out = rgba->data() + at * 4;
            out[0] = static_cast<std::uint8_t>(argb >> 16);
            out[1] = static_cast<std::uint8_t>(argb >> 8);
            out[2] = static_cast<std::uint8_t>(argb);
            out[3] = static_cast<std::uint8_t>(argb >> 24);
        }
    CuePicture picture;
    picture.pixels = std::move(rgba);
    picture.indices = std::move(indices);
    picture.x = std::max(rect.x, 0);
    picture.y = std::max(rect.y, 0);
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.canvas_width = canvas.width;
    picture.canvas_height = canvas.height;
    return picture;
}

// Source-over in straight alpha with integer arithmetic.
void composite_pixel(std::uint8_t* dst, const std::uint8_t* src) {
    const std::uint32_t a = src[3];
    if (a == 0) return;
    if (a == 255) {
        std::copy_n(src, 4, dst);
        return;
    }
    const std::uint32_t k = (255 - a) * dst[3] / 255;
    const std::uint32_t total = a + k;
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>((src[c] * a + dst[c] * k) / total, 255));
    dst[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(total, 255));
}

std::optional<CuePicture> composite_pictures(const std::vector<CuePicture>& pictures) {
    std::int64_t left = std::numeric_limits<std::int64_t>::max(), top = left, right = 0, bottom = 0;
    for (const CuePicture& p : pictures) {
        left = std::min<std::int64_t>(left, p.x);
        top = std::min<std::int64_t>(top, p.y);
        right = std::max<std::int64_t>(right, std::int64_t{p.x} + p.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{p.y} + p.height);
    }
    const std::int64_t width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
        NUVRA_LOG_WARN(kLog, "subtitle: dropping composited bitmap with implausible bounds {}x{} (cap {})", width, height,
                       kMaxBitmapSide);
        return std::nullopt;
    }
    auto canvas = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width * height * 4));
    for (const CuePicture& p : pictures)
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const std::size_t dx = static_cast<std::size_t>(p.x - left + x), dy = static_cast<std::size_t>(p.y - top + y);
                composite_pixel(canvas->data() + (dy * width + dx) * 4, p.pixels->data() + (std::size_t{y} * p.width + x) * 4);
            }
    CuePicture out;
    out.pixels = std::move(canvas);
    out.x = static_cast<std::int32_t>(left);
    out.y = static_cast<std::int32_t>(top);
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.canvas_width = pictures.front().canvas_width;
    out.canvas_height = pictures.front().canvas_height;
    return out;
}

}  // namespace

std::optional<feed::SubtitleEvent> convert_decoded_frame(const DecodedFrame& frame, MediaTime packet_time,
                                                         MediaTime packet_duration, Canvas canvas,
                                                         const ass::SubtitleDecoderContext& context) {
    const MediaTime base = frame.pts_us ? from_us(*frame.pts_us) : packet_time;
    const MediaTime start = saturating_add(base, MediaTime{std::int64_t{frame.start_display_ms} * 10'000});
    MediaTime end{};
    bool open_end = false;
    if (frame.end_display_ms != 0 && frame.end_display_ms != 0xFFFFFFFFu)
        end = saturating_add(base, MediaTime{std::int64_t{frame.end_display_ms} * 10'000});
    else if (packet_duration > MediaTime{}) end = saturating_add(base, packet_duration);
    else {
        end = saturating_add(start, kOpenEndLength);
        open_end = true;
    }
    const MediaTime duration = end - start;

    std::optional<Cue> text;
    for (const std::string& line : frame.ass_lines) {
        Cue cue;
        cue.body = ass::ass_event_to_cue(line, duration, context);
        append_cue(text, cue);
    }
    for (const std::string& plain : frame.plain_texts) append_cue(text, cue_from_plain_text(plain));
    if (text) {
        CueText& body = text->text();
        trim_cue_runs(body);
        const bool visible = body.anchor_box ||
                             std::ranges::any_of(body.runs, [](const StyledRun& run) { return !run.text.empty(); });
        if (!visible) return std::nullopt;
        text->start = start;
        text->end = end;
        return feed::CueEvent{.cue = std::move(*text), .open_end = open_end};
    }
    std::vector<CuePicture> staged;
    for (const BitmapRect& rect : frame.bitmaps)
        if (auto picture = convert_bitmap(rect, canvas)) staged.push_back(std::move(*picture));
    if (staged.empty()) {
        if (frame.rect_count == 0) return feed::ClearEvent{.time = start};
        return std::nullopt;
    }
    std::optional<CuePicture> picture = staged.size() == 1 ? std::optional(std::move(staged.front()))
                                                           : composite_pictures(staged);
    if (!picture) return std::nullopt;
    Cue cue;
    cue.body = std::move(*picture);
    cue.start = start;
    cue.end = end;
    return feed::CueEvent{.cue = std::move(cue), .open_end = open_end};
}

}  // namespace nuvra::subtitle::decoder

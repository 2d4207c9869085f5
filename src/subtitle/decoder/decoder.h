// The FFmpeg-backed subtitle reader: one subtitle stream of a media file or of a subtitle file
// (SRT, ASS, WebVTT, PGS .sup, VobSub, DVB...) decoded into cue events for the cue feed. Text
// lines go through the ASS event conversion with the stream's header; bitmaps become RGBA
// picture cues, composited when a frame has several. A reader belongs to one thread at a time;
// its stop flag may be set from any thread and ends blocking reads. Log target
// nuvra::subtitle::decoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "subtitle/ass/ass.h"
#include "subtitle/bridge/bridge.h"
#include "subtitle/feed/feed.h"

namespace nuvra::subtitle::decoder {

// The largest width or height of a bitmap subtitle that is decoded.
inline constexpr std::uint32_t kMaxBitmapSide = 8192;

// Where a reader seeks in a PGS file: (presentation time, byte offset of the segment header) of
// every composition that can start a display, ascending.
using SupIndex = std::vector<std::pair<MediaTime, std::int64_t>>;

// The index of a PGS (.sup) file's bytes; none when it has no usable composition.
std::optional<SupIndex> index_sup_bytes(std::span<const std::uint8_t> bytes);
// The same over a file; none (with a warning) when it cannot be read.
std::optional<SupIndex> index_sup_file(const std::filesystem::path& path);

// One bitmap rectangle of a decoded frame: palette indices and a palette of 0xAARRGGBB entries.
struct BitmapRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t line_size = 0;
    std::span<const std::uint8_t> indices;
    std::span<const std::uint32_t> palette;
    bool forced = false;
};

// A decoded frame's contents in a form free of FFmpeg's types.
struct DecodedFrame {
    std::optional<std::int64_t> pts_us;  // none: the packet time is the base
    std::uint32_t start_display_ms = 0, end_display_ms = 0;
    std::vector<BitmapRect> bitmaps;
    std::vector<std::string> ass_lines;    // in rectangle order, after the bitmaps' conversion
    std::vector<std::string> plain_texts;
    std::size_t rect_count = 0;            // every rectangle, also those of no type
};

struct Canvas {
    std::uint32_t width = 0, height = 0;
};

// One decoded frame into an event: a cue (text wins over pictures), a clear for a frame without
// rectangles, or nothing.
std::optional<feed::SubtitleEvent> convert_decoded_frame(const DecodedFrame& frame, MediaTime packet_time,
                                                         MediaTime packet_duration, Canvas canvas,
                                                         const ass::SubtitleDecoderContext& context);

// Opens `path` (a media file or a subtitle file) and binds its subtitle stream `stream_index`.
// `charset`: the text encoding of a text subtitle file when it is not UTF-8. `time_offset` is
// added to every event. Errors: "open external subtitle: ..." for the input, "unknown subtitle
// track", "subtitle decoder: ...".
Result<std::unique_ptr<feed::CueEventSource>> open_subtitle_stream(const std::filesystem::path& path,
                                                                   std::uint64_t stream_index,
                                                                   std::optional<std::string> charset = std::nullopt,
                                                                   MediaTime time_offset = MediaTime{});

// A reader that can also seek: the worker's view of an opened stream.
class SeekableCueSource : public feed::CueEventSource {
public:
    // The next reads start at or before `time` (a cue still showing there comes again).
    virtual Result<void> seek(MediaTime time) = 0;
};

// A reader over a list of cues read whole (a TTML language, lyrics), sorted by start; `time_offset`
// is added to every cue. Seeking hands out again the first cue still showing at the target.
std::unique_ptr<SeekableCueSource> open_cue_list(std::shared_ptr<const std::vector<Cue>> cues,
                                                 MediaTime time_offset = MediaTime{});

// A reader of a disc's subtitle stream whose packets arrive through `bridge`: `codec` must be
// "hdmv_pgs_subtitle" or "hdmv_text_subtitle" (else "unknown subtitle track"); opening sets the
// selection cell to `pid`, and packets of other PIDs are passed over.
Result<std::unique_ptr<SeekableCueSource>> open_bridge_track(std::shared_ptr<bridge::SubtitleBridge> bridge,
                                                             bridge::SelectionCell selection, std::string_view codec,
                                                             std::uint16_t pid);

Result<std::unique_ptr<SeekableCueSource>> open_seekable_stream(const std::filesystem::path& path,
                                                                std::uint64_t stream_index,
                                                                std::optional<std::string> charset = std::nullopt,
                                                                MediaTime time_offset = MediaTime{});

}  // namespace nuvra::subtitle::decoder

// libFuzzer target: any bytes as an ASS script header, and each of its lines as an event line of
// that script (with the style table used or not); LRC lyrics ride along.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "subtitle/ass/ass.h"
#include "subtitle/lyrics/lyrics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::subtitle;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ass::SubtitleDecoderContext ctx = ass::parse_ass_header(text, size > 0 ? std::optional<std::uint32_t>(data[0]) : std::nullopt);
    ctx.is_ass_codec = size > 1 && (data[1] & 1);
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        (void)ass::ass_event_to_cue(line, std::chrono::seconds(2), ctx);
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    (void)lyrics::parse_lrc(text);
    return 0;
}

// libFuzzer target: any bytes as an ASS script whose event lines become cues that are laid out
// and drawn, as the player does at one instant: what the reader lets through (sizes, scales,
// borders, spacing, positions) must never take the renderer down.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "subtitle/ass/ass.h"
#include "subtitle/renderer/renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvra::subtitle;
    using nuvra::MediaTime;
    namespace fonts = nuvra::fonts;
    constexpr std::size_t kMaxCues = 8;
    static renderer::SubtitleRenderer shared_renderer = [] {
        fonts::FontCatalog catalog;
        catalog.locale = "en-US";
        catalog.faces.push_back({.file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                 .families = {"DejaVu Sans"}, .style = "Book", .weight = 400});
        catalog.generic.sans_serif = "DejaVu Sans";
        return renderer::SubtitleRenderer(std::move(catalog));
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ass::SubtitleDecoderContext ctx = ass::parse_ass_header(text, std::nullopt);
    ctx.is_ass_codec = true;
    std::vector<Cue> cues;
    std::size_t from = 0;
    while (from <= text.size() && cues.size() < kMaxCues) {
        const std::size_t end = text.find('\n', from);
        const std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        // Each line read as an event as it arrives from a container ("ReadOrder,Layer,Style,...").
        if (!line.starts_with('[') && line.find(',') != std::string_view::npos)
            cues.push_back(Cue{ass::ass_event_to_cue(line, std::chrono::seconds(2), ctx), MediaTime{0}, MediaTime{20'000'000}});
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    if (cues.empty()) return 0;
    renderer::SubtitleFrame frame;
    const std::uint8_t packing = size > 0 ? data[0] % 6 : 4;
    for (const MediaTime now : {MediaTime{0}, MediaTime{10'000'000}})
        renderer::layout_subtitle_frame(frame, shared_renderer, 640, 360, renderer::SubtitleLayoutSettings{}, cues, 1, 1,
                                        packing, now);
    return 0;
}

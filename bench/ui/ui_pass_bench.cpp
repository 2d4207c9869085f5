// One frame of the UI pass's overlays, headless, with every overlay that can stand on screen at
// once shown: the start screen (with its resume button and update card), the muted badge, the
// pause flash, two buffering spinners, the media notice card, the drop overlay and the source
// information panel with its tab strip; then the frame's text placed for both eyes, as the
// renderer does before it draws. The second case is the start screen alone, the idle frame of a
// program with nothing open. Fonts are the desktop's, as the program finds them.
//   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- ui_pass_bench && build/bench/bench/ui/ui_pass_bench
#include <array>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "ui/context.h"
#include "ui/overlay/centre_badges.h"
#include "ui/overlay/notice_card.h"
#include "ui/source_info/source_info.h"
#include "ui/start_screen/start_screen.h"
#include "ui/text/text.h"
#include "ui/text/text_draw.h"
#include "ui/widget/tab.h"

namespace nuvra::ui {
namespace {

constexpr std::string_view kTabs[] = {"sourceInfo.tab.video", "sourceInfo.tab.audio"};

struct Overlays {
    StartScreenState start;
    CentreBadgesState badges;
    NoticeCardState notice;
    DropOverlayState drop;
    TabStripState tabs;
    std::vector<ButtonState> link_buttons;
    CannotOpenError error{.message = "open input: Invalid data found when processing input", .body_key = "error.decodeError"};
    std::vector<source_info::InfoLine> lines;
    Overlays() {
        source_info::SourceFacts facts;
        facts.picture = source_info::PictureFacts{.format = "hevc", .width = 3840, .height = 2160,
                                                  .frame_rate = std::pair(24000u, 1001u),
                                                  .bit_depth = source_info::BitDepthKind::Integer, .bits = 10,
                                                  .hdr = source_info::HdrKind::Hdr10};
        lines.push_back({"Source", "/home/user/Videos/holiday in the mountains.mkv"});
        for (source_info::InfoLine& line : source_info::source_info_collect(facts, false)) lines.push_back(std::move(line));
        lines.push_back({"Depth", "Side by side (full)"});
        lines.push_back({"Audio", "EAC3 \xC2\xB7 5.1 \xC2\xB7 48000 Hz"});
    }
};

void draw_all(UiContext& ctx, Overlays& o, Instant now, bool everything) {
    ui_frame_begin(ctx, now, 1920, 1080, 1080);
    if (everything) {
        muted_badge_draw(o.badges, ctx, now, true);
        flash_badge_follow(o.badges, !o.badges.paused_seen.value_or(false), true, false, now);  // a fresh flash each frame
        flash_badge_draw(o.badges, ctx, now);
        const std::array<ViewRect, 2> views{ViewRect{0, 0, 960, 1080}, ViewRect{960, 0, 960, 1080}};
        buffering_spinners_draw(o.badges, ctx, now, views, true);
        notice_card_update(o.notice, {.notice = MediaNotice::CannotOpen, .error = &o.error, .display_name = "clip.mkv"}, now);
        notice_card_draw(o.notice, ctx, now);
        drop_overlay_draw(o.drop, ctx, now, true);
    }
    const StartScreenInputs start{.is_wanted = true, .is_resume_offered = true, .is_system_dialog = true,
                                  .update_version = everything ? std::optional<std::string>("1.4.0") : std::nullopt,
                                  .version = "1.3.2"};
    benchmark::DoNotOptimize(start_screen_draw(o.start, ctx, now, start));
    if (everything) {
        ctx_enter_layer(ctx, layer::Panel);
        const TabStripResult tabs = tab_strip_draw(o.tabs, ctx, now, {.tabs = kTabs, .rect = {24, 78, 400, 40}});
        benchmark::DoNotOptimize(tabs);
        benchmark::DoNotOptimize(
            source_info::source_info_draw(ctx, now, o.lines, {28, 126, 392, 140}, {1, 1, 1, 0.95f}, o.link_buttons));
        ctx_leave_layer(ctx, layer::Panel);
    }
}

void run_frames(benchmark::State& state, bool everything) {
    UiContext ctx;
    ctx.fonts = text::text_system_new();
    Overlays overlays;
    PreparedText prepared;
    for (auto _ : state) {
        draw_all(ctx, overlays, Clock::now(), everything);
        text_prepare(prepared, ctx, 1920, 1080, 0, 0.02f);
        text_prepare(prepared, ctx, 1920, 1080, 1, 0.02f);
        ctx.fonts->trim_shaping_cache(120);
        benchmark::DoNotOptimize(prepared.areas[0][layer::Overlay].data());
    }
    std::size_t entries = 0;
    for (const auto& layer_text : ctx.text) entries += layer_text.size();
    state.counters["text_entries"] = static_cast<double>(entries);
}

void BM_UiPassEveryOverlay(benchmark::State& state) { run_frames(state, true); }
void BM_UiPassStartScreenOnly(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_UiPassEveryOverlay)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_UiPassStartScreenOnly)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace nuvra::ui

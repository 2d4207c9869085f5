// The per-file choices of a playing file, written once they settle and given back when the file
// is opened again.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "support/run_tool.h"

namespace nuvra::test {
namespace {

constexpr const char* kSettings =
    R"({"output_mode_windowed": "mono-left", "per_file_storage": "xmp-sidecar", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";

// A run of its own (fresh profile); the per-file record sits beside the clip.
struct ChoiceRun : WindowedRun {
    explicit ChoiceRun(const fs::path& clip, std::vector<std::string> args = {}) {
        args.push_back(clip.string());
        start(kSettings, args, "info,nuvra::input::persist=debug");
    }
};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(FileChoices, AHeldConvergenceKeyIsWrittenOnceAndComesBackWithTheFile) {
    TempDir media;
    const fs::path clip = make_flat_clip(media.path(), "clip.mkv", "0x406080");
    const fs::path sidecar = clip.string() + ".xmp";
    {
        ChoiceRun run(clip);
        ASSERT_TRUE(run.window) << read_text(run.log);
        ASSERT_TRUE(wait_for_text(run.log, "video: first-frame PTS", 30s)) << read_text(run.log);
        // Twenty presses 30 ms apart, as a held key repeats: the convergence changes every few
        // frames for 0.6 s.
        run_on(run.x, "xdotool windowfocus --sync " + std::to_string(run.window->id) +
                          " key --repeat 20 --delay 30 alt+Up");
        ASSERT_TRUE(wait_for_text(run.log, "persist: wrote convergence at", 10s)) << read_text(run.log);
        std::this_thread::sleep_for(1s);
        const std::string log = read_text(run.log);
        EXPECT_EQ(count_of(log, "persist: wrote convergence at"), 1u) << log;
        EXPECT_NE(log.find("value=0.0200"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(sidecar));
        ASSERT_TRUE(run.x.request_close(*run.window));
        EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
    }
    // Opened again with the UI hidden from the launch: the lock turns on once the file shows.
    ChoiceRun again(clip, {"--hide-ui"});
    ASSERT_TRUE(again.window) << read_text(again.log);
    EXPECT_TRUE(wait_for_text(again.log, "persist: applying convergence override 0.02 for " + clip.string(), 30s))
        << read_text(again.log);
    EXPECT_TRUE(wait_for_text(again.log, "UI Lock turned on as the launch asked", 10s)) << read_text(again.log);
    ASSERT_TRUE(again.x.request_close(*again.window));
    EXPECT_EQ(again.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(again.log);
    const std::string log = read_text(again.log);
    EXPECT_EQ(count_of(log, "UI Lock turned on as the launch asked"), 1u) << log;
    EXPECT_LT(log.find("video: first-frame PTS"), log.find("UI Lock turned on as the launch asked")) << log;
    // Leaving the file with the value it was opened with writes nothing.
    EXPECT_EQ(count_of(log, "persist: wrote"), 0u) << log;
}

}  // namespace
}  // namespace nuvra::test

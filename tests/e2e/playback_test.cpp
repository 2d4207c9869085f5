// Playback in the running program on a private X display with the test's own PulseAudio server:
// a 10 s test-pattern clip with a tone plays with its sound reaching the null sink, a seek key
// lands and the sound resumes at the picture, the speed steps to 1.25x and back, a backward frame
// step shows the previous frame (told by comparing the screen with the clip's own frames), the
// picture keeps within one frame of the sound's clock, and the end of the file returns to the
// start screen as `playlist_end` "stop" asks. When the server's default sink changes under a
// playing clip, the player is rebuilt on the new sink and the sound goes on from where it stood.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <fstream>
#include <regex>

#include "audio/pulse_server.h"
#include "e2e/program_run.h"
#include "e2e/sound_checks.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";
// The corner where the test pattern prints its time and frame counter, compared at full size.
constexpr int kCornerWidth = 104, kCornerHeight = 40;
constexpr double kFramePeriodMs = 40.0;
constexpr double kLogResolutionMs = 0.1;  // the sync readings are logged to a tenth of a millisecond

// The counter corners of the clip's pictures, RGB, for telling which one the screen shows.
struct ClipFrames {
    std::vector<std::uint8_t> rgb;
    static constexpr std::size_t kSize = kCornerWidth * kCornerHeight * 3;
    std::size_t count() const { return rgb.size() / kSize; }
    const std::uint8_t* frame(std::size_t i) const { return rgb.data() + i * kSize; }
};

ClipFrames read_clip_frames(const fs::path& clip, const fs::path& folder) {
    const fs::path raw = folder / "corners.rgb";
    EXPECT_TRUE(run_ffmpeg({"-i", clip.string(), "-fps_mode", "passthrough", "-vf", "crop=104:40:0:0", "-f", "rawvideo",
                            "-pix_fmt", "rgb24", raw.string()}));
    std::ifstream in(raw, std::ios::binary);
    return {std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
}

// The clip frame whose counter corner is closest to the window's (mean absolute difference),
// with its distance and the runner-up's.
struct Match {
    std::size_t index = 0;
    double distance = 0, runner_up = 0;
};

Match identify_frame(const Screenshot& shot, const WindowInfo& window, const ClipFrames& frames) {
    Match best{.distance = 1e9, .runner_up = 1e9};
    for (std::size_t i = 0; i < frames.count(); ++i) {
        const std::uint8_t* f = frames.frame(i);
        double total = 0;
        for (int y = 0; y < kCornerHeight; ++y)
            for (int x = 0; x < kCornerWidth; ++x) {
                const Rgb c = shot.at(window.x + x, window.y + y);
                const std::uint8_t* p = f + (y * kCornerWidth + x) * 3;
                total += std::abs(c.r - p[0]) + std::abs(c.g - p[1]) + std::abs(c.b - p[2]);
            }
        const double distance = total / static_cast<double>(ClipFrames::kSize);
        if (distance < best.distance) {
            best.runner_up = best.distance;
            best = {i, distance, best.runner_up};
        } else if (distance < best.runner_up) {
            best.runner_up = distance;
        }
    }
    return best;
}

// A 640x360 window at (100, 100) showing the left view; the end of the list stops playback.
void write_playback_settings(const ProgramFolders& folders) {
    std::ofstream(folders.profile / "settings.json")
        << R"({"output_mode_windowed": "mono-left", "playlist_end": "stop", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";
}

// The loop's timing records: "sync: picture {} ms, clock {} ms (audio)", with " decoder behind"
// when the decoder had no later picture queued (a starved decoder, not the loop, is late then).
struct SyncRecord {
    double picture, clock;
    bool decoder_behind;
};
std::vector<SyncRecord> sync_records(const std::string& log) {
    static const std::regex line(R"(sync: picture (-?[0-9.]+) ms, clock (-?[0-9.]+) ms \(audio\)( decoder behind)?)");
    std::vector<SyncRecord> records;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        records.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3].matched});
    return records;
}

std::optional<double> number_after(const std::string& log, const std::string& prefix) {
    const std::size_t at = log.rfind(prefix);
    if (at == std::string::npos) return std::nullopt;
    return std::stod(log.substr(at + prefix.size()));
}

TEST(Playback, AClipPlaysWithSoundSeeksStepsChangesSpeedAndEndsOnTheStartScreen) {
    PulseServer& pulse = PulseServer::get();
    ASSERT_TRUE(pulse.is_running()) << "the test's PulseAudio server did not start";
    TempDir media;
    const fs::path clip = media.path() / "clip.mkv";
    ASSERT_TRUE(make_tone_clip(clip, "640x360", 10));
    const ClipFrames frames = read_clip_frames(clip, media.path());
    ASSERT_EQ(frames.count(), 250u);

    XvfbSession x(1280, 720);
    ProgramFolders folders;
    const fs::path log = folders.root.path() / "nuvra.log";
    write_playback_settings(folders);
    auto nuvra = start_logged({clip.string()}, folders.env(x.display_name(), "info,nuvra::video=debug,nuvra::app::render_loop::sync=debug"), log);
    const auto window = x.wait_for_window(kTitle, 30s);
    ASSERT_TRUE(window) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "video: first-frame PTS", 30s)) << read_text(log);
    const std::string window_id = std::to_string(window->id);
    const auto key = [&](const std::string& keys) { run_on(x, "xdotool windowfocus --sync " + window_id + " key " + keys); };

    // The tone reaches the sink.
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(monitor_rms("nuvra_a"), 0.03) << read_text(log);

    // Speed 1.25x with its notice, then back to normal.
    key("bracketright");
    ASSERT_TRUE(wait_for_text(log, "playback speed 1.25x", 5s)) << read_text(log);
    std::this_thread::sleep_for(300ms);
    x.screenshot().save_png(test_output_dir() / "playback_speed_notice.png");
    key("bracketleft");
    ASSERT_TRUE(wait_for_text(log, "playback speed 1x", 5s)) << read_text(log);

    // Back 10 s from about 3 s: clamped to the start, the picture at 0 primes and the sound follows.
    std::this_thread::sleep_for(1500ms);
    key("Left");
    ASSERT_TRUE(wait_for_text(log, "seek dispatch: target 0 ms (delta, playing, audio: own-demuxer)", 5s)) << read_text(log);
    // The clip's first picture (its timestamps start a little after 0, where the muxer put them).
    const double first_ms = number_after(read_text(log), "video: first-frame PTS ").value_or(-1);
    ASSERT_TRUE(wait_for_text(log, "post-seek prime: picture at " + std::to_string(std::lround(first_ms)) + " ms", 10s))
        << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "(video ready)", 10s)) << read_text(log);
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(monitor_rms("nuvra_a"), 0.03) << "no sound after the seek\n" << read_text(log);
    {
        // The first readings of the sound's clock after the seek sit at the primed picture.
        const std::string text = read_text(log);
        const std::string after = text.substr(text.rfind("post-seek prime: picture at "));
        const auto records = sync_records(after);
        ASSERT_FALSE(records.empty()) << after;
        EXPECT_LT(records.front().clock, 1000.0) << after;
        EXPECT_LT(std::fabs(records.front().clock - records.front().picture), kFramePeriodMs) << after;
    }

    // Pause, then one frame back: the screen shows the frame before the one it showed.
    key("space");
    std::this_thread::sleep_for(500ms);
    const Screenshot before = x.screenshot();
    before.save_png(test_output_dir() / "playback_paused.png");
    const Match paused = identify_frame(before, *window, frames);
    key("comma");
    ASSERT_TRUE(wait_for_text(log, "frame step: 1 back from", 5s)) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "paused seek: re-primed picture at", 5s)) << read_text(log);
    std::this_thread::sleep_for(500ms);
    const Screenshot after = x.screenshot();
    after.save_png(test_output_dir() / "playback_stepped_back.png");
    const Match stepped = identify_frame(after, *window, frames);
    const std::string text = read_text(log);
    const auto left_ms = number_after(text, "frame step: 1 back from ");
    const auto shown_ms = number_after(text, "paused seek: re-primed picture at ");
    ASSERT_TRUE(left_ms && shown_ms);
    const auto index_of = [&](double ms) { return static_cast<std::size_t>(std::lround((ms - first_ms) / kFramePeriodMs)); };
    EXPECT_EQ(paused.index, index_of(*left_ms))
        << paused.distance << " / " << paused.runner_up;
    EXPECT_EQ(stepped.index + 1, paused.index) << stepped.distance << " / " << stepped.runner_up;
    EXPECT_EQ(stepped.index, index_of(*shown_ms));
    EXPECT_LT(stepped.distance, stepped.runner_up) << "the counters were not told apart";
    key("space");

    // To the end: the start screen comes back, keeping the list.
    ASSERT_TRUE(wait_for_text(log, "video: end of stream", 30s)) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "playlist: past its last entry - returning to StartScreen, which keeps the list", 5s))
        << read_text(log);
    EXPECT_TRUE(wait_for_text(log, "video source: joining decode worker", 5s)) << read_text(log);
    std::this_thread::sleep_for(500ms);
    x.screenshot().save_png(test_output_dir() / "playback_start_screen.png");

    // Over the whole run the picture kept within one frame of the sound's clock.
    const auto records = sync_records(read_text(log));
    ASSERT_GT(records.size(), 100u);
    // Readings where the decoder itself fell behind (a starved machine) are counted apart and
    // must stay few. On a machine shared with other heavy work the sound server's reported
    // latency jumps, and with it the sound's clock, so a few readings out of step are allowed;
    // a loop that keeps the wrong picture puts nearly every reading out of step.
    double worst = 0;
    std::size_t behind = 0, out_of_step = 0;
    std::string outliers;
    for (const SyncRecord& r : records) {
        if (r.decoder_behind) {
            ++behind;
            continue;
        }
        worst = std::max(worst, std::fabs(r.clock - r.picture));
        if (std::fabs(r.clock - r.picture) > kFramePeriodMs + kLogResolutionMs) {
            ++out_of_step;
            outliers += std::to_string(r.picture) + " @ " + std::to_string(r.clock) + "; ";
        }
    }
    EXPECT_LT(out_of_step * 20, records.size()) << out_of_step << " of " << records.size() << " readings out of step: "
                                                << outliers;
    EXPECT_LT(behind * 4, records.size()) << behind << " of " << records.size() << " readings with the decoder behind";
    std::cout << "A/V sync: " << records.size() << " readings, " << out_of_step << " out of step (worst " << worst
              << " ms), " << behind << " with the decoder behind\n";

    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
}

TEST(Playback, ChangedDefaultSinkRebuildsThePlayerThereAtTheCurrentPosition) {
    PulseServer& pulse = PulseServer::get();
    ASSERT_TRUE(pulse.is_running()) << "the test's PulseAudio server did not start";
    pulse.pactl({"set-default-sink", "nuvra_a"});
    TempDir media;
    const fs::path clip = media.path() / "clip.mkv";
    ASSERT_TRUE(make_tone_clip(clip, "320x180", 20));

    XvfbSession x(1280, 720);
    ProgramFolders folders;
    const fs::path log = folders.root.path() / "nuvra.log";
    write_playback_settings(folders);
    auto nuvra = start_logged({clip.string()}, folders.env(x.display_name(), "info"), log);
    const auto window = x.wait_for_window(kTitle, 30s);
    ASSERT_TRUE(window) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "video: first-frame PTS", 30s)) << read_text(log);
    std::this_thread::sleep_for(2s);
    EXPECT_GT(monitor_rms("nuvra_a"), 0.03) << read_text(log);

    pulse.pactl({"set-default-sink", "nuvra_b"});
    ASSERT_TRUE(wait_for_text(log, "audio: rebuilding player after an output device change", 10s)) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "audio: player rebuilt on the device now in force, resuming at ", 10s)) << read_text(log);
    // It resumes where the clip stood (about two seconds in), not from the start.
    const double resumed_ms = number_after(read_text(log), "resuming at ").value_or(-1);
    EXPECT_GT(resumed_ms, 1500) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "seek dispatch: target " + std::to_string(std::lround(resumed_ms)) + " ms (absolute", 5s))
        << read_text(log);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(pulse.sink_of_first_input(), pulse.sink_index("nuvra_b")) << pulse.pactl({"list", "short", "sink-inputs"});
    EXPECT_GT(monitor_rms("nuvra_b"), 0.03) << "no sound on the new default sink\n" << read_text(log);
    // One rebuild for one change.
    const std::string text = read_text(log);
    EXPECT_EQ(text.find("audio: rebuilding player after"), text.rfind("audio: rebuilding player after")) << text;

    pulse.pactl({"set-default-sink", "nuvra_a"});
    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
}

}  // namespace
}  // namespace nuvra::test

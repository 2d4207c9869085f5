// The render loop's timing decisions: pacing arithmetic and the stall watch, the frame activity
// verdict with its trailing frame, the skip test and the busy pointer, and the window surface's
// acquisition rules.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/render_loop/presenter/frame_activity.h"
#include "app/render_loop/presenter/pacing.h"
#include "app/render_loop/presenter/surface_rules.h"

namespace nuvra::app::render_loop::presenter {
namespace {

using namespace std::chrono_literals;

TEST(Pacing, IterationsArePacedToDisplayPeriods) {
    // 60 Hz: one period, a sleep target of about 15.17 ms, a stall beyond about 33.3 ms.
    EXPECT_EQ(frames_per_iteration(60.0f, false, true, 1), 1u);
    const auto period = frame_period(60.0f);
    EXPECT_EQ(period, 16'666'667ns);
    EXPECT_EQ(sleep_target(period), 15'166'667ns);
    // Idle throttling: about 30 iterations a second.
    EXPECT_EQ(frames_per_iteration(144.0f, true, true, 1), 5u);
    EXPECT_EQ(frames_per_iteration(60.0f, true, true, 1), 2u);
    EXPECT_EQ(frames_per_iteration(30.0f, true, true, 1), 1u);
    // A volume that still moves paces by the scene's cadence, throttle or not.
    EXPECT_EQ(frames_per_iteration(60.0f, true, false, 3), 3u);
    EXPECT_EQ(frames_per_iteration(60.0f, false, false, 0), 1u);
    EXPECT_EQ(sleep_target(1500us), 0ns);
    EXPECT_EQ(sleep_target(1us), 0ns);
    for (auto [raw, cap] : {std::pair{20.0f, 30.0f}, {300.0f, 240.0f}, {59.94f, 59.94f}, {NAN, 30.0f}})
        EXPECT_EQ(clamp_frame_cap(raw), cap) << raw;
}

TEST(Pacing, TheFirstIterationSetsTheCapAndItChangesOnlyWithTheDisplay) {
    FramePacer pacer;
    EXPECT_TRUE(pacer.update_frame_cap(60.0f));
    EXPECT_FALSE(pacer.update_frame_cap(60.0f));
    EXPECT_TRUE(pacer.update_frame_cap(300.0f));
    EXPECT_EQ(pacer.frame_cap(), std::optional<float>(240.0f));
    native::shell::FrameTimingBlock timing;
    const auto start = Clock::now();
    EXPECT_FALSE(pacer.head(start, timing, {}));  // nothing to measure yet
    // Throttled at 240 Hz: eight periods, so 33.3 ms less 1.5 ms of sleep from the frame start.
    EXPECT_EQ(pacer.tail(start + 1ms, true, true, 1), frame_period(240.0f) * 8 - 1500us - 1ms);
    EXPECT_EQ(pacer.tail(start + 40ms, true, true, 1), 0ns);
}

TEST(StallWatch, StallsAreSummarisedOnceASecondWithTheWorst) {
    StallWatch watch;
    const auto t0 = Clock::now();
    const PhaseTimes worst{.top = 1.04f, .pre_render = 2, .encode = 10, .ui = 3, .submit = 1, .present = 1, .post = 50,
                           .pacing = 4, .idle = 0, .tail = 0.5f, .gate = 2, .reached_gpu = true};
    // Exactly twice the budget is no stall; just above is.
    EXPECT_FALSE(watch.observe(33.4f, 16.7f, t0, {}));
    EXPECT_FALSE(watch.observe(40.0f, 16.7f, t0 + 100ms, {}));
    EXPECT_FALSE(watch.observe(90.0f, 16.7f, t0 + 300ms, worst));
    EXPECT_FALSE(watch.observe(50.0f, 16.7f, t0 + 500ms, {}));
    EXPECT_FALSE(watch.observe(16.0f, 16.7f, t0 + 900ms, {}));
    const auto summary = watch.observe(16.0f, 16.7f, t0 + 1100ms, {});  // a second after the first stall
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->stalls, 3u);
    EXPECT_EQ(summary->worst_ms, 90.0);
    EXPECT_EQ(summary->accounted_ms, 24.5);  // top, pre_render, pacing, idle, gate, encode, ui, submit, present, tail
    EXPECT_EQ(summary->unaccounted_ms, 65.5);
    EXPECT_FLOAT_EQ(summary->worst.post, 50.0f);  // reported, not summed
    EXPECT_FALSE(watch.observe(16.0f, 16.7f, t0 + 3s, {}));  // the window was closed and reset
    // No budget or no forward time never counts.
    EXPECT_FALSE(watch.observe(500.0f, 0.0f, t0 + 4s, {}));
    EXPECT_FALSE(watch.observe(0.0f, 16.7f, t0 + 6s, {}));
    EXPECT_FALSE(watch.observe(INFINITY, 16.7f, t0 + 7s, {}));
    EXPECT_EQ(round_ms(1.04), 1.0);
    EXPECT_EQ(round_ms(2.25), 2.3);
}

ActivityInputs start_screen(float seconds) {
    return {.start_screen_up = true, .overlay_shown = true, .seconds_since_loop_start = seconds};
}

TEST(FrameActivity, TheStartScreenPulsesForTwoSecondsOfFourAndOwesOneTrailingFrame) {
    bool previous_pulse = false, redraw_owed = false;
    struct Step {
        float seconds;
        bool active, throttle, owed;
    };
    const Step steps[] = {{0.5f, true, true, false}, {1.9f, true, true, false}, {2.1f, false, false, true},
                          {3.0f, false, false, false}, {4.2f, true, true, false}};
    for (const Step& step : steps) {
        redraw_owed = false;
        const ActivityVerdict v = decide_activity(start_screen(step.seconds), previous_pulse, redraw_owed);
        EXPECT_EQ(v.frame_active, step.active) << step.seconds;
        EXPECT_EQ(v.idle_throttle, step.throttle) << step.seconds;
        EXPECT_EQ(redraw_owed, step.owed) << step.seconds;
        EXPECT_EQ(v.fully_idle, !step.active) << step.seconds;
    }
    // Without the overlay the start screen does not pulse at all.
    ActivityInputs hidden = start_screen(0.5f);
    hidden.overlay_shown = false;
    EXPECT_FALSE(decide_activity(hidden, previous_pulse, redraw_owed).frame_active);
}

TEST(FrameActivity, TheFirstFrameAfterUiActivityOwesARedraw) {
    bool previous_pulse = false, redraw_owed = false;
    const ActivityInputs busy_ui{.ui_active = true, .video_playing = true};
    const ActivityVerdict v = decide_activity(busy_ui, previous_pulse, redraw_owed);
    EXPECT_TRUE(v.frame_active);
    EXPECT_FALSE(v.idle_throttle);
    EXPECT_FALSE(redraw_owed);
    EXPECT_FALSE(decide_activity({.source_in_motion = true, .video_playing = true}, previous_pulse, redraw_owed).frame_active);
    EXPECT_TRUE(redraw_owed);
    // A new picture during playback alone is active but leaves the trailing rule to the pulse.
    redraw_owed = false;
    const ActivityVerdict picture = decide_activity({.picture_changed = true, .source_in_motion = true, .video_playing = true},
                                                    previous_pulse, redraw_owed);
    EXPECT_TRUE(picture.frame_active);
    EXPECT_FALSE(picture.fully_idle);
    EXPECT_FALSE(redraw_owed);
    // A light-field session is never fully idle.
    EXPECT_FALSE(decide_activity({.leia_session = true}, previous_pulse, redraw_owed).fully_idle);
}

TEST(FrameActivity, ExportProgressCountsAtMostEvery100Ms) {
    ExportWatch watch;
    const auto t0 = ActivityClock::now();
    EXPECT_FALSE(watch.settled({.status = 1, .done = 1, .preview_idle = true}, t0));  // a new status counts at once
    EXPECT_TRUE(watch.settled({.status = 1, .done = 2, .preview_idle = true}, t0 + 50ms));
    EXPECT_FALSE(watch.settled({.status = 1, .done = 3, .preview_idle = true}, t0 + 120ms));
    EXPECT_FALSE(watch.settled({.status = 2, .done = 3, .preview_idle = true}, t0 + 130ms));  // status: at once
    EXPECT_TRUE(watch.settled({.status = 2, .done = 3, .preview_idle = true}, t0 + 400ms));
    EXPECT_FALSE(watch.settled({.status = 2, .done = 3, .preview_idle = false}, t0 + 600ms));  // a preview frame waits
    // Any status but 1 and 2 counts as 0: a change from 2.
    EXPECT_FALSE(watch.settled({.status = 7, .done = 3, .preview_idle = true}, t0 + 900ms));
}

SkipInputs quiet() { return {.fully_idle = true, .view_sum = 1.0f}; }
DrawnSnapshot drawn_quiet() { return {.fully_idle = true, .view_sum = 1.0f}; }

TEST(SkipTest, AFrameIsSkippedOnlyWhenNothingDiffersFromTheLastDrawnOne) {
    EXPECT_FALSE(may_skip_frame(quiet(), std::nullopt));  // the first frame is always drawn
    EXPECT_TRUE(may_skip_frame(quiet(), drawn_quiet()));
    struct Case {
        const char* what;
        void (*change)(SkipInputs&);
    };
    const Case draws[] = {
        {"glasses-free session", [](SkipInputs& s) { s.glasses_free_session = true; }},
        {"frame active", [](SkipInputs& s) { s.frame_active = true; }},
        {"redraw owed", [](SkipInputs& s) { s.redraw_owed = true; }},
        {"fully idle changed", [](SkipInputs& s) { s.fully_idle = false; }},
        {"UI layer changed", [](SkipInputs& s) { s.ui_layer = true; }},
        {"view value changed by 0.5", [](SkipInputs& s) { s.view_sum = 1.5f; }},
        {"view value NaN", [](SkipInputs& s) { s.view_sum = NAN; }},
        {"busy pointer appeared", [](SkipInputs& s) { s.busy_drawn = true; }},
        {"live capture moves", [](SkipInputs& s) { s.source_in_motion = true; }},
        {"video with depth", [](SkipInputs& s) { s.source_in_motion = s.video_playing = s.pipeline_applies_depth = true; }},
        {"scene animates", [](SkipInputs& s) { s.picture_work_pending = true; }},
    };
    for (const Case& c : draws) {
        SkipInputs now = quiet();
        c.change(now);
        EXPECT_FALSE(may_skip_frame(now, drawn_quiet())) << c.what;
    }
    SkipInputs playing = quiet();
    playing.source_in_motion = playing.video_playing = true;  // a picture without depth: skipped while unchanged
    EXPECT_TRUE(may_skip_frame(playing, drawn_quiet()));
    // A running busy pointer draws when its step changes and once more when it goes away.
    DrawnSnapshot busy = drawn_quiet();
    busy.busy_drawn = true;
    busy.sweep = 0.5f;
    SkipInputs same = quiet();
    same.busy_drawn = true;
    same.sweep = 0.5f;
    EXPECT_TRUE(may_skip_frame(same, busy));
    same.sweep = 0.52f;
    EXPECT_FALSE(may_skip_frame(same, busy));
    EXPECT_FALSE(may_skip_frame(quiet(), busy));
}

TEST(SkipTest, SkippedFramesSleepOneDisplayPeriodWhilePlayingElse30Ms) {
    EXPECT_EQ(skipped_frame_sleep(true, 60.0f), 16'666'666ns);
    EXPECT_EQ(skipped_frame_sleep(true, 24.0f), 30ms);
    EXPECT_EQ(skipped_frame_sleep(false, 144.0f), 30ms);
}

TEST(BusyPointer, SweepsThenTurnsOnA2_4SecondCycleAfter150Ms) {
    EXPECT_FALSE(busy_pointer_frame(std::nullopt).running);
    EXPECT_FALSE(busy_pointer_frame(149ms).running);
    const BusyPointerFrame start = busy_pointer_frame(150ms);
    EXPECT_TRUE(start.running);
    EXPECT_EQ(start.sweep, 0.0f);
    EXPECT_EQ(start.turn, 0.0f);
    // Step 27 of 72 (0.9 s in): 27/72/0.76 of the sweep, no turn yet.
    EXPECT_FLOAT_EQ(busy_pointer_frame(150ms + 910ms).sweep, 27.0f / 72.0f / 0.76f);
    // Step 71: sweep full, the turn almost at its half.
    const BusyPointerFrame late = busy_pointer_frame(150ms + 2390ms);
    EXPECT_EQ(late.sweep, 1.0f);
    EXPECT_GT(late.turn, 3.0f);
    EXPECT_LE(late.turn, std::numbers::pi_v<float>);
    EXPECT_EQ(busy_pointer_frame(150ms + 2400ms).sweep, 0.0f);  // the cycle starts again
}

TEST(SurfaceRules, EachAcquisitionStatusHasItsAction) {
    struct Case {
        AcquireStatus status;
        AcquireAction action;
    };
    const Case cases[] = {{AcquireStatus::Success, AcquireAction::Draw},
                          {AcquireStatus::Suboptimal, AcquireAction::ReconfigureAndSkip},
                          {AcquireStatus::Outdated, AcquireAction::ReconfigureAndSkip},
                          {AcquireStatus::Lost, AcquireAction::ReconfigureAndSkip},
                          {AcquireStatus::Timeout, AcquireAction::WarnAndSkip},
                          {AcquireStatus::OutOfMemory, AcquireAction::WarnAndSkip},
                          {AcquireStatus::Occluded, AcquireAction::HiddenSleep}};
    for (const Case& c : cases) {
        bool hidden = false;
        EXPECT_EQ(decide_acquisition(c.status, hidden).action, c.action) << acquire_status_name(c.status);
    }
}

TEST(SurfaceRules, HidingAndShowingAgainAreLoggedOncePerChange) {
    bool hidden = false;
    EXPECT_TRUE(decide_acquisition(AcquireStatus::Occluded, hidden).log_hidden);
    EXPECT_FALSE(decide_acquisition(AcquireStatus::Occluded, hidden).log_hidden);
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(decide_acquisition(AcquireStatus::Outdated, hidden).log_visible_again);
    EXPECT_TRUE(decide_acquisition(AcquireStatus::Success, hidden).log_visible_again);
    EXPECT_FALSE(decide_acquisition(AcquireStatus::Success, hidden).log_visible_again);
}

TEST(SurfaceRules, AcquisitionTimesKeepARunningMeanAndSpread) {
    AcquireStats stats = next_acquire_stats({}, 2.0f);
    EXPECT_EQ(stats.mean_ms, 2.0f);
    EXPECT_EQ(stats.spread_ms, 0.0f);
    stats = next_acquire_stats(stats, 12.0f);
    EXPECT_FLOAT_EQ(stats.mean_ms, 3.0f);
    EXPECT_FLOAT_EQ(stats.spread_ms, 8.1f);  // 0.1 x (12 - 3)^2
    for (int i = 0; i < 30; ++i) stats = next_acquire_stats(stats, 1.0f);
    EXPECT_EQ(stats.samples, 20u);
}

TEST(SurfaceRules, ResizesReconfigureOnlyForANewNonZeroSizeAndRestWhileTheHeadsetRuns) {
    std::optional<PendingSize> pending;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(resize_wanted({0, 0}, {800, 600}, false, pending, t0));       // minimised
    EXPECT_FALSE(resize_wanted({800, 600}, {800, 600}, false, pending, t0));   // unchanged
    EXPECT_EQ(resize_wanted({1024, 768}, {800, 600}, false, pending, t0), (Size2{1024, 768}));
    // With the headset: a size must rest 120 ms; a newer size starts the wait again.
    EXPECT_FALSE(resize_wanted({1024, 768}, {800, 600}, true, pending, t0));
    EXPECT_FALSE(resize_wanted({1024, 768}, {800, 600}, true, pending, t0 + 100ms));
    EXPECT_FALSE(resize_wanted({1030, 768}, {800, 600}, true, pending, t0 + 110ms));
    EXPECT_FALSE(resize_wanted({1030, 768}, {800, 600}, true, pending, t0 + 200ms));
    EXPECT_EQ(resize_wanted({1030, 768}, {800, 600}, true, pending, t0 + 230ms), (Size2{1030, 768}));
}

}  // namespace
}  // namespace nuvra::app::render_loop::presenter

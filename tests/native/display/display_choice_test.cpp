// Frame packing's choices (transport modes, custom timings, the transport frame), the ring's slot
// and fence bookkeeping, and the light-field hand-over's target size and error texts, without a
// display or a GPU.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "native/display/frame_packing.h"
#include "native/display/handover.h"
#include "native/display/katanga_wire.h"
#include "native/display/shared_texture.h"

namespace nuvra::native::display {
namespace {

TEST(TransportMode, ChoiceFollowsTheMediaRate) {
    const std::vector<CandidateMode> listed = {
        {1920, 1080, 60000}, {1280, 1470, 60000}, {1920, 2205, 24000}, {1920, 2205, 0}, {1920, 1080, 24000}};
    struct Case {
        std::uint32_t rate_mhz;
        CandidateMode expected;
    };
    const Case cases[] = {
        {24000, {1920, 2205, 24000}},  // 24 fps media: the 24 Hz transport
        {23976, {1920, 2205, 24000}},
        {59940, {1280, 1470, 60000}},
        {0, {1920, 2205, 24000}},  // no rate: the tallest frame
    };
    for (const Case& c : cases) {
        const auto chosen = choose_transport_mode(listed, c.rate_mhz);
        ASSERT_TRUE(chosen) << c.rate_mhz;
        EXPECT_EQ(*chosen, c.expected) << c.rate_mhz;
    }
    // Equal distance: the taller frame, then the higher refresh.
    const std::vector<CandidateMode> tie = {{1280, 1470, 50000}, {1920, 2205, 24000}, {1920, 2205, 23976}};
    EXPECT_EQ(choose_transport_mode(tie, 37000), (CandidateMode{1920, 2205, 24000}));
    const std::vector<CandidateMode> none = {{1920, 1080, 24000}, {1920, 2205, 0}};
    EXPECT_FALSE(choose_transport_mode(none, 24000));
}

TEST(TransportMode, CustomTimingByRate) {
    const std::map<std::uint32_t, std::uint32_t> expected = {
        {0, 24000}, {24000, 24000}, {25000, 24000}, {23980, 23976}, {29970, 24000},
        {59000, 59940}, {60000, 60000}, {50000, 50000}, {48000, 50000}, {30000, 24000}};
    for (const auto& [rate, refresh] : expected) {
        const CustomTiming& timing = choose_custom_timing(rate);
        EXPECT_EQ(timing.refresh_mhz, refresh) << rate;
        // The timing's frame is one of the two transports, its totals cover the picture.
        const auto frame = transport_for_frame(timing.width, timing.height);
        ASSERT_TRUE(frame);
        EXPECT_GT(timing.h_total, timing.width + timing.h_front_porch + timing.h_sync - 1);
        EXPECT_GT(timing.v_total, timing.height + timing.v_front_porch + timing.v_sync - 1);
    }
}

TEST(TransportFrame, GapLiesBetweenTheEyes) {
    for (const auto& [eye_w, eye_h, gap] : {std::tuple{1920u, 1080u, 45u}, std::tuple{1280u, 720u, 30u}}) {
        const auto frame = transport_for_eye(eye_w, eye_h);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->gap_lines, gap);
        EXPECT_EQ(frame->height, 2 * eye_h + gap);
        EXPECT_EQ(eye_height_of_transport(frame->height), eye_h);
        EXPECT_EQ(transport_for_frame(frame->width, frame->height)->eye_height, eye_h);
    }
    EXPECT_FALSE(transport_for_eye(3840, 2160));
}

// A display whose modes the test lists, recording what frame packing asks of it.
class TableDisplay final : public DisplayModes {
public:
    OutputModes facts;
    bool switches = true;          // an apply of a listed mode takes effect
    bool accepts_custom = true;
    std::vector<std::string> calls;

    Result<OutputModes> read(std::string_view) override { return facts; }
    bool apply(std::string_view, const DisplayModeRequest& mode) override {
        calls.push_back("apply " + mode_text_hz(mode.width, mode.height, mode.refresh_hz));
        for (const CandidateMode& listed : facts.modes)
            if (switches && listed.width == mode.width && listed.height == mode.height) {
                facts.current = listed;
                return true;
            }
        return false;
    }
    Result<void> add_custom(std::string_view, const CustomTiming& timing) override {
        calls.push_back("add " + mode_text_mhz(timing.width, timing.height, timing.refresh_mhz));
        if (!accepts_custom) return fail("BadMatch");
        facts.modes.push_back({timing.width, timing.height, timing.refresh_mhz});
        return {};
    }
    void remove_custom(std::string_view, const CustomTiming& timing) override {
        calls.push_back("remove " + mode_text_mhz(timing.width, timing.height, timing.refresh_mhz));
        std::erase(facts.modes, CandidateMode{timing.width, timing.height, timing.refresh_mhz});
    }
};

TEST(FramePacking, RefusedWhereNoTransportCanBeMade) {
    TableDisplay screen;  // a virtual screen: one mode, no monitor identity
    screen.facts = {.output = "screen", .current = CandidateMode{1280, 720, 60000}, .modes = {{1280, 720, 60000}}};
    const FramePackingOutcome outcome = try_frame_packing(screen, "screen", 24000);
    EXPECT_EQ(outcome.method, FramePackingMethod::NotPossible);
    EXPECT_FALSE(carries_transport(outcome.method));
    EXPECT_NE(outcome.report.find("offers no transport frame"), std::string::npos);
    EXPECT_TRUE(screen.calls.empty());  // nothing on the display was touched
    revert_frame_packing(screen, "screen", outcome);
    EXPECT_TRUE(screen.calls.empty());
}

TEST(FramePacking, ListedTransportIsSwitchedToAndHandedBack) {
    TableDisplay tv;
    tv.facts = {.output = "HDMI-1",
                .current = CandidateMode{1920, 1080, 60000},
                .modes = {{1920, 1080, 60000}, {1920, 2205, 24000}, {1280, 1470, 60000}},
                .has_edid = true};
    const FramePackingOutcome outcome = try_frame_packing(tv, "HDMI-1", 24000);
    EXPECT_EQ(outcome.method, FramePackingMethod::OwnMode);
    EXPECT_EQ(outcome.transport, (CandidateMode{1920, 2205, 24000}));
    revert_frame_packing(tv, "HDMI-1", outcome);
    EXPECT_EQ(tv.calls, (std::vector<std::string>{"apply 1920x2205@24Hz", "apply 1920x1080@60Hz"}));
    // Already in the transport mode: nothing changes, nothing to hand back.
    tv.facts.current = CandidateMode{1920, 2205, 24000};
    tv.calls.clear();
    const FramePackingOutcome again = try_frame_packing(tv, "HDMI-1", 24000);
    EXPECT_EQ(again.method, FramePackingMethod::OwnMode);
    revert_frame_packing(tv, "HDMI-1", again);
    EXPECT_TRUE(tv.calls.empty());
}

TEST(FramePacking, CustomTrialIsTakenBackWhenTheDisplayStays) {
    TableDisplay monitor;
    monitor.facts = {.output = "DP-1", .current = CandidateMode{1920, 1080, 60000}, .modes = {{1920, 1080, 60000}}, .has_edid = true};
    monitor.switches = false;  // the server takes the mode, the display does not come up in it
    const FramePackingOutcome outcome = try_frame_packing(monitor, "DP-1", 24000);
    EXPECT_EQ(outcome.method, FramePackingMethod::CustomTakenBack);
    EXPECT_EQ(monitor.calls.front(), "add 1920x2205@24000 mHz");
    EXPECT_EQ(monitor.calls.back(), "remove 1920x2205@24000 mHz");

    monitor.calls.clear();
    monitor.accepts_custom = false;
    EXPECT_EQ(try_frame_packing(monitor, "DP-1", 60000).method, FramePackingMethod::CustomRefused);

    TableDisplay good;
    good.facts = monitor.facts;
    const FramePackingOutcome running = try_frame_packing(good, "DP-1", 60000);
    EXPECT_EQ(running.method, FramePackingMethod::CustomMode);
    EXPECT_EQ(running.transport, (CandidateMode{1280, 1470, 60000}));
    good.calls.clear();
    revert_frame_packing(good, "DP-1", running);
    EXPECT_EQ(good.calls, (std::vector<std::string>{"apply 1920x1080@60Hz", "remove 1280x1470@60000 mHz"}));
}

TEST(DisplayModeWatch, ChangesAreNamed) {
    const CandidateMode fhd{1920, 1080, 59940}, packed{1920, 2205, 24000};
    EXPECT_FALSE(mode_change_text("HDMI-1", fhd, fhd));
    EXPECT_EQ(mode_change_text("HDMI-1", packed, fhd), "HDMI-1 now runs 1920x1080@60Hz, was 1920x2205@24Hz");
    EXPECT_EQ(mode_change_text("HDMI-1", fhd, std::nullopt), "HDMI-1 now runs no picture, was 1920x1080@60Hz");
}

TEST(RingSchedule, StalledConsumerLetsThreeMoreFramesThrough) {
    RingSchedule ring;
    std::uint64_t consumer = 0;
    // The consumer keeps up for five frames, then stops after copying value 5.
    for (int frame = 0; frame < 5; ++frame) {
        const auto slot = ring.take_slot(ring.last_signaled(), consumer);
        ASSERT_TRUE(slot);
        consumer = ring.publish(*slot);
    }
    EXPECT_EQ(consumer, 5u);
    int published = 0;
    for (int frame = 0; frame < 10; ++frame)
        if (const auto slot = ring.take_slot(ring.last_signaled(), consumer)) {
            ring.publish(*slot);
            ++published;
        }
    EXPECT_EQ(published, 3);
    // The consumer catches up: the next frame goes through at once.
    EXPECT_TRUE(ring.take_slot(ring.last_signaled(), ring.last_signaled()));
}

TEST(RingSchedule, GpuBehindDropsUnlessTheDeviceIsLost) {
    RingSchedule ring;
    ring.publish(*ring.take_slot(0, 0));
    EXPECT_FALSE(ring.take_slot(0, 0));           // the first frame has not finished on the GPU
    EXPECT_TRUE(ring.take_slot(0, kFenceLost));   // a lost device holds nothing back
    // Slots go round 0, 1, 2, 0.
    RingSchedule order;
    std::vector<std::uint32_t> slots;
    for (int i = 0; i < 4; ++i) {
        const auto slot = order.take_slot(order.last_signaled(), order.last_signaled());
        slots.push_back(*slot);
        order.publish(*slot);
    }
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 1, 2, 0}));
}

TEST(RingSchedule, PublishedWord) {
    EXPECT_EQ(pack_latest(2, 7), 0x0002'0000'0000'0007ull);
    EXPECT_EQ(unpack_latest(pack_latest(2, 7)), (PublishedFrame{2, 7}));
    EXPECT_EQ(pack_latest(1, 0x1'0000'0000'0005ull), pack_latest(1, 5));  // 48 bits of value
    EXPECT_FALSE(unpack_latest(pack_latest(3, 9)));  // no such slot: nothing published
    EXPECT_EQ(unpack_latest(0), (PublishedFrame{0, 0}));
}

TEST(KatangaPlacement, EyesAreCentredAndClamped) {
    using katanga::EyePlacement;
    EXPECT_EQ(katanga::place_eye(3840, 1080, 1920, 1080), (EyePlacement{1920, 1080, 0, 0}));
    EXPECT_EQ(katanga::place_eye(1280, 720, 1920, 1080), (EyePlacement{640, 720, 640, 180}));
    EXPECT_EQ(katanga::place_eye(8000, 3000, 1920, 1080), (EyePlacement{1920, 1080, 0, 0}));
    EXPECT_EQ(katanga::place_eye(1, 0, 4, 4), (EyePlacement{1, 1, 1, 1}));
}

TEST(DisplayHandover, TheLightFieldTargetCoversTheDisplayInTheWindowsShape) {
    using P = SizePair;
    EXPECT_EQ(sr_sbs_target_size(P{1280, 720}, P{1920, 2160}), (std::pair{P{1280, 720}, P{3840, 2160}}));
    EXPECT_EQ(sr_sbs_target_size(P{1, 1}, std::nullopt), (std::pair{P{2, 2}, P{2, 2}}));
    EXPECT_EQ(sr_sbs_target_size(std::nullopt, std::nullopt).first, (P{2, 2}));
    EXPECT_EQ(sr_sbs_target_size(P{1281, 720}, std::nullopt).second, (P{1282, 720}));
    EXPECT_EQ(sr_runtime_error_text(SrRuntimeError::NoDisplay), "no SR display attached or recognized");
    EXPECT_EQ((SharedTextureError{SharedTextureError::Kind::SharedHandle, "slot 2", "access denied"}.text()),
              "D3D12 CreateSharedHandle for slot 2: access denied");
}

}  // namespace
}  // namespace nuvra::native::display

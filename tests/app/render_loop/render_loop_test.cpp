// The render loop's adapter decisions over made-up adapter lists, its device-failure texts, and
// the input edges it reports.
#include <gtest/gtest.h>

#include "app/render_loop/internal/adapter_choice.h"
#include "app/render_loop/internal/depth_phase.h"
#include "app/render_loop/internal/input_edges.h"
#include "app/render_loop/internal/pipeline_warmup.h"

namespace nuvra::app::render_loop::internal {
namespace {

using gpu::AdapterKind;

AdapterCandidate adapter(std::string name, AdapterKind kind, bool can_present = true, std::uint32_t device_id = 1) {
    return {std::move(name), kind, 0x10DE, device_id, can_present};
}

TEST(AdapterChoice, AutoTakesTheBestRankThatCanPresentInEnumerationOrder) {
    struct Case {
        std::vector<AdapterCandidate> adapters;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {{adapter("iGPU", AdapterKind::Integrated), adapter("dGPU", AdapterKind::Discrete)}, 1},
        {{adapter("A", AdapterKind::Discrete), adapter("B", AdapterKind::Discrete)}, 0},
        {{adapter("dGPU", AdapterKind::Discrete, false), adapter("iGPU", AdapterKind::Integrated)}, 1},
        {{adapter("virt", AdapterKind::Virtual), adapter("other", AdapterKind::Other)}, 1},
        {{adapter("llvmpipe", AdapterKind::Cpu), adapter("virt", AdapterKind::Virtual)}, 1},
        {{adapter("llvmpipe", AdapterKind::Cpu)}, 0},
        {{adapter("dGPU", AdapterKind::Discrete, false)}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(auto_adapter(c.adapters), c.expected) << c.adapters.front().name;
}

TEST(AdapterChoice, ThePickerListsHardwareOnceAndNeverTheProcessor) {
    const std::vector<AdapterCandidate> adapters{adapter("RTX", AdapterKind::Discrete), adapter("llvmpipe", AdapterKind::Cpu),
                                                 adapter("RTX", AdapterKind::Discrete),
                                                 adapter("RTX", AdapterKind::Discrete, true, 2)};
    EXPECT_EQ(picker_adapter_names(adapters), (std::vector<std::string>{"RTX", "RTX"}));
    // Both identical cards stay candidates.
    const auto decision = decide_adapter(adapters, {.persisted = "RTX"}, "Vulkan");
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->chosen, 0u);
    EXPECT_TRUE(decision->preferred_used);
}

TEST(AdapterChoice, WishesAreHeardInOrderAndFallBackToAuto) {
    const std::vector<AdapterCandidate> adapters{adapter("iGPU", AdapterKind::Integrated), adapter("dGPU", AdapterKind::Discrete),
                                                 adapter("mute", AdapterKind::Discrete, false),
                                                 adapter("llvmpipe", AdapterKind::Cpu)};
    // The performance test beats a restart, which beats the persisted pick; no restart notice then.
    auto d = decide_adapter(adapters, {.perf_test = "iGPU", .restart = "llvmpipe", .persisted = "dGPU"}, "Vulkan");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->chosen, 0u);
    EXPECT_FALSE(d->restart_notice);
    EXPECT_FALSE(d->perf_test_mismatch);

    d = decide_adapter(adapters, {.restart = "iGPU", .restart_stalled = "dGPU", .persisted = "dGPU"}, "Vulkan");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->chosen, 0u);
    EXPECT_TRUE(d->restart_notice);

    // Present but unable to show the window: Auto, and the user is told.
    d = decide_adapter(adapters, {.persisted = "mute"}, "Vulkan");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->chosen, 1u);
    EXPECT_EQ(d->missing_preferred, std::optional<std::string>("mute"));
    EXPECT_EQ(d->auto_hint, std::optional<std::size_t>(1));

    d = decide_adapter(adapters, {.perf_test = "gone"}, "Vulkan");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->chosen, 1u);
    EXPECT_TRUE(d->perf_test_mismatch);
    EXPECT_EQ(d->missing_preferred, std::optional<std::string>("gone"));
}

TEST(AdapterChoice, APersistedSoftwarePickIsDroppedWithoutTheFallbackToast) {
    const std::vector<AdapterCandidate> adapters{adapter("llvmpipe", AdapterKind::Cpu), adapter("dGPU", AdapterKind::Discrete)};
    const auto d = decide_adapter(adapters, {.persisted = "llvmpipe"}, "Vulkan");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->dropped_software_pick, std::optional<std::string>("llvmpipe"));
    EXPECT_EQ(d->chosen, 1u);
    EXPECT_FALSE(d->missing_preferred);
    EXPECT_FALSE(d->wanted);
}

TEST(AdapterChoice, OnlyAProcessorAdapterMeansTheSoftwareRendererUnlessATestRuns) {
    const std::vector<AdapterCandidate> adapters{adapter("dGPU", AdapterKind::Discrete, false), adapter("llvmpipe", AdapterKind::Cpu)};
    auto d = decide_adapter(adapters, {}, "Vulkan");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->chosen, 1u);
    EXPECT_TRUE(d->software_renderer);
    d = decide_adapter(adapters, {.perf_test = "llvmpipe"}, "Vulkan");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->software_renderer);
}

TEST(AdapterChoice, NoAdapterThatCanPresentEndsTheStartWithItsText) {
    const std::vector<AdapterCandidate> adapters{adapter("a", AdapterKind::Discrete, false), adapter("b", AdapterKind::Cpu, false)};
    const auto d = decide_adapter(adapters, {.persisted = "a"}, "Vulkan");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().text(),
              "no compatible GPU adapter: none of the 2 enumerated Vulkan adapter(s) can present to this window");
}

TEST(AdapterChoice, TheOtherAdaptersAreNamedOnceWithoutThePickedOne) {
    const std::vector<AdapterCandidate> adapters{adapter("A", AdapterKind::Discrete), adapter("B", AdapterKind::Cpu),
                                                 adapter("A", AdapterKind::Discrete), adapter("B", AdapterKind::Cpu)};
    EXPECT_EQ(other_adapter_names(adapters, 0), (std::vector<std::string>{"B"}));
    EXPECT_EQ(other_adapter_names(adapters, 3), (std::vector<std::string>{"A"}));
}

TEST(DeviceFailure, DriverVersionsReadAsTheirVendorsWriteThem) {
    const auto packed = [](std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
        return (a << 48) | (b << 32) | (c << 16) | d;
    };
    EXPECT_EQ(adapter_driver_version_text(std::nullopt, packed(32, 0, 15, 6094), 0x10DE), "32.0.15.6094 (NVIDIA 560.94)");
    EXPECT_EQ(adapter_driver_version_text(std::nullopt, packed(31, 0, 15, 5102), 0x10DE), "31.0.15.5102 (NVIDIA 551.02)");
    EXPECT_EQ(adapter_driver_version_text(std::nullopt, packed(31, 0, 101, 4502), 0x8086), "31.0.101.4502");
    EXPECT_EQ(adapter_driver_version_text(std::string("Mesa 22.3.6"), packed(1, 2, 3, 4), 0x10DE), "Mesa 22.3.6");
    EXPECT_EQ(adapter_driver_version_text(std::nullopt, std::nullopt, 0x10DE), std::nullopt);
}

TEST(DeviceFailure, MemoryPressureChoosesTheDeviceLostText) {
    constexpr std::uint64_t kMiB = 1ull << 20;
    struct Case {
        VideoMemory memory;
        MemoryPressure pressure;
        const char* text;
    };
    const Case cases[] = {
        {{}, MemoryPressure::Unknown, ""},
        // 492 MiB left of 8,192: near; a budget of 0 never is.
        {{.local = SegmentMemory{7700 * kMiB, 8192 * kMiB}, .shared = SegmentMemory{0, 0}}, MemoryPressure::LocalNearBudget,
         " | VRAM 7700/8192 MiB local, 0/0 MiB shared"},
        {{.local = SegmentMemory{1000 * kMiB, 8192 * kMiB}, .shared = SegmentMemory{15800 * kMiB, 16000 * kMiB}},
         MemoryPressure::SharedNearBudget, " | VRAM 1000/8192 MiB local, 15800/16000 MiB shared"},
        // Both near: the fuller one counts.
        {{.local = SegmentMemory{8150 * kMiB, 8192 * kMiB}, .shared = SegmentMemory{15800 * kMiB, 16000 * kMiB}},
         MemoryPressure::LocalNearBudget, " | VRAM 8150/8192 MiB local, 15800/16000 MiB shared"},
        {{.local = SegmentMemory{8000 * kMiB, 8192 * kMiB}, .shared = SegmentMemory{15800 * kMiB, 16000 * kMiB}},
         MemoryPressure::SharedNearBudget, " | VRAM 8000/8192 MiB local, 15800/16000 MiB shared"},
        {{.local = SegmentMemory{1000 * kMiB, 8192 * kMiB}, .shared = SegmentMemory{10 * kMiB, 16000 * kMiB}},
         MemoryPressure::NoPressure, " | VRAM 1000/8192 MiB local, 10/16000 MiB shared"},
        {{.local = SegmentMemory{1000 * kMiB, 8192 * kMiB}}, MemoryPressure::Unknown, " | VRAM 1000/8192 MiB local"},
    };
    for (const Case& c : cases) {
        const VideoMemoryVerdict verdict = describe_video_memory(c.memory);
        EXPECT_EQ(verdict.pressure, c.pressure) << c.text;
        EXPECT_EQ(verdict.text, c.text);
    }
    EXPECT_EQ(device_lost_text_key(MemoryPressure::NoPressure, false), "fatal.deviceLost");
    EXPECT_EQ(device_lost_text_key(MemoryPressure::NoPressure, true), "fatal.deviceLostHeadset");
    EXPECT_EQ(device_lost_text_key(MemoryPressure::Unknown, true), "fatal.deviceLostHeadsetMemoryUnknown");
    EXPECT_EQ(device_lost_text_key(MemoryPressure::SharedNearBudget, true), "fatal.deviceLostSystemMemory");
}

TEST(PipelineWarmup, TheJobTakesTheWorkersOwnSize) {
    using settings::OutputMode;
    EXPECT_EQ(warmup_job({.row = 10, .input_size = 512}, 518, false, OutputMode::Interleaved).depth_input_size, 512);
    EXPECT_EQ(warmup_job({}, 518, false, OutputMode::Interleaved).depth_input_size, 518);
}

TEST(InputEdges, OnlyChangedValuesAreReported) {
    native::shell::SharedWindowState state;
    const InputSnapshot before = snapshot_input(state);
    EXPECT_EQ(describe_input_changes(before, snapshot_input(state)), "");
    ++state.buttons.left_down_count;
    state.wheel.wheel_delta += -240;
    state.output.fullscreen = true;
    EXPECT_EQ(describe_input_changes(before, snapshot_input(state)), "left_down_count=1 wheel_delta=-240 fullscreen=1");
}

}  // namespace
}  // namespace nuvra::app::render_loop::internal

namespace nuvra::app::render_loop::internal {
namespace {

TEST(DownloadTaskbarProgress, TheModelDownloadsShareOfItsBytesOrBusy) {
    using Phase = nuvra::depth::DownloadPhase;
    auto at = [](Phase phase, std::uint64_t bytes, std::optional<std::uint64_t> total) {
        return download_taskbar_progress(nuvra::depth::DownloadProgress{.total = total, .phase = phase, .bytes = bytes});
    };
    using P = std::pair<std::uint8_t, std::int64_t>;
    EXPECT_EQ(download_taskbar_progress(std::nullopt), (P{0, 0}));
    EXPECT_EQ(at(Phase::Transferring, 24'821'221, 49'642'442), (P{2, 500}));
    EXPECT_EQ(at(Phase::Transferring, 49'642'442, 49'642'442), (P{2, 1000}));
    EXPECT_EQ(at(Phase::Transferring, 60'000'000, 49'642'442), (P{2, 1000}));  // never past full
    EXPECT_EQ(at(Phase::Transferring, 1000, std::nullopt), (P{1, 0}));         // size unknown
    EXPECT_EQ(at(Phase::Transferring, 1000, 0), (P{1, 0}));
    for (const Phase busy : {Phase::Starting, Phase::Retrying, Phase::Verifying, Phase::WaitingForOtherInstance})
        EXPECT_EQ(at(busy, 10, 100), (P{1, 0}));
    EXPECT_EQ(at(Phase::Paused, 10, 100), (P{0, 0}));
}

}  // namespace
}  // namespace nuvra::app::render_loop::internal

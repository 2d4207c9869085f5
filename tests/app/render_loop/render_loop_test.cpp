// The minimal render loop's decisions: which adapter it runs on and which input it reports.
#include <gtest/gtest.h>

#include "app/render_loop/internal/adapter_choice.h"
#include "app/render_loop/internal/input_edges.h"

namespace nuvra::app::render_loop::internal {
namespace {

using gpu::AdapterKind;

TEST(AdapterChoice, ThePreferredAdapterWinsWhenItCanPresent) {
    const std::vector<AdapterCandidate> adapters{{"llvmpipe", AdapterKind::Cpu, true},
                                                 {"Intel UHD", AdapterKind::Integrated, true},
                                                 {"RTX 4090", AdapterKind::Discrete, false},
                                                 {"Radeon", AdapterKind::Discrete, true}};
    EXPECT_EQ(choose_adapter(adapters, std::nullopt), std::optional<std::size_t>(3));
    EXPECT_EQ(choose_adapter(adapters, std::string("Intel UHD")), std::optional<std::size_t>(1));
    EXPECT_EQ(choose_adapter(adapters, std::string("RTX 4090")), std::optional<std::size_t>(3));  // cannot present
    EXPECT_EQ(choose_adapter(adapters, std::string("gone")), std::optional<std::size_t>(3));
    EXPECT_EQ(choose_adapter({{"llvmpipe", AdapterKind::Cpu, true}}, std::nullopt), std::optional<std::size_t>(0));
    EXPECT_FALSE(choose_adapter({{"x", AdapterKind::Discrete, false}}, std::nullopt));
}

TEST(AdapterChoice, TheOtherAdaptersAreNamedOnceWithoutThePickedOne) {
    const std::vector<AdapterCandidate> adapters{
        {"A", AdapterKind::Discrete, true}, {"B", AdapterKind::Cpu, true}, {"A", AdapterKind::Discrete, true}, {"B", AdapterKind::Cpu, true}};
    EXPECT_EQ(other_adapter_names(adapters, 0), (std::vector<std::string>{"B"}));
    EXPECT_EQ(other_adapter_names(adapters, 3), (std::vector<std::string>{"A"}));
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

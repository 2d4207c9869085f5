#include <gtest/gtest.h>

#include "app/render_loop/control/log_texts.h"

namespace nuvra::app::render_loop::control {
namespace {

TEST(LogTexts, TimeRangesAndKeepAwakeLevels) {
    EXPECT_EQ(time_range_text({.start_secs = 1, .start_nanos = 500'000'000}), "1.500 s - end");
    EXPECT_EQ(time_range_text({.start_secs = 1, .end = std::pair{2ull, 250'000'000u}}), "1.000 s - 2.250 s");
    EXPECT_EQ(keep_awake_name(KeepAwakeLevel::SystemAndDisplay), "SystemAndDisplay");
}

}  // namespace
}  // namespace nuvra::app::render_loop::control

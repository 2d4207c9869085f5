// The output overrides NUVRA_FORCE_SDR and NUVRA_FORCE_8BIT_OUTPUT: only "1" turns them on, each
// is read once per process and logs once. Its own program, as the flags are process-wide.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/display_color.h"
#include "gpu/surface.h"
#include "logging/logging.h"

namespace nuvra::gpu {
namespace {

int log_lines_with(std::string_view text) {
    int count = 0;
    for (const auto& line : log::read_log_ring()) count += line.find(text) != std::string::npos;
    return count;
}

TEST(OutputOverrides, OnlyTheSingleCharacterOneTurnsASwitchOn) {
    EXPECT_TRUE(is_switch_on("1"));
    for (const char* off : {"", "0", "true", "yes", "01", " 1", "1 ", "11"}) EXPECT_FALSE(is_switch_on(off)) << off;
    EXPECT_FALSE(is_switch_on(nullptr));
}

TEST(OutputOverrides, EachFlagIsReadOnceAndLogsOnce) {
    setenv("NUVRA_LOG", "info", 1);
    log::init_logging();
    setenv("NUVRA_FORCE_SDR", "1", 1);
    setenv("NUVRA_FORCE_8BIT_OUTPUT", "yes", 1);

    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(force_sdr());
        EXPECT_FALSE(force_8bit_output());
    }
    EXPECT_EQ(log_lines_with("INFO nuvra::gpu::display_color: NUVRA_FORCE_SDR is set: the display is treated as SDR"), 1);
    EXPECT_EQ(log_lines_with("NUVRA_FORCE_8BIT_OUTPUT is set"), 0);

    setenv("NUVRA_FORCE_SDR", "0", 1);  // changes while running have no effect
    setenv("NUVRA_FORCE_8BIT_OUTPUT", "1", 1);
    EXPECT_TRUE(force_sdr());
    EXPECT_FALSE(force_8bit_output());
    EXPECT_EQ(log_lines_with("NUVRA_FORCE_SDR is set"), 1);
}

}  // namespace
}  // namespace nuvra::gpu

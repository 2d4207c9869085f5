// Without any sound server or device the audio side keeps working in silence: players open,
// their clocks run in real time, and the whole process logs one warning about it.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "audio/endpoint/endpoint.h"
#include "audio/endpoint/pulse/pulse.h"
#include "audio/output/output.h"
#include "audio/player/player.h"
#include "ffmpeg_util/media_fixture.h"
#include "logging/logging.h"

namespace nuvra::audio {
namespace {

using namespace std::chrono_literals;

TEST(SilentAudioTest, NoServerNoDevicePlaysSilentlyWithOneWarning) {
    test::TempDir dir;
    const std::string alsa_config = (dir.path() / "asound.conf").string();
    std::ofstream(alsa_config) << "# no devices\n";
    setenv("PULSE_SERVER", ("unix:" + (dir.path() / "no-server").string()).c_str(), 1);
    setenv("ALSA_CONFIG_PATH", alsa_config.c_str(), 1);
    setenv("NUVRA_LOG", "warn", 1);
    log::init_logging();

    const std::string file = (dir.path() / "tone.flac").string();
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=1", file}));
    endpoint::pulse::start_endpoint_watcher();
    ASSERT_TRUE(endpoint::wait_endpoints_ready(5s));
    EXPECT_TRUE(endpoint::audio_endpoints_snapshot().endpoints.empty());

    auto player = player::AudioPlayer::open(file, {});
    ASSERT_TRUE(player) << player.error().text();
    auto second = output::open_pcm_output(0, 0, OutputLayout::Stereo);
    ASSERT_TRUE(second) << second.error().text();
    std::this_thread::sleep_for(1500ms);
    // The sound ended after 1 s; the clock runs on through the silence after it.
    EXPECT_GE(player->clock_position(), 1200ms);
    EXPECT_LE(player->clock_position(), 1700ms);
    EXPECT_TRUE(player->status().is_ended);

    log::flush_logging();
    int warnings = 0;
    for (const std::string& line : log::read_log_ring()) warnings += line.find(" WARN ") != std::string::npos;
    EXPECT_EQ(warnings, 1) << testing::PrintToString(log::read_log_ring());
}

}  // namespace
}  // namespace nuvra::audio

// The media controls on a private session bus: a client sees the title, the playback status and
// the position, and its calls reach the player-control fields of the shared window state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "native/shell/media_controls.h"
#include "native/shell/shared_window_state.h"
#include "support/session_bus.h"

namespace nuvra::native::shell::test {
namespace {

using namespace std::chrono_literals;
using nuvra::test::SessionBus;

constexpr const char* kName = "org.mpris.MediaPlayer2.nuvra";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

struct Controls {
    SessionBus bus;
    std::shared_ptr<SharedWindowState> state = std::make_shared<SharedWindowState>();
    std::atomic<int> raised{0};
    std::unique_ptr<MediaControls> controls;

    Controls() {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        state->now_playing.set(NowPlaying{.title = "trip.mkv", .item = 7});
        state->playback.duration = std::chrono::seconds(60);
        state->playback.position = std::chrono::milliseconds(12'500);
        state->playback.pause_applies = true;
        state->playback.playlist_len = 3;
    }
    ~Controls() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    bool start() {
        auto started = MediaControls::start(state, {.raise = [this] { ++raised; }});
        if (!started) ADD_FAILURE() << started.error().text();
        else controls = std::move(*started);
        return controls != nullptr;
    }
    std::string get(const std::string& property) { return bus.property(kName, kPath, kPlayer, property).value_or("<failed>"); }
    bool call(const std::string& method, std::vector<std::string> args = {}) {
        return bus.call(kName, kPath, std::string(kPlayer) + "." + method, std::move(args)).has_value();
    }
    // Waits for the watcher's next publication to show `text` in `property`.
    bool wait_for(const std::string& property, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (get(property).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
};

TEST(MediaControls, AClientSeesWhatPlays) {
    Controls c;
    ASSERT_TRUE(c.bus.running());
    ASSERT_TRUE(c.start());
    const std::string metadata = c.get("Metadata");
    EXPECT_NE(metadata.find("'xesam:title': <'trip.mkv'>"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("'mpris:length': <int64 60000000>"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("/org/nuvra/Nuvra/track/7"), std::string::npos) << metadata;
    EXPECT_EQ(c.get("PlaybackStatus"), "(<'Playing'>,)\n");
    EXPECT_EQ(c.get("Position"), "(<int64 12500000>,)\n");
    EXPECT_EQ(c.get("CanGoNext"), "(<true>,)\n");
    EXPECT_EQ(c.bus.property(kName, kPath, "org.mpris.MediaPlayer2", "Identity").value_or(""), "(<'Nuvra'>,)\n");

    // The watcher follows the state: another file, then nothing open.
    c.state->now_playing.set(NowPlaying{.title = "second.mkv", .item = 8});
    EXPECT_TRUE(c.wait_for("Metadata", "'second.mkv'"));
    c.state->now_playing.set(std::nullopt);
    EXPECT_TRUE(c.wait_for("PlaybackStatus", "'Stopped'"));
    EXPECT_EQ(c.get("Metadata"), "(<@a{sv} {}>,)\n");
}

TEST(MediaControls, CallsReachThePlayer) {
    Controls c;
    ASSERT_TRUE(c.start());
    PlayerControl& playback = c.state->playback;

    ASSERT_TRUE(c.call("PlayPause"));
    EXPECT_TRUE(playback.paused);
    EXPECT_TRUE(c.wait_for("PlaybackStatus", "'Paused'"));
    ASSERT_TRUE(c.call("Play"));
    EXPECT_FALSE(playback.paused);

    ASSERT_TRUE(c.call("Next"));
    EXPECT_EQ(playback.item_step.exchange(0), 1);
    ASSERT_TRUE(c.call("Previous"));
    EXPECT_EQ(playback.item_step.exchange(0), -1);
    ASSERT_TRUE(c.call("Stop"));
    EXPECT_EQ(playback.escape_requests, 1u);

    // Seeks become relative requests; a position past the end or of another track is dropped.
    ASSERT_TRUE(c.call("Seek", {"5000000"}));
    EXPECT_EQ(playback.seek_delta.exchange(MediaTime::zero()), std::chrono::seconds(5));
    ASSERT_TRUE(c.call("SetPosition", {"/org/nuvra/Nuvra/track/7", "30000000"}));
    EXPECT_EQ(playback.seek_delta.exchange(MediaTime::zero()), std::chrono::seconds(30) - playback.position.load());
    ASSERT_TRUE(c.call("SetPosition", {"/org/nuvra/Nuvra/track/7", "61000000"}));
    ASSERT_TRUE(c.call("SetPosition", {"/org/nuvra/Nuvra/track/6", "30000000"}));
    EXPECT_EQ(playback.seek_delta.load(), MediaTime::zero());
    ASSERT_TRUE(c.call("Seek", {"100000000"}));  // past the end: to the end
    EXPECT_EQ(playback.seek_delta.exchange(MediaTime::zero()), std::chrono::seconds(60) - playback.position.load());

    ASSERT_TRUE(c.bus.call(kName, kPath, "org.mpris.MediaPlayer2.Raise"));
    EXPECT_EQ(c.raised, 1);

    // While a dialog holds the keys, the controls change nothing.
    c.state->keys.key_capture_active = true;
    ASSERT_TRUE(c.call("PlayPause"));
    ASSERT_TRUE(c.call("Seek", {"5000000"}));
    EXPECT_FALSE(playback.paused);
    EXPECT_EQ(playback.seek_delta.load(), MediaTime::zero());
}

TEST(MediaControls, WithoutASessionBusTheyDoNotStart) {
    nuvra::test::TempDir runtime;
    const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old_runtime ? old_runtime : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    auto started = MediaControls::start(std::make_shared<SharedWindowState>(), {});
    if (old_runtime) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "no session bus");
}

}  // namespace
}  // namespace nuvra::native::shell::test

// A network stream's sound in the running program: a clip served over the test's own loopback
// HTTP server (with byte ranges, so that it can seek) is read once, by the video demultiplexer,
// which feeds its sound to the player through the audio bridge. The tone reaches the test's own
// PulseAudio null sink, after a seek the sound plays again from the new position, and when the
// default sink changes the fed player is rebuilt there on its re-armed bridge; the end of the
// stream returns to the start screen.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "audio/pulse_server.h"
#include "e2e/program_run.h"
#include "e2e/sound_checks.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";

// Serves one folder on 127.0.0.1 with byte ranges; writes its port to the file it is given.
constexpr const char* kRangeServer = R"(import http.server, os, re, sys

class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            self.send_error(404)
            return None
        size = os.path.getsize(path)
        start, end = 0, size - 1
        asked = re.match(r'bytes=(\d+)-(\d*)', self.headers.get('Range', ''))
        if asked:
            start = int(asked.group(1))
            end = min(int(asked.group(2)), size - 1) if asked.group(2) else size - 1
            if start >= size:
                self.send_error(416)
                return None
            self.send_response(206)
            self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, end, size))
        else:
            self.send_response(200)
        self.send_header('Content-Type', 'video/x-matroska')
        self.send_header('Accept-Ranges', 'bytes')
        self.send_header('Content-Length', str(end - start + 1))
        self.end_headers()
        body = open(path, 'rb')
        body.seek(start)
        self.left = end - start + 1
        return body

    def copyfile(self, source, target):
        try:
            while self.left > 0:
                chunk = source.read(min(65536, self.left))
                if not chunk:
                    break
                target.write(chunk)
                self.left -= len(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass

os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
with open(sys.argv[2] + '.part', 'w') as out:
    out.write(str(server.server_address[1]))
os.rename(sys.argv[2] + '.part', sys.argv[2])
server.serve_forever()
)";

// The sound clock readings the loop logs in `text`.
std::vector<double> audio_clock_readings(const std::string& text) {
    static const std::regex line(R"(sync: picture (-?[0-9.]+) ms, clock (-?[0-9.]+) ms \(audio\))");
    std::vector<double> clocks;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        clocks.push_back(std::stod((*it)[2]));
    return clocks;
}

TEST(FedAudio, AStreamsSoundComesThroughTheDemultiplexerAndResumesAfterASeek) {
    PulseServer& pulse = PulseServer::get();
    ASSERT_TRUE(pulse.is_running()) << "the test's PulseAudio server did not start";
    pulse.pactl({"set-default-sink", "nuvra_a"});
    TempDir media;
    ASSERT_TRUE(make_tone_clip(media.path() / "clip.mkv", "320x180", 20));
    const fs::path script = media.path() / "serve.py", port_file = media.path() / "port";
    std::ofstream(script) << kRangeServer;
    ChildProcess server("/usr/bin/python3", {script.string(), media.path().string(), port_file.string()}, {});
    ASSERT_TRUE(server.started());
    for (int i = 0; i < 500 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(10ms);
    const std::string port = read_text(port_file);
    ASSERT_FALSE(port.empty()) << "the HTTP server did not start";
    const std::string url = "http://127.0.0.1:" + port + "/clip.mkv";

    XvfbSession x(1280, 720);
    ProgramFolders folders;
    const fs::path log = folders.root.path() / "nuvra.log";
    std::ofstream(folders.profile / "settings.json")
        << R"({"output_mode_windowed": "mono-left", "playlist_end": "stop", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";
    auto nuvra = start_logged({url}, folders.env(x.display_name(), "info,nuvra::app::render_loop::sync=debug"), log);
    const auto window = x.wait_for_window(kTitle, 30s);
    ASSERT_TRUE(window) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "video: first-frame PTS", 30s)) << read_text(log);
    // The sound comes from the demultiplexer's feed, not from a second reader of the stream.
    ASSERT_TRUE(wait_for_text(log, "audio decode (fed): initial anchor", 10s)) << read_text(log);
    EXPECT_EQ(read_text(log).find("audio player: "), std::string::npos) << read_text(log);
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(monitor_rms("nuvra_a"), 0.03) << read_text(log);
    x.screenshot().save_png(test_output_dir() / "fed_audio_playing.png");

    // Ten seconds on: the seek goes to the fed player and to the picture; the sound plays again
    // from past the target, with the picture timed by it.
    const std::string window_id = std::to_string(window->id);
    run_on(x, "xdotool windowfocus --sync " + window_id + " key Right");
    ASSERT_TRUE(wait_for_text(log, "(delta, playing, audio: fed)", 5s)) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "audio decode (fed): post-seek anchor", 10s)) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "(video ready)", 10s)) << read_text(log);
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(monitor_rms("nuvra_a"), 0.03) << "no sound after the seek\n" << read_text(log);
    {
        const std::string text = read_text(log);
        const auto clocks = audio_clock_readings(text.substr(text.rfind("(video ready)")));
        ASSERT_FALSE(clocks.empty()) << text;
        EXPECT_GT(clocks.back(), 10'000.0) << "the picture is not timed by the sound after the seek";
    }
    EXPECT_EQ(read_text(log).find("fed audio open"), std::string::npos) << read_text(log);

    // Another default sink: one rebuild of the fed player, resumed where playback stood, the
    // picture and the sound sought there together, and the tone on the new sink.
    pulse.pactl({"set-default-sink", "nuvra_b"});
    ASSERT_TRUE(wait_for_text(log, "audio: rebuilding player after an output device change", 10s)) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "audio bridge: re-armed for a new consumer", 5s)) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "audio: fed player rebuilt, resuming at ", 5s)) << read_text(log);
    const std::string rebuilt = read_text(log);
    const std::size_t at = rebuilt.rfind("audio: fed player rebuilt, resuming at ") + 39;
    const long resumed_ms = std::stol(rebuilt.substr(at));
    EXPECT_GT(resumed_ms, 10'000) << rebuilt;
    ASSERT_TRUE(wait_for_text(log, "seek dispatch: target " + std::to_string(resumed_ms) + " ms (absolute, playing, audio: fed)", 5s))
        << read_text(log);
    std::this_thread::sleep_for(1s);
    EXPECT_GT(monitor_rms("nuvra_b"), 0.03) << "no sound on the new default sink\n" << read_text(log);
    const std::string text = read_text(log);
    EXPECT_EQ(text.find("audio: rebuilding player after"), text.rfind("audio: rebuilding player after")) << text;
    pulse.pactl({"set-default-sink", "nuvra_a"});

    // The stream plays to its end, the fed sound with it, and the start screen comes back.
    ASSERT_TRUE(wait_for_text(log, "video: end of stream", 15s)) << read_text(log);
    ASSERT_TRUE(wait_for_text(log, "playlist: past its last entry - returning to StartScreen", 5s)) << read_text(log);

    ASSERT_TRUE(x.request_close(*window));
    EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
}

}  // namespace
}  // namespace nuvra::test

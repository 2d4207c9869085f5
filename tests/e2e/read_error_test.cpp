// Videos whose data ends early: a file cut off mid-way plays to the cut and ends as at its end;
// a stream whose connection drops and cannot be taken up again reports the read error, and its
// playback ends there too.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "e2e/program_run.h"
#include "support/loopback_listener.h"
#include "support/run_tool.h"

namespace nuvra::test {
namespace {

constexpr const char* kSettings =
    R"({"output_mode_windowed": "mono-left", "playlist_end": "stop", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";

bool make_clip(const fs::path& path, const std::vector<std::string>& format) {
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-t", "6", "-pix_fmt", "yuv420p",
                                  "-c:v", "libx264", "-preset", "ultrafast", "-g", "25"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(path.string());
    return run_ffmpeg(args);
}

// Serves one body over loopback HTTP once, announcing its whole length but sending only the first
// half before closing; every later request (a reconnect) is refused.
class DroppingServer {
public:
    explicit DroppingServer(std::string body) : body_(std::move(body)) {
        if (listener_.port() > 0) thread_ = std::jthread([this] { serve(); });
    }
    ~DroppingServer() {
        stopping_ = true;
        ::shutdown(listener_.fd(), SHUT_RDWR);  // wakes the accept
        if (thread_.joinable()) thread_.join();
    }
    DroppingServer(const DroppingServer&) = delete;
    DroppingServer& operator=(const DroppingServer&) = delete;
    int port() const { return listener_.port(); }
    int refused() const { return refused_; }

private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string reply;
            if (served_++ == 0) {
                reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " + std::to_string(body_.size()) +
                        "\r\nConnection: close\r\n\r\n" + body_.substr(0, body_.size() / 2);
            } else {
                ++refused_;
                reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            }
            for (std::size_t sent = 0; sent < reply.size();) {
                const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    std::string body_;
    LoopbackListener listener_;
    std::atomic<bool> stopping_{false};
    int served_ = 0;
    std::atomic<int> refused_{0};
    std::jthread thread_;
};

TEST(ReadError, AFileCutOffMidWayPlaysToTheCutAndEnds) {
    TempDir media;
    const fs::path whole = media.path() / "whole.mp4";
    // The index at the front names samples past the cut.
    ASSERT_TRUE(make_clip(whole, {"-movflags", "+faststart"}));
    const fs::path clip = media.path() / "cut.mp4";
    fs::copy_file(whole, clip);
    fs::resize_file(clip, fs::file_size(whole) / 2);

    WindowedRun run;
    run.start(kSettings, {clip.string()});
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "video: first-frame PTS", 30s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "video: end of stream", 20s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "playlist: past its last entry - returning to StartScreen", 5s))
        << read_text(run.log);
    EXPECT_EQ(read_text(run.log).find("video stalled for"), std::string::npos) << read_text(run.log);
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

TEST(ReadError, AStreamThatDropsMidWayReportsTheReadErrorAndEnds) {
    TempDir media;
    const fs::path clip = media.path() / "clip.ts";
    ASSERT_TRUE(make_clip(clip, {"-f", "mpegts"}));
    DroppingServer server(read_text(clip));
    ASSERT_GT(server.port(), 0);

    WindowedRun run;
    run.start(kSettings, {"http://127.0.0.1:" + std::to_string(server.port()) + "/clip.ts"});
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "video: first-frame PTS", 30s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "decoder read error: ", 30s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "video: end of stream", 10s)) << read_text(run.log);
    const std::string log = read_text(run.log);
    EXPECT_GT(server.refused(), 0);
    EXPECT_EQ(log.find("decoder read error: "), log.rfind("decoder read error: ")) << log;  // once
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

}  // namespace
}  // namespace nuvra::test

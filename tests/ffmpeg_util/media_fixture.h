// Test media made at test time with the `ffmpeg` tool (started with an argument list, no shell)
// into a temporary folder, once per test program. Every clip is 160x120 at 25 pictures per
// second; a 16x16 block in the top-left corner has the luma 3 x (picture index), so a decoded
// picture tells which one it is. Clips with sound carry a 440 Hz sine.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/media_time.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {

inline constexpr int kClipFrames = 75;                   // 3 s at 25 Hz
inline constexpr MediaTime kFrameDuration{400'000};  // one picture at 25 Hz

// The numbered test pattern: testsrc2 with the index block, optionally interlaced-coded.
inline std::string pattern_filter() {
    return "testsrc2=s=160x120:r=25:d=3,format=yuv420p,"
           "geq=lum='if(lt(X,16)*lt(Y,16),N*3,lum(X,Y))':cb='cb(X,Y)':cr='cr(X,Y)'";
}

// The index a decoded 8-bit picture shows in its block (reads the block's middle).
inline int picture_index(const std::uint8_t* luma, std::uint32_t stride) {
    int sum = 0;
    for (int y = 6; y < 10; ++y) {
        for (int x = 6; x < 10; ++x) sum += luma[y * stride + x];
    }
    return static_cast<int>(std::lround(sum / 16.0 / 3.0));
}

inline void truncate_copy(const std::filesystem::path& from, const std::filesystem::path& to, double fraction) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    bytes.resize(static_cast<std::size_t>(bytes.size() * fraction));
    std::ofstream(to, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct VideoClip {
    std::string name;       // file name, also the test's label
    std::vector<std::string> codec_args;
};

// The coded clips of the matrix: H.264, HEVC and VP9 in MP4 and Matroska, all with sound.
inline const std::vector<VideoClip>& video_clips() {
    static const std::vector<VideoClip> clips{
        {"h264.mp4", {"-c:v", "libx264", "-crf", "18", "-g", "25", "-c:a", "aac", "-movflags", "+faststart"}},
        {"h264.mkv", {"-c:v", "libx264", "-crf", "18", "-g", "25", "-c:a", "aac"}},
        {"hevc.mp4", {"-c:v", "libx265", "-crf", "18", "-g", "25", "-x265-params", "log-level=error",
                      "-tag:v", "hvc1", "-c:a", "aac", "-movflags", "+faststart"}},
        {"hevc.mkv", {"-c:v", "libx265", "-crf", "18", "-g", "25", "-x265-params", "log-level=error", "-c:a", "aac"}},
        {"vp9.mp4", {"-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-g", "25", "-deadline", "realtime",
                     "-cpu-used", "8", "-c:a", "aac", "-movflags", "+faststart"}},
        {"vp9.mkv", {"-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-g", "25", "-deadline", "realtime",
                     "-cpu-used", "8", "-c:a", "libopus"}},
    };
    return clips;
}

// A test-name suffix for a clip file name ("h264.mp4" → "h264_mp4").
inline std::string clip_test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) c = c == '.' ? '_' : c;
    return name;
}

// Made once per test program; paths stay valid until the program ends.
class TestMedia {
public:
    static TestMedia& get() {
        static TestMedia* media = new TestMedia();  // outlives every test; the folder goes at exit
        return *media;
    }

    std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
    bool is_ready() const { return is_ready_; }

    // Makes a clip on first use; false when ffmpeg failed.
    bool make(const std::string& name) {
        const auto out = path(name);
        if (std::filesystem::exists(out)) return true;
        for (const auto& clip : video_clips()) {
            if (clip.name == name) return make_clip(clip.codec_args, out);
        }
        if (name == "interlaced.mkv") {
            return run_ffmpeg({"-f", "lavfi", "-i", pattern_filter() + ",setfield=tff", "-c:v", "libx264", "-crf", "18",
                               "-g", "25", "-flags", "+ilme+ildct", "-x264-params", "interlaced=1:tff=1", out.string()});
        }
        if (name == "audio.m4a") {
            return run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "aac",
                               out.string()});
        }
        if (name == "still.png") {
            return run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-frames:v", "1", out.string()});
        }
        if (name == "h264_1080p.mp4") {
            return run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264", "-preset",
                               "veryfast", "-pix_fmt", "yuv420p", out.string()});
        }
        return false;
    }

private:
    TestMedia() { is_ready_ = !dir_.path().empty(); }

    bool make_clip(const std::vector<std::string>& codec_args, const std::filesystem::path& out) {
        std::vector<std::string> args{"-f", "lavfi", "-i", pattern_filter(), "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=48000:duration=3"};
        args.insert(args.end(), codec_args.begin(), codec_args.end());
        args.push_back("-shortest");
        args.push_back(out.string());
        return run_ffmpeg(args);
    }

    TempDir dir_;
    bool is_ready_ = false;
};

}  // namespace nuvra::test

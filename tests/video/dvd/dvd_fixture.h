// DVD-Video discs made at test time: MPEG-2 program streams from ffmpeg (-target ntsc-dvd),
// authored by dvdauthor into a VIDEO_TS folder, and written by genisoimage into a UDF image.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_tool.h"

namespace nuvra::video::dvd::test {

namespace fs = std::filesystem;

// An NTSC DVD MPEG of `seconds` of testsrc2 (or a plain colour) with a tone, 15-frame GOPs.
inline bool make_dvd_mpeg(const fs::path& out, double seconds, const std::string& colour = {}) {
    const std::string video = colour.empty() ? "testsrc2=size=720x480:rate=30000/1001"
                                             : "color=c=" + colour + ":size=720x480:rate=30000/1001";
    return nuvra::test::run_ffmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                    "-t", std::to_string(seconds), "-target", "ntsc-dvd", "-g", "15", out.string()});
}

// Runs dvdauthor on `xml` (its dest names the disc folder); true when it succeeded.
inline bool author_dvd(const fs::path& folder, const std::string& xml) {
    const fs::path file = folder / "dvd.xml";
    std::ofstream(file) << xml;
    setenv("VIDEO_FORMAT", "NTSC", 1);
    return nuvra::test::run_tool({"dvdauthor", "-x", file.string()}, folder);
}

// A UDF image of the disc folder `root` (which holds VIDEO_TS).
inline bool make_dvd_image(const fs::path& root, const fs::path& image) {
    return nuvra::test::run_tool({"genisoimage", "-quiet", "-dvd-video", "-udf", "-o", image.string(), root.string()});
}

}  // namespace nuvra::video::dvd::test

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
                                    "-t", std::to_string(seconds), "-target", "ntsc-dvd", "-aspect", "4:3", "-g", "15",
                                    out.string()});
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

// A disc whose first-play chain shows the title menu: a green still picture (held without end)
// with two buttons, the upper one (100,100)-(300,200) leading to title 1 (`first`), the
// lower one (100,260)-(300,360) to title 2 (`second`). Gives the disc folder.
inline fs::path make_menu_disc(const fs::path& folder, const std::string& first, const std::string& second,
                               double seconds = 30) {
    using nuvra::test::run_ffmpeg;
    const std::string hl = "color=c=black@0.0:s=720x480,format=rgba,"
                           "drawbox=x=100:y=100:w=200:h=100:color=yellow@1:t=fill,"
                           "drawbox=x=100:y=260:w=200:h=100:color=yellow@1:t=fill";
    if (!run_ffmpeg({"-f", "lavfi", "-i", "color=c=black@0.0:s=720x480,format=rgba", "-frames:v", "1", (folder / "sp.png").string()}) ||
        !run_ffmpeg({"-f", "lavfi", "-i", hl, "-frames:v", "1", (folder / "hl.png").string()}) ||
        !make_dvd_mpeg(folder / "menu.mpg", 1, "green") || !make_dvd_mpeg(folder / "one.mpg", seconds, first) ||
        !make_dvd_mpeg(folder / "two.mpg", seconds, second))
        return {};
    std::ofstream(folder / "sp.xml") << R"(<subpictures><stream>
<spu force="yes" start="00:00:00.00" image="sp.png" highlight="hl.png" select="hl.png">
<button name="b1" x0="100" y0="100" x1="300" y1="200" down="b2"/>
<button name="b2" x0="100" y0="260" x1="300" y1="360" up="b1"/></spu></stream></subpictures>)";
    const std::string spumux = "spumux -m dvd sp.xml < menu.mpg > menu_sp.mpg";
    if (!nuvra::test::run_tool({"sh", "-c", spumux}, folder)) return {};
    if (!author_dvd(folder, R"(<dvdauthor dest="disc"><vmgm><fpc>jump menu 1;</fpc><menus>
<pgc entry="title"><button name="b1">jump title 1;</button><button name="b2">jump title 2;</button>
<vob file="menu_sp.mpg" pause="inf"/></pgc></menus></vmgm>
<titleset><titles><pgc><vob file="one.mpg"/></pgc><pgc><vob file="two.mpg"/></pgc></titles></titleset></dvdauthor>)"))
        return {};
    return folder / "disc";
}

}  // namespace nuvra::video::dvd::test

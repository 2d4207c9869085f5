// The checks of a subtitle export request before any thread starts: the Blu-ray and cinema
// frame rates, the reading of the track, and which format a request of several bits exports.
#include <gtest/gtest.h>

#include "app/render_loop/playback/subtitle_export.h"
#include "subtitle/export/export.h"

namespace nuvra::app::render_loop::playback {
namespace {

namespace ex = subtitle::exporter;
using Kind = SubtitleExportDecision::Kind;

TEST(SubtitleExportRequest, RatesAndReadingDecideWhatStarts) {
    struct Case {
        const char* name;
        std::uint32_t request, rate;
        bool selected, read;
        Kind kind;
        std::string toast;
    };
    const Case cases[] = {
        {"nothing asked", 0, 25'000, true, true, Kind::Nothing, ""},
        {"Blu-ray 3D at 23.976", ex::kRequestBluray3d, 23'976, true, true, Kind::Picture, ""},
        {"Blu-ray 3D at 30", ex::kRequestBluray3d, 30'000, true, true, Kind::Refused, "toast.subtitleExport.blurayRate"},
        {"PGS at 30 goes on", ex::kRequestPgs, 30'000, true, true, Kind::Picture, ""},
        {"PGS while reading", ex::kRequestPgs, 25'000, true, false, Kind::Refused, "toast.subtitleExport.notRead"},
        {"PGS without a track", ex::kRequestPgs, 25'000, false, false, Kind::Picture, ""},
        {"SMPTE at 29.97", ex::kRequestSmpte, 29'970, true, true, Kind::Refused, "toast.subtitleExport.cinemaRate"},
        {"SMPTE at 30", ex::kRequestSmpte, 30'000, true, true, Kind::Text, ""},
        {"SMPTE at 120", ex::kRequestSmpte, 120'000, true, true, Kind::Refused, "toast.subtitleExport.cinemaRate"},
        {"SRT at 23.976", ex::kRequestSubRip, 23'976, true, true, Kind::Text, ""},
        {"SRT while reading", ex::kRequestSubRip, 25'000, true, false, Kind::Refused, "toast.subtitleExport.notRead"},
    };
    for (const Case& c : cases) {
        const SubtitleExportDecision d = decide_subtitle_export(c.request, c.rate, c.selected, c.read);
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.toast_key, c.toast) << c.name;
    }
    const SubtitleExportDecision bluray = decide_subtitle_export(ex::kRequestBluray3d, 23'976, true, true);
    EXPECT_TRUE(bluray.bluray3d);
    EXPECT_EQ(bluray.rate_code, 1);
    EXPECT_FALSE(decide_subtitle_export(ex::kRequestPgs | ex::kRequestBluray3d, 25'000, true, true).bluray3d);
    EXPECT_FALSE(decide_subtitle_export(ex::kRequestPgs, 30'000, true, true).rate_code);
}

}  // namespace
}  // namespace nuvra::app::render_loop::playback

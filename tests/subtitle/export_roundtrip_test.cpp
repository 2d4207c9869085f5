// Exported subtitle files read back: SRT, WebVTT, ASS and both 3D-ASS layouts through the
// program's FFmpeg-backed reader and through the ffmpeg tool, IMSC through the program's TTML
// reader and through the imsc package (an IMSC 1.2 reader outside the program), with the same
// times, texts and (where the format keeps it) depth.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>

#include "subtitle/decoder/decoder.h"
#include "subtitle/export/export.h"
#include "subtitle/ttml/ttml.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::subtitle::exporter {
namespace {

constexpr MediaTime ms(std::int64_t v) { return MediaTime{v * 10'000}; }

std::string joined(const CueText& text) {
    std::string out;
    for (const StyledRun& run : text.runs) out += run.text;
    return out;
}

// A small track with what each format has to carry or report: styles, a fixed and a moving
// position, a depth that stays and one that changes, a fade, an overlap, and a top line.
std::vector<ExportCue> sample_cues() {
    std::vector<ExportCue> cues;
    const auto add = [&](std::int64_t start, std::int64_t end, std::vector<StyledRun> runs) -> ExportCue& {
        ExportCue cue;
        cue.start = ms(start), cue.end = ms(end), cue.runs = std::move(runs);
        return cues.emplace_back(std::move(cue));
    };
    CueStyle bold;
    bold.bold = true;
    CueStyle red;
    red.color = Rgba{255, 0, 0, 255};
    red.italic = true;
    add(1000, 2500, {{"Hello ", {}}, {"world", bold}});
    ExportCue& placed = add(3000, 4000, {{"Placed & red", red}});
    placed.position = FixedPosition{0.25f, 0.2f};
    placed.depth = make_scalar_track({{.time = ms(0), .value = 0.02f}});
    ExportCue& moving = add(5000, 7000, {{"Two\nlines", {}}});
    moving.position = make_motion_track({{.time = ms(0), .x = 0.2f, .y = 0.8f}, {.time = ms(2000), .x = 0.8f, .y = 0.8f}});
    moving.depth = make_scalar_track({{.time = ms(0), .value = 0}, {.time = ms(2000), .value = 0.03f}});
    moving.opacity = make_scalar_track({{.time = ms(0), .value = 0}, {.time = ms(500), .value = 1},
                                        {.time = ms(1500), .value = 1}, {.time = ms(2000), .value = 0}});
    ExportCue& top = add(6000, 8000, {{"Top line", {}}});
    top.region = 0;
    return cues;
}

std::vector<Cue> read_with_our_reader(const std::filesystem::path& path) {
    auto reader = decoder::open_seekable_stream(path, 0);
    EXPECT_TRUE(reader) << reader.error().text();
    std::vector<Cue> cues;
    if (!reader) return cues;
    for (int i = 0; i < 1000; ++i) {
        feed::SubtitleEvent event = (*reader)->read_next_cue();
        if (auto* cue = std::get_if<feed::CueEvent>(&event)) cues.push_back(cue->cue);
        else if (!std::holds_alternative<feed::ClearEvent>(event)) break;
    }
    return cues;
}

std::filesystem::path write(const std::filesystem::path& folder, SubtitleExportFormat format,
                            const std::vector<ExportCue>& cues) {
    const auto path = subtitle_export_path(folder / "clip.mkv", std::nullopt, export_extension(format));
    EXPECT_TRUE(text_subtitle_export_job(format, cues, {}, path));
    return path;
}

// The start and end of every cue that ffmpeg writes when it turns the file into SubRip.
std::multiset<std::string> ffmpeg_srt_times(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto out = folder / (path.filename().string() + ".ffmpeg.srt");
    EXPECT_TRUE(test::run_ffmpeg({"-i", path.string(), "-c:s", "srt", out.string()})) << path;
    std::ifstream in(out);
    std::multiset<std::string> times;
    for (std::string line; std::getline(in, line);)
        if (line.find(" --> ") != std::string::npos) times.insert(line);
    return times;
}

// FFmpeg's SubRip decoder shows "&amp;", "&lt;" and "&gt;" as written; the writer escapes the
// three as the format's HTML-like markup asks.
std::string unescaped(std::string text) {
    for (const auto& [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string_view(from).size(), to);
    return text;
}

TEST(ExportRoundTrip, TextFormatsReadBackWithTheirTimesAndTexts) {
    test::TempDir dir;
    std::vector<ExportCue> cues = sample_cues();
    // FFmpeg 5.1's WebVTT reader stops at a STYLE block, which coloured runs bring: the colour
    // stays out of this list so that the reader sees the cues at all.
    std::vector<ExportCue> uncoloured = cues;
    for (ExportCue& cue : uncoloured)
        for (StyledRun& run : cue.runs) run.style.color.reset();
    const std::multiset<std::string> expected_times{"00:00:01,000 --> 00:00:02,500", "00:00:03,000 --> 00:00:04,000",
                                                    "00:00:05,000 --> 00:00:07,000", "00:00:06,000 --> 00:00:08,000"};
    for (SubtitleExportFormat format : {SubtitleExportFormat::SubRip, SubtitleExportFormat::WebVtt, SubtitleExportFormat::Ass}) {
        const auto path = write(dir.path(), format, format == SubtitleExportFormat::WebVtt ? uncoloured : cues);
        const std::vector<Cue> back = read_with_our_reader(path);
        ASSERT_EQ(back.size(), cues.size()) << path;
        for (std::size_t i = 0; i < cues.size(); ++i) {
            SCOPED_TRACE(path.filename().string() + " cue " + std::to_string(i));
            EXPECT_EQ(back[i].start, cues[i].start);
            EXPECT_EQ(back[i].end, cues[i].end);
            std::string want;
            for (const StyledRun& run : cues[i].runs) want += run.text;
            const std::string got = joined(back[i].text());
            EXPECT_EQ(format == SubtitleExportFormat::SubRip ? unescaped(got) : got, want);
        }
        EXPECT_EQ(ffmpeg_srt_times(path, dir.path()), expected_times) << path;
        if (format == SubtitleExportFormat::Ass) {
            // The depth tracks come back from the extradata; the styles and placement from the tags.
            ASSERT_TRUE(back[1].text().depth);
            EXPECT_FLOAT_EQ(back[1].text().depth->front().value, 0.02f);
            ASSERT_TRUE(back[2].text().depth);
            EXPECT_EQ(back[2].text().depth->size(), 2u);
            EXPECT_TRUE(back[0].text().runs.back().style.bold.value_or(false));
            EXPECT_EQ(back[1].text().runs[0].style.color, (Rgba{255, 0, 0, 255}));
            ASSERT_TRUE(back[1].text().position);
            const auto* fixed = std::get_if<FixedPosition>(&*back[1].text().position);
            ASSERT_TRUE(fixed);
            EXPECT_NEAR(fixed->x, 0.25f, 0.001f);
            EXPECT_TRUE(back[2].text().fade);
            EXPECT_EQ(back[3].text().align_v, VerticalAlign::Top);
        }
    }
}

TEST(ExportRoundTrip, ThreeDAssGivesEachEyeItsCopyInItsHalf) {
    test::TempDir dir;
    const std::vector<ExportCue> cues = sample_cues();
    for (SubtitleExportFormat format : {SubtitleExportFormat::AssSideBySide, SubtitleExportFormat::AssTopBottom}) {
        const auto path = write(dir.path(), format, cues);
        const std::vector<Cue> back = read_with_our_reader(path);
        ASSERT_GE(back.size(), 2 * cues.size()) << path;
        // Every exported cue's text shows in both eyes over exactly its own time.
        for (const ExportCue& cue : cues) {
            std::string want;
            for (const StyledRun& run : cue.runs) want += run.text;
            MediaTime first = MediaTime::max(), last = MediaTime::min();
            int copies = 0;
            for (const Cue& b : back)
                if (joined(b.text()) == want) {
                    first = std::min(first, b.start), last = std::max(last, b.end);
                    ++copies;
                }
            EXPECT_GE(copies, 2) << want;
            EXPECT_EQ(first, cue.start) << want;
            EXPECT_EQ(last, cue.end) << want;
        }
        // The fixed cue of depth 0.02: the left copy right of the right one, both in their halves.
        std::vector<FixedPosition> placed;
        for (const Cue& b : back)
            if (joined(b.text()) == "Placed & red" && b.text().position)
                if (const auto* p = std::get_if<FixedPosition>(&*b.text().position)) placed.push_back(*p);
        ASSERT_EQ(placed.size(), 2u);
        if (format == SubtitleExportFormat::AssSideBySide) {
            EXPECT_NEAR(placed[0].x, (0.25f + 0.01f) * 0.5f, 0.001f);
            EXPECT_NEAR(placed[1].x, (0.25f - 0.01f) * 0.5f + 0.5f, 0.001f);
        } else {
            EXPECT_NEAR(placed[0].y, 0.1f, 0.001f);
            EXPECT_NEAR(placed[1].y, 0.6f, 0.001f);
        }
        EXPECT_FALSE(ffmpeg_srt_times(path, dir.path()).empty());
    }
}

std::filesystem::path npm_tools() { return std::filesystem::path(NUVRA_SOURCE_DIR) / "third_party" / "npm_tools" / "node_modules"; }

// The presentation boundaries (seconds, three decimals) that the imsc package finds.
std::vector<std::string> imsc_boundaries(const std::filesystem::path& document, const std::filesystem::path& folder) {
    const auto out = folder / "imsc.out";
    const std::string command = "node '" + std::string(NUVRA_SOURCE_DIR) + "/tests/subtitle/tools/imsc_check.js' '" +
                                npm_tools().string() + "' '" + document.string() + "' > '" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(status, 0) << text.str();
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

TEST(ExportRoundTrip, ImscIsReadByOurReaderAndByTheImscPackageWithTheSameBoundaries) {
    ASSERT_TRUE(std::filesystem::exists(npm_tools() / "imsc" / "package.json"))
        << "the imsc package is missing: run scripts/setup.sh";
    test::TempDir dir;
    const std::vector<ExportCue> cues = sample_cues();
    const auto path = write(dir.path(), SubtitleExportFormat::Imsc, cues);
    std::ifstream in(path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto tracks = ttml::read_ttml_bytes(bytes.str(), std::nullopt);
    ASSERT_TRUE(tracks) << tracks.error().text();
    ASSERT_EQ(tracks->size(), 1u);
    const std::vector<Cue>& back = tracks->front().cues;

    // Our reader cuts the animated cue into its steps: every exported cue's text covers its time.
    for (const ExportCue& cue : cues) {
        std::string want;
        for (const StyledRun& run : cue.runs) want += run.text;
        MediaTime first = MediaTime::max(), last = MediaTime::min();
        for (const Cue& b : back)
            if (joined(b.text()) == want) first = std::min(first, b.start), last = std::max(last, b.end);
        EXPECT_EQ(first, cue.start) << want;
        EXPECT_EQ(last, cue.end) << want;
    }
    for (const Cue& b : back)
        if (joined(b.text()) == "Placed & red") {
            ASSERT_TRUE(b.text().depth);
            EXPECT_NEAR(b.text().depth->front().value, 0.02f, 1e-4f);
        }

    // The outside reader: every cue boundary is a presentation boundary, and the steps of the
    // animated cue lie inside it.
    const std::vector<std::string> found = imsc_boundaries(path, dir.path());
    const std::set<std::string> boundaries(found.begin(), found.end());
    for (const char* t : {"1.000", "2.500", "3.000", "4.000", "5.000", "6.000", "7.000", "8.000"})
        EXPECT_TRUE(boundaries.contains(t)) << t;
    for (const std::string& t : boundaries) {
        const double s = std::stod(t);
        EXPECT_TRUE(s == 0 || (s >= 1 && s <= 2.5) || (s >= 3 && s <= 8)) << t;
    }
    EXPECT_GT(boundaries.size(), 10u);  // the moving, fading cue is presented in steps

    // An empty list is a valid document too.
    std::filesystem::create_directory(dir.path() / "empty");
    const auto empty = write(dir.path() / "empty", SubtitleExportFormat::Imsc, {});
    EXPECT_EQ(imsc_boundaries(empty, dir.path()).size(), 1u);
}

}  // namespace
}  // namespace nuvra::subtitle::exporter

// The text subtitle writers, their shared ASS and keyframe operations and the loss report, on the
// documents and values the formats fix.
#include <gtest/gtest.h>

#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter {
namespace {

using namespace internal;

constexpr MediaTime ms(std::int64_t v) { return MediaTime{v * 10'000}; }

ExportCue text_cue(std::string text, std::int64_t start_ms, std::int64_t end_ms) {
    ExportCue cue;
    cue.runs.push_back({std::move(text), {}});
    cue.start = ms(start_ms);
    cue.end = ms(end_ms);
    return cue;
}

ScalarTrack scalar(std::vector<std::pair<std::int64_t, float>> keys,
                   KeyframeEasing::Kind kind = KeyframeEasing::Kind::Linear) {
    std::vector<ScalarKeyframe> out;
    for (auto [t, v] : keys) out.push_back({.time = ms(t), .easing = {.kind = kind}, .value = v});
    return make_scalar_track(std::move(out));
}

MotionTrack motion(std::vector<std::tuple<std::int64_t, float, float>> keys,
                   KeyframeEasing easing = {.kind = KeyframeEasing::Kind::Linear}) {
    std::vector<MotionKeyframe> out;
    for (auto [t, x, y] : keys) out.push_back({.time = ms(t), .x = x, .y = y, .easing = easing});
    return make_motion_track(std::move(out));
}

// ---- keyframes ----

TEST(Keyframes, CutsPlansAndFitsFades) {
    const KeyframeEasing ease{.kind = KeyframeEasing::Kind::CubicBezier, .x1 = 0.25f, .y1 = 0.1f, .x2 = 0.25f, .y2 = 1};
    auto curved = make_scalar_track({{.time = ms(0), .easing = ease, .value = 0}, {.time = ms(1000), .value = 1}});
    const ScalarTrack cut = cut_scalar_track(curved, ms(500));
    EXPECT_EQ(cut->front().easing.kind, KeyframeEasing::Kind::Linear);  // a Bezier cut inside goes on straight
    EXPECT_NEAR(cut->front().value, 0.8024f, 0.002f);
    EXPECT_EQ(cut->back().time, ms(500));
    EXPECT_EQ(cut_scalar_track(curved, ms(0))->front().easing.x1, 0.25f);  // cut at the key keeps it
    EXPECT_EQ(cut_scalar_track(curved, ms(2000))->size(), 1u);

    EXPECT_TRUE(keyframe_sample_times(*scalar({{0, 0}, {1000, 1}}), ms(1000), 0.001f).empty());
    const auto times = keyframe_sample_times(*curved, ms(1000), 0.0019607844f);
    EXPECT_GT(times.size(), 2u);
    EXPECT_LE(times.size(), 63u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));

    const auto fit = fit_opacity_fade(*scalar({{0, 0}, {2000, 1}, {8000, 1}, {10000, 0}}), ms(10000));
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->fade_in, ms(2000));
    EXPECT_EQ(fit->fade_out, ms(2000));
    EXPECT_TRUE(fit->exact);
    EXPECT_FALSE(fit_opacity_fade(*scalar({{0, 1}, {1000, 1}}), ms(1000)));
    const auto dip = fit_opacity_fade(*scalar({{0, 1}, {500, 0.5f}, {1000, 1}}), ms(1000));
    ASSERT_TRUE(dip);
    EXPECT_EQ(dip->fade_in, ms(0));
    EXPECT_FALSE(dip->exact);
}

// ---- SRT and WebVTT ----

TEST(SrtVtt, StylesColoursEscapesAndTimesAsTheFormatsWriteThem) {
    std::vector<ExportCue> cues;
    ExportCue styled = text_cue("x < y & z", 2000, 3000);
    styled.runs[0].style.bold = true;
    styled.runs[0].style.italic = styled.runs[0].style.underline = true;
    styled.runs[0].style.color = Rgba{255, 0, 0, 255};
    cues.push_back(styled);
    cues.push_back(text_cue(" \n ", 0, 500));  // blank: left out, numbers stay consecutive
    ExportCue first = text_cue("a\n\n\nb", -5, 1234);
    first.end = MediaTime(1'234'567);
    cues.push_back(first);
    EXPECT_EQ(export_subtitles(SubtitleExportFormat::SubRip, cues, {}),
              "1\n00:00:00,000 --> 00:00:00,123\na\nb\n\n"
              "2\n00:00:02,000 --> 00:00:03,000\n<font color=\"#FF0000\"><b><i><u>x &lt; y &amp; z</u></i></b></font>\n\n");
    EXPECT_EQ(export_subtitles(SubtitleExportFormat::WebVtt, cues, {}),
              "WEBVTT\n\nSTYLE\n::cue(.cFF0000) { color: #FF0000; }\n\n"
              "00:00:00.000 --> 00:00:00.123\na\nb\n\n"
              "00:00:02.000 --> 00:00:03.000\n<c.cFF0000><b><i><u>x &lt; y &amp; z</u></i></b></c>\n\n");
    EXPECT_EQ(export_subtitles(SubtitleExportFormat::SubRip, {}, {}), "");
    EXPECT_EQ(export_subtitles(SubtitleExportFormat::WebVtt, {}, {}), "WEBVTT\n\n");
    EXPECT_EQ(srt_vtt_timestamp(MediaTime(3'600'000'000'000), ','), "100:00:00,000");
}

// ---- ASS ----

TEST(AssRuns, OverrideTagsPerModeAndTimes) {
    std::vector<StyledRun> runs(3);
    runs[0].text = "a{b}\r\nc";
    runs[0].style.scale_x = 1.5f;
    runs[0].style.outline_width = 0.0f;
    runs[1].text = "";  // skipped, not the previous run
    runs[2].text = "d";
    runs[2].style.color = Rgba{255, 0, 0, 0};  // transparent colour: written white
    EXPECT_EQ(ass_override_tags(runs, AssMode::SideBySide),
              "{\\b1\\i0\\u0\\c&HFFFFFF&\\fscx75\\bord0}a\xEF\xBD\x9B" "b\xEF\xBD\x9D\\Nc"
              "{\\b1\\i0\\u0\\c&HFFFFFF&\\fscx\\bord\\xbord1.5}d");
    EXPECT_EQ(ass_override_tags(runs, AssMode::Plain).substr(0, 36), "{\\b1\\i0\\u0\\c&HFFFFFF&\\fscx150\\bord0}");
    EXPECT_EQ(ass_time_text(0), "0:00:00.00");
    EXPECT_EQ(ass_time_text(366'012), "1:01:00.12");
    EXPECT_EQ(ass_time_text(-5), "0:00:00.00");
}

TEST(AssPlain, PlacementMovesFadesAndSharedDepthTracks) {
    std::vector<ExportCue> cues;
    ExportCue top = text_cue("Top", 0, 1000);
    top.align_h = 0;
    top.region = 0;
    cues.push_back(top);
    ExportCue placed = text_cue("At", 62'345, 63'000);
    placed.start = MediaTime(623'456'780);
    placed.position = FixedPosition{0.5f, 0.9f};
    placed.depth = scalar({{0, 0.01f}});
    cues.push_back(placed);
    ExportCue moving = text_cue("Go", 70'000, 73'000);
    moving.position = motion({{0, 0.1f, 0.5f}, {2000, 0.9f, 0.5f}, {3000, 0.9f, 0.5f}});
    moving.depth = scalar({{0, 0.01f}});
    moving.opacity = scalar({{0, 0}, {500, 1}, {2500, 1}, {3000, 0}});
    cues.push_back(moving);
    const std::string doc = export_subtitles(SubtitleExportFormat::Ass, cues, {});
    EXPECT_NE(doc.find("Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,{\\an7}{\\b1"), std::string::npos) << doc;
    EXPECT_NE(doc.find("Dialogue: 0,0:01:02.34,0:01:03.00,Default,,0,0,0,,{=0}{\\an2\\pos(960,972)}"), std::string::npos);
    EXPECT_NE(doc.find("{=0}{\\an2\\move(192,540,1728,540,0,2000)\\fad(500,500)}"), std::string::npos) << doc;
    EXPECT_NE(doc.find("\n[Aegisub Extradata]\nData: 0,nuvra-depth,e0.01\n"), std::string::npos);
    EXPECT_EQ(doc.find("Data: 1,"), std::string::npos);  // equal tracks share one line
    EXPECT_EQ(export_subtitles(SubtitleExportFormat::Ass, {}, {}).back(), '\n');
}

TEST(AssOps, FadeTagsOverlapFlagsAndEyePositions) {
    // Five keys that a fade pair cannot reproduce and \fade cannot hold: the fitted \fad.
    EXPECT_EQ(ass_fade_tag(*scalar({{0, 0}, {100, 1}, {200, 0.5f}, {300, 1}, {400, 0}}), ms(400)), "\\fad(100,100)");
    EXPECT_EQ(ass_keyframe_fade_tag(*scalar({{0, 0}, {100, 1}, {300, 0.2f}})), "\\fade(255,0,204,0,100,100,300)");
    EXPECT_FALSE(ass_keyframe_fade_tag(*scalar({{0, 0}, {100, 1}, {200, 0.5f}, {300, 0}})));

    std::vector<ExportCue> cues{text_cue("a", 1000, 3000), text_cue("b", 2000, 4000), text_cue("c", 5000, 6000)};
    ExportCue m1 = text_cue("m", 1000, 3000), m2 = text_cue("n", 2000, 4000);
    m1.region = m2.region = 1;
    cues.push_back(m1);
    cues.push_back(m2);
    const std::vector<const ExportCue*> order{&cues[0], &cues[3], &cues[1], &cues[4], &cues[2]};
    EXPECT_EQ(cue_overlap_flags(order, AssMode::SideBySide), (std::vector<std::uint8_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(cue_overlap_flags(order, AssMode::TopBottom), (std::vector<std::uint8_t>{1, 0, 1, 0, 0}));

    EXPECT_EQ(eye_position_texts(AssMode::SideBySide, 0.5f, 0.9537037f, 0),
              (std::array<std::string, 4>{"480", "1030", "1440", "1030"}));
    EXPECT_EQ(eye_position_texts(AssMode::TopBottom, 0.5f, 0.9537037f, 0)[1], "515");
}

TEST(Ass3d, EyeCopiesMarginsMovesAndPieces) {
    ExportCue still = text_cue("Hi", 1234, 2000);
    still.start = MediaTime(12'349'000);
    still.end = MediaTime(20'001'000);
    std::string doc = write_ass_export({still}, AssMode::SideBySide);
    EXPECT_NE(doc.find("Dialogue: 0,0:00:01.23,0:00:02.00,Left,,30,990,50,,{\\an2\\xbord1.5\\pos(480,1030)}"),
              std::string::npos) << doc;
    EXPECT_NE(doc.find(",Right,,990,30,50,,{\\an2\\xbord1.5\\pos(1440,1030)}"), std::string::npos);
    still.depth = scalar({{0, 0.02f}});
    doc = write_ass_export({still}, AssMode::SideBySide);
    EXPECT_NE(doc.find("\\pos(489.6,1030)"), std::string::npos);
    EXPECT_NE(doc.find("\\pos(1430.4,1030)"), std::string::npos);
    doc = write_ass_export({text_cue("Hi", 0, 1000)}, AssMode::TopBottom);
    EXPECT_NE(doc.find("\\pos(960,515)"), std::string::npos);
    EXPECT_NE(doc.find("\\pos(960,1055)"), std::string::npos);

    ExportCue a = text_cue("a", 1000, 3000), b = text_cue("b", 2000, 4000);
    a.depth = b.depth = scalar({{0, 0.07f}});
    doc = write_ass_export({a, b}, AssMode::SideBySide);
    EXPECT_NE(doc.find(",Left,,59,961,50,,{\\an2\\xbord1.5}"), std::string::npos) << doc;  // shift 34 limited to 29
    a.depth = b.depth = scalar({{0, 0.05f}});
    doc = write_ass_export({a, b}, AssMode::TopBottom);
    EXPECT_NE(doc.find(",Left,,108,12,565,,"), std::string::npos) << doc;

    ExportCue across = text_cue("m", 0, 2000);
    across.position = motion({{0, 0.25f, 0.5f}, {2000, 0.75f, 0.5f}});
    doc = write_ass_export({across}, AssMode::SideBySide);
    EXPECT_NE(doc.find("\\move(240,540,720,540)"), std::string::npos) << doc;
    ExportCue rest = text_cue("m", 0, 3000);
    rest.position = motion({{0, 0.25f, 0.5f}, {1000, 0.25f, 0.5f}, {2000, 0.75f, 0.5f}});
    doc = write_ass_export({rest}, AssMode::SideBySide);
    EXPECT_NE(doc.find("\\move(240,540,720,540,1000,2000)"), std::string::npos) << doc;
    ExportCue eased = rest;
    eased.position = motion({{0, 0.25f, 0.5f}, {2000, 0.75f, 0.5f}},
                            {.kind = KeyframeEasing::Kind::CubicBezier, .x1 = 0.42f, .y1 = 0, .x2 = 0.58f, .y2 = 1});
    eased.opacity = scalar({{0, 0}, {3000, 1}});
    doc = write_ass_export({eased}, AssMode::SideBySide);
    const auto lines = std::count(doc.begin(), doc.end(), '\n');
    EXPECT_GT(lines, 20) << doc;  // several pieces, two lines each
    EXPECT_NE(doc.find("\\fade("), std::string::npos);
}

// ---- IMSC ----

TEST(Imsc, RegionsDisparityOpacityAndSpans) {
    ExportCue bottom = text_cue("a\r\nb\n", 0, 1000);
    ExportCue placed = text_cue("& <", 1000, 2000);
    placed.position = FixedPosition{0.5f, 0.9f};
    placed.depth = scalar({{0, 0.01f}});
    placed.opacity = scalar({{0, 0.5f}});
    placed.runs[0].style.bold = true;
    placed.runs[0].style.italic = true;
    placed.runs[0].style.scale_y = 1.5f;
    ExportCue top = text_cue("t", 3000, 4000);
    top.region = 0;
    const std::string doc = write_imsc_ttml({bottom, placed, top, text_cue("b2", 5000, 6000)});
    EXPECT_NE(doc.find("<region xml:id=\"r10_5_80_15_before\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("<region xml:id=\"r10_80_80_15_after\" tts:origin=\"10% 80%\" tts:extent=\"80% 15%\" "
                       "tts:displayAlign=\"after\"/>"),
              std::string::npos);
    EXPECT_NE(doc.find("<region xml:id=\"r20_70_60_20_after_d-1_o0p5\" tts:origin=\"20% 70%\" tts:extent=\"60% 20%\" "
                       "tts:displayAlign=\"after\" tts:disparity=\"-1%\" tts:opacity=\"0.5\"/>"),
              std::string::npos);
    EXPECT_NE(doc.find("<span>a<br/>b<br/></span>"), std::string::npos);
    EXPECT_NE(doc.find("<span tts:color=\"#FFFFFF\" tts:fontSize=\"150%\" tts:fontWeight=\"bold\" "
                       "tts:fontStyle=\"italic\">&amp; &lt;</span>"),
              std::string::npos);
    std::size_t regions = 0;
    for (std::size_t at = doc.find("<region"); at != std::string::npos; at = doc.find("<region", at + 1)) ++regions;
    EXPECT_EQ(regions, 3u);  // the two unplaced bottom cues share one
}

TEST(Imsc, AnimatedCuesGetStepsThatThePlannerChooses) {
    ExportCue moving = text_cue("ABCDEFGHIJ", 0, 10'000);
    moving.opacity = scalar({{0, 0}, {10'000, 1}});
    const std::vector<ImscPlanCue> plan{{&moving, true}};
    const auto steps = plan_imsc_steps(plan);
    ASSERT_EQ(steps[0].size(), 111u);
    EXPECT_EQ(steps[0][0], ms(10'000 / 112));
    const std::string doc = write_imsc_ttml({moving});
    EXPECT_NE(doc.find("_m0\""), std::string::npos);
    EXPECT_EQ(static_cast<std::size_t>(std::count(doc.begin(), doc.end(), '\n')), 12u + 111 + 2);  // sets + region lines

    EXPECT_TRUE(imsc_reference_glyph(U'8'));
    EXPECT_FALSE(imsc_reference_glyph(U'9'));
    EXPECT_TRUE(imsc_reference_glyph(U'Y'));
    EXPECT_FALSE(imsc_reference_glyph(U'Z'));
}

// ---- SMPTE ----

TEST(Smpte, FramesFadesDepthAndIdentifiers) {
    EXPECT_EQ(dcst_frames(ms(1000), ms(3500), 24, 1), (std::pair<std::int64_t, std::int64_t>(24, 84)));
    EXPECT_EQ(dcst_frames(MediaTime(10'000'001), MediaTime(10'000'002), 24, 1).first, 24);
    EXPECT_EQ(dcst_timecode(84, 24, 1), "00:00:03:12");
    EXPECT_EQ(dcst_timecode(99'999'999, 60, 1), "23:59:59:59");
    EXPECT_EQ(dcst_timecode(3, 10, 1), "00:00:00:3");
    // Characters XML cannot hold are dropped; quotes stay.
    EXPECT_EQ(xml_escape_text("a\x01" "b\tc\xEF\xBF\xBE\"'<&>"), "ab\tc\"'&lt;&amp;&gt;");

    ExportOptions o{.title = "A & B", .language = "en-US", .edit_rate_num = 24, .edit_rate_den = 1, .issue_time = 0};
    ExportCue faded = text_cue("Hi", 0, 1500);
    faded.opacity = scalar({{0, 0}, {1000, 1}, {1000, 1}, {1500, 0}});
    ExportCue half = text_cue("Half", 2000, 3000);
    half.opacity = scalar({{0, 0.5f}});
    half.depth = scalar({{0, -0.01f}});
    ExportCue deep = text_cue("Deep", 4000, 4500);
    deep.depth = scalar({{0, 0}, {500, 0.01f}});
    const std::string doc = write_smpte({faded, half, deep}, o);
    EXPECT_NE(doc.find("<ContentTitleText>A &amp; B</ContentTitleText>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Language>en-US</Language>"), std::string::npos);
    EXPECT_NE(doc.find("<IssueDate>1970-01-01T00:00:00+00:00</IssueDate>"), std::string::npos);
    EXPECT_NE(doc.find("TimeIn=\"00:00:00:00\" TimeOut=\"00:00:01:12\" FadeUpTime=\"00:00:01:00\" FadeDownTime=\"00:00:00:12\""),
              std::string::npos);
    EXPECT_NE(doc.find("Zposition=\"1\"><Font Color=\"80FFFFFF\">Half</Font></Text>"), std::string::npos);
    EXPECT_NE(doc.find("<LoadVariableZ ID=\"Z3\">"), std::string::npos);
    EXPECT_NE(doc.find("VariableZ=\"Z3\""), std::string::npos);
    EXPECT_NE(doc.find(">Hi</Text>"), std::string::npos);  // opaque white, no size: no Font element
    EXPECT_EQ(write_smpte({faded, half, deep}, o), doc);
    ExportOptions later = o;
    later.issue_time = 60;
    const std::string other = write_smpte({faded, half, deep}, later);
    EXPECT_NE(other.substr(0, 200), doc.substr(0, 200));  // new identifiers
    later.language = "en US";
    EXPECT_EQ(write_smpte({}, later).find("<Language>"), std::string::npos);
    EXPECT_NE(write_smpte({}, o).find("<Font ID=\"Font\" Color=\"FFFFFFFF\" Effect=\"border\" EffectColor=\"FF000000\" "
                                      "Size=\"42\">\n    </Font>"),
              std::string::npos);
}

// ---- names and rates ----

TEST(ExportDriver, OutputNamesRequestsAndRates) {
    EXPECT_EQ(subtitle_export_path("/v/Movie.mkv", std::nullopt, "vtt"), "/v/Movie.edited.vtt");
    EXPECT_EQ(subtitle_export_path("/v/Movie.mkv", std::nullopt, "tab.ass"), "/v/Movie.edited.tab.ass");
    EXPECT_EQ(subtitle_export_path("/v/Movie", std::nullopt, "srt"), "/v/Movie.edited.srt");
    EXPECT_EQ(subtitle_export_path("/v/a.b.mkv", std::nullopt, "srt"), "/v/a.b.edited.srt");
    EXPECT_EQ(subtitle_export_path("/v/Movie.mkv", std::string("en/US?"), "srt"), "/v/Movie.en_US_.edited.srt");
    EXPECT_EQ(subtitle_export_path("/v/Movie.mkv", std::string("Deutsch"), "srt"), "/v/Movie.Deutsch.edited.srt");
    EXPECT_EQ(text_format_of_request(kRequestImsc | kRequestAssTopBottom), SubtitleExportFormat::AssTopBottom);
    EXPECT_EQ(text_format_of_request(kRequestPgs), std::nullopt);
    EXPECT_EQ(bluray_rate_code(23'976), 1);
    EXPECT_EQ(bluray_rate_code(23'980), 1);
    EXPECT_EQ(bluray_rate_code(23'960), std::nullopt);
    EXPECT_EQ(bluray_rate_code(30'000), std::nullopt);
    EXPECT_FALSE(cinema_rate(29'970));
    EXPECT_TRUE(cinema_rate(30'000));
    EXPECT_FALSE(cinema_rate(120'000));
    EXPECT_EQ(build_export_options("/v/Movie.mkv", std::nullopt, 25'000).edit_rate_num, 25u);
    EXPECT_EQ(build_export_options("/v/Movie.mkv", std::nullopt, 23'976).edit_rate_num, 24u);
}

// ---- loss report ----

std::vector<LossRow> report(const std::vector<ExportCue>& cues, SubtitleExportFormat f) {
    return export_loss_reports(cues, {})[static_cast<std::size_t>(f)];
}

TEST(LossReport, RowsPerFormatCountCues) {
    ExportCue top = text_cue("a", 5000, 6000);
    top.region = 0;
    EXPECT_EQ(report({top}, SubtitleExportFormat::SubRip),
              (std::vector<LossRow>{{LossProperty::Alignment, LossFate::Dropped, 1}}));
    EXPECT_TRUE(report({top}, SubtitleExportFormat::Ass).empty());

    ExportCue deep = text_cue("d", 5000, 6000);
    deep.depth = scalar({{0, 0.01f}});
    EXPECT_EQ(report({deep}, SubtitleExportFormat::Ass), (std::vector<LossRow>{{LossProperty::Depth, LossFate::Private, 1}}));
    EXPECT_EQ(report({deep}, SubtitleExportFormat::AssSideBySide),
              (std::vector<LossRow>{{LossProperty::Depth, LossFate::Baked, 1}}));
    EXPECT_TRUE(report({deep}, SubtitleExportFormat::Imsc).empty());
    EXPECT_TRUE(report({deep}, SubtitleExportFormat::Smpte).empty());

    ExportCue struck = text_cue("s", 5000, 6000);
    struck.runs.resize(3, struck.runs[0]);
    for (auto& run : struck.runs) run.style.strikeout = true;
    EXPECT_EQ(report({struck}, SubtitleExportFormat::WebVtt),
              (std::vector<LossRow>{{LossProperty::Strike, LossFate::Dropped, 1}}));

    const std::vector<ExportCue> crowd{text_cue("1", 5000, 9000), text_cue("2", 6000, 9000), text_cue("3", 7000, 9000)};
    EXPECT_EQ(report(crowd, SubtitleExportFormat::Smpte),
              (std::vector<LossRow>{{LossProperty::Crowd, LossFate::Rejected, 3}}));
    EXPECT_TRUE(report({crowd[0], crowd[1]}, SubtitleExportFormat::Smpte).empty());
    EXPECT_EQ(report({text_cue("e", 3900, 5000)}, SubtitleExportFormat::Smpte),
              (std::vector<LossRow>{{LossProperty::EarlyStart, LossFate::Rejected, 1}}));
    EXPECT_TRUE(report({text_cue("e", 4000, 5000)}, SubtitleExportFormat::Smpte).empty());
    EXPECT_EQ(report({text_cue("1\n2\n3\n4\n5\n6\n7\n8", 5000, 6000)}, SubtitleExportFormat::Smpte),
              (std::vector<LossRow>{{LossProperty::Rows, LossFate::Rejected, 1}}));
    EXPECT_TRUE(report({top}, SubtitleExportFormat::Pgs).empty());
}

}  // namespace
}  // namespace nuvra::subtitle::exporter

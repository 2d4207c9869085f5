// TTML documents into cues: timing, grouping, white space, regions, ruby and animation.
#include <gtest/gtest.h>

#include "subtitle/ttml/internal/document.h"
#include "subtitle/ttml/internal/sampling.h"
#include "subtitle/ttml/internal/timing.h"
#include "subtitle/ttml/internal/tree.h"
#include "subtitle/ttml/ttml.h"

namespace nuvra::subtitle::ttml {
namespace {

constexpr std::int64_t kSecond = MediaTime(std::chrono::seconds(1)).count();  // the tables give ticks
constexpr std::int64_t kOpen = (std::int64_t{1} << 61) - 1;

std::string doc(const std::string& body, const std::string& head = "", const std::string& root_attributes = "") {
    return R"(<tt xmlns="http://www.w3.org/ns/ttml" xmlns:tts="http://www.w3.org/ns/ttml#styling" )"
           R"(xmlns:ttp="http://www.w3.org/ns/ttml#parameter" )" +
           root_attributes + "><head>" + head + "</head><body>" + body + "</body></tt>";
}

std::vector<TtmlLanguageTrack> read(const std::string& text, std::optional<FrameSizeHint> hint = std::nullopt) {
    auto result = read_ttml_bytes(text, hint);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text());
    return result ? std::move(*result) : std::vector<TtmlLanguageTrack>{};
}

std::string text_of(const Cue& cue) {
    std::string s;
    for (const StyledRun& r : cue.text().runs) s += r.text;
    return s;
}

struct Shown {
    std::string text;
    std::int64_t start, end;  // ticks
};

void expect_shown(const std::string& text, const std::vector<Shown>& expected) {
    const auto tracks = read(text);
    std::vector<Shown> got;
    for (const TtmlLanguageTrack& t : tracks)
        for (const Cue& c : t.cues) got.push_back({text_of(c), c.start.count(), c.end.count()});
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << text;
        EXPECT_EQ(got[i].start, expected[i].start) << text << " cue " << i;
        EXPECT_EQ(got[i].end, expected[i].end) << text << " cue " << i;
    }
}

TEST(TtmlTiming, ParallelAndSequentialContainers) {
    const std::int64_t s = kSecond;
    expect_shown(doc(R"(<div begin="10s"><p begin="1s" end="3s">x</p></div>)"), {{"x", 11 * s, 13 * s}});
    expect_shown(doc(R"(<div timeContainer="seq"><p dur="2s">a</p><p dur="2s">b</p><p dur="2s">c</p><p/><p>d</p></div>)"),
                 {{"a", 0, 2 * s}, {"b", 2 * s, 4 * s}, {"c", 4 * s, 6 * s}, {"d", 6 * s, kOpen}});
    expect_shown(doc(R"(<div><p begin="0s" end="4s"><span dur="10s">x</span></p></div>)"), {{"x", 0, 4 * s}});
    expect_shown(doc(R"(<div><p begin="0s" end="2s">a<span begin="3s">b</span></p></div>)"), {{"a", 0, 2 * s}});
    expect_shown(doc(R"(<div><p>open</p></div>)"), {{"open", 0, kOpen}});
    expect_shown(doc(R"(<div><p begin="2s" end="2s">never</p></div>)"), {});
    expect_shown(doc(R"(<p>under body</p><div>text in div</div>)"), {});
    expect_shown(doc(R"(<div><p begin="00:00:01.000" end="2s" dur="0.5s">d</p></div>)"), {{"d", s, s + s / 2}});
    expect_shown(doc(R"(<div><p begin="25f">f</p></div>)", "", R"(ttp:frameRate="25" ttp:frameRateMultiplier="1000 1001")"),
                 {{"f", 10'010'000, kOpen}});
}

TEST(TtmlTiming, AnimateRepeatsExtendItsInterval) {
    const auto tree = build_ttml_tree(doc(R"(<div><p><span><animate tts:color="red;blue" dur="2s" repeatCount="3"/>x</span></p></div>)"));
    const TtmlDocument d = assemble_document(**tree, std::nullopt);
    const auto animate = std::find_if(d.nodes.begin(), d.nodes.end(), [](const TtmlNode& n) { return n.kind == TtmlNodeKind::Animate; });
    ASSERT_NE(animate, d.nodes.end());
    EXPECT_DOUBLE_EQ(animate->end - animate->begin, 6.0);
}

TEST(TtmlCues, GroupsByRegionAndLanguage) {
    const std::string region = R"(<layout><region xml:id="r1"/></layout>)";
    const auto one = read(doc(R"(<div region="r1"><p begin="0s" end="2s">first</p><p begin="0s" end="2s">second</p></div>)", region));
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(one[0].cues.size(), 1u);
    EXPECT_EQ(text_of(one[0].cues[0]), "first\nsecond");
    const auto two = read(doc(R"(<div><p xml:lang="en" end="2s">hello</p><p xml:lang="de" end="2s">hallo</p></div>)", "", R"(xml:lang="fr")"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].language, "en");
    EXPECT_EQ(two[1].language, "de");
    const auto unnamed = read(doc(R"(<div><p end="1s">x</p></div>)", R"(<layout><region/></layout>)"));
    EXPECT_FALSE(unnamed.at(0).cues.at(0).text().region.has_value());
}

TEST(TtmlCues, WhiteSpace) {
    struct Case {
        const char* paragraph;
        const char* expected;
    } cases[] = {
        {"<p>  two \t  words  </p>", "two words"},
        {R"(<p xml:space="preserve">  two   words </p>)", "  two   words "},
        {"<p>line\nfeed</p>", "line feed"},
        {"<p>a <br/>  b</p>", "a\nb"},
        {"<p><span>a </span> <span> b</span></p>", "a b"},
        {"<p><br/>x</p>", "\nx"},
    };
    for (const Case& c : cases) {
        const auto tracks = read(doc(std::string("<div>") + c.paragraph + "</div>"));
        ASSERT_EQ(tracks.size(), 1u) << c.paragraph;
        EXPECT_EQ(text_of(tracks[0].cues.at(0)), c.expected) << c.paragraph;
    }
}

TEST(TtmlCues, DisplayNone) {
    expect_shown(doc(R"(<div><p end="1s">a<span tts:display="none">hidden</span>b</p></div>)"), {{"ab", 0, kSecond}});
    expect_shown(doc(R"(<div tts:display="none"><p end="1s">a</p></div>)"), {});
}

TEST(TtmlCues, RegionBackgrounds) {
    const std::string always = R"(<layout><region xml:id="r" tts:backgroundColor="black"/></layout>)";
    const auto tracks = read(doc(R"(<div><p region="r" begin="1s" end="2s">x</p></div>)", always));
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_EQ(tracks[0].cues.size(), 3u);  // background alone, with text, alone again
    EXPECT_TRUE(tracks[0].cues[0].text().runs.empty());
    EXPECT_TRUE(tracks[0].cues[0].text().anchor_box.has_value());
    const std::string active = R"(<layout><region xml:id="r" tts:backgroundColor="black" tts:showBackground="whenActive"/></layout>)";
    expect_shown(doc(R"(<div><p region="r" begin="1s" end="2s">x</p></div>)", active), {{"x", kSecond, 2 * kSecond}});
    expect_shown(doc("", always), {});
}

// A long document: one div of thousands of paragraphs between animations and sets of the body
// and the div. Each cue still gets the animations and sets of its own ancestors, looked up
// without walking the div's paragraphs (before, that made the build quadratic: minutes for
// 8,000 paragraphs); regions are found by id, the first of an id winning, and a background that
// only a region's set names still shows.
TEST(TtmlCues, ThousandsOfParagraphsKeepTheirAncestorsAnimations) {
    constexpr int kParagraphs = 8'000;
    std::string paragraphs;
    for (int i = 0; i < kParagraphs; ++i)
        paragraphs += R"(<p begin=")" + std::to_string(i) + R"(s" end=")" + std::to_string(i + 1) + R"(s">)" +
                      std::to_string(i) + "</p>";
    const std::string layout = R"(<layout><region xml:id="r" tts:origin="10% 80%" tts:extent="80% 10%">)"
                                R"(<set begin="7s" end="8s" tts:backgroundColor="blue"/></region>)"
                                R"(<region xml:id="r" tts:origin="0% 0%" tts:extent="10% 10%"/></layout>)";
    const std::string body = R"(<animate begin="0s" dur="1s" tts:opacity="0;1"/>)"
                             R"(<div region="r"><set begin="5s" end="6s" tts:color="red"/>)" + paragraphs + "</div>";
    const auto tracks = read(doc(body, layout));
    ASSERT_EQ(tracks.size(), 1u);
    const std::vector<Cue>& cues = tracks[0].cues;
    ASSERT_EQ(cues.size(), static_cast<std::size_t>(kParagraphs));
    for (int i = 0; i < kParagraphs; i += 997) {
        EXPECT_EQ(text_of(cues[i]), std::to_string(i));
        EXPECT_EQ(cues[i].start.count(), i * kSecond);
        EXPECT_EQ(cues[i].end.count(), (i + 1) * kSecond);
    }
    ASSERT_TRUE(cues[0].text().fade);  // the body's animate
    EXPECT_FLOAT_EQ(cues[0].text().fade->front().value, 0.0f);
    EXPECT_FALSE(cues[1].text().fade);
    EXPECT_EQ(cues[5].text().runs.at(0).style.color, (Rgba{255, 0, 0, 255}));  // the div's set
    EXPECT_NE(cues[6].text().runs.at(0).style.color, (Rgba{255, 0, 0, 255}));
    ASSERT_TRUE(cues[7].text().anchor_box);  // the region's set
    EXPECT_EQ(cues[7].text().anchor_box->color, (Rgba{0, 0, 255, 255}));
    EXPECT_FALSE(cues[8].text().anchor_box);
    ASSERT_TRUE(cues[8].text().region);  // the first region of the id
    EXPECT_FLOAT_EQ(cues[8].text().region->width, 0.8f);
}

// A paragraph shown while many others begin and end is styled again only when something of its
// own changes: a set on its div, a set in its span; the others' cuts change nothing of it.
TEST(TtmlCues, AParagraphAcrossOthersCutsTakesItsOwnChanges) {
    std::string others;
    for (int i = 0; i < 10; ++i)
        others += R"(<p begin=")" + std::to_string(i) + R"(.5s" end=")" + std::to_string(i) + R"(.7s">o</p>)";
    const std::string body = R"(<div region="r"><set begin="4s" end="5s" tts:color="red"/>)"
                             R"(<p begin="0s" end="10s">long <span><set begin="6s" end="7s" tts:color="lime"/>tail</span></p></div>)"
                             "<div>" + others + "</div>";
    const auto tracks = read(doc(body, R"(<layout><region xml:id="r"/></layout>)"));
    ASSERT_EQ(tracks.size(), 1u);
    std::vector<const Cue*> long_cues;
    for (const Cue& cue : tracks[0].cues)
        if (cue.text().region) long_cues.push_back(&cue);
    const Rgba white{255, 255, 255, 255}, red{255, 0, 0, 255}, lime{0, 255, 0, 255};
    struct Expected {
        int start, end;
        Rgba head, tail;
    };
    const Expected expected[] = {{0, 4, white, white}, {4, 5, red, red}, {5, 6, white, white}, {6, 7, white, lime}, {7, 10, white, white}};
    ASSERT_EQ(long_cues.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const CueText& text = long_cues[i]->text();
        EXPECT_EQ(long_cues[i]->start.count(), expected[i].start * kSecond) << i;
        EXPECT_EQ(long_cues[i]->end.count(), expected[i].end * kSecond) << i;
        EXPECT_EQ(text.runs.front().style.color.value_or(white), expected[i].head) << i;
        EXPECT_EQ(text.runs.back().style.color.value_or(white), expected[i].tail) << i;
    }
}

TEST(TtmlCues, SetSplitsOnlyWhenSomethingChanges) {
    const auto changed = read(doc(R"(<div><p end="4s"><span><set begin="2s" tts:color="red"/>x</span></p></div>)"));
    ASSERT_EQ(changed.at(0).cues.size(), 2u);
    EXPECT_EQ(changed[0].cues[1].start.count(), 2 * kSecond);
    EXPECT_EQ(changed[0].cues[1].text().runs[0].style.color, (Rgba{255, 0, 0, 255}));
    expect_shown(doc(R"(<div><p end="4s"><span><set begin="2s" tts:wrapOption="wrap"/>x</span></p></div>)"), {{"x", 0, 4 * kSecond}});
}

TEST(TtmlCues, AlignmentPerRunWhenParagraphsDisagree) {
    const std::string region = R"(<layout><region xml:id="r"/></layout>)";
    const auto differ = read(doc(R"(<div region="r"><p end="1s" tts:textAlign="right">a</p><p end="1s">b</p></div>)", region));
    const CueText& cue = differ.at(0).cues.at(0).text();
    EXPECT_EQ(cue.runs.front().style.text_align, HorizontalAlign::Right);
    EXPECT_EQ(cue.runs.back().style.text_align, HorizontalAlign::Left);
    const auto agree = read(doc(R"(<div region="r" tts:textAlign="center"><p end="1s">a</p><p end="1s">b</p></div>)", region));
    EXPECT_FALSE(agree.at(0).cues.at(0).text().runs.front().style.text_align.has_value());
    EXPECT_EQ(agree[0].cues[0].text().align_h, HorizontalAlign::Center);
}

TEST(TtmlCues, RegionPlacement) {
    const std::string region =
        R"(<layout><region xml:id="r" tts:extent="50% 20%" tts:position="center bottom" tts:displayAlign="after" tts:textAlign="center" tts:backgroundColor="#00000080" tts:showBackground="whenActive"/></layout>)";
    const auto tracks = read(doc(R"(<div><p region="r" end="1s">x</p></div>)", region));
    const CueText& cue = tracks.at(0).cues.at(0).text();
    const auto& anchor = std::get<FixedPosition>(*cue.position);
    EXPECT_FLOAT_EQ(anchor.x, 0.5f);
    EXPECT_FLOAT_EQ(anchor.y, 1.0f);
    EXPECT_EQ(cue.align_v, VerticalAlign::Bottom);
    EXPECT_FLOAT_EQ(cue.margins->left, 0.25f);
    EXPECT_FLOAT_EQ(cue.margins->right, 0.25f);
    EXPECT_FLOAT_EQ(cue.region->y, 0.8f);
    ASSERT_TRUE(cue.anchor_box.has_value());
    EXPECT_FLOAT_EQ(cue.anchor_box->dx, -0.25f);
    EXPECT_FLOAT_EQ(cue.anchor_box->dy, -0.2f);
    EXPECT_EQ(cue.anchor_box->color.a, 128);
    EXPECT_EQ(cue.wrap, WrapMode::EndOfLine);
    // px lengths use the frame size hint when the root has no pixel extent.
    const std::string px = R"(<layout><region xml:id="r" tts:extent="960px 540px"/></layout>)";
    const auto hinted = read(doc(R"(<div><p region="r" end="1s">x</p></div>)", px, R"(tts:extent="80% 80%")"),
                             FrameSizeHint{1920, 1080});
    EXPECT_FLOAT_EQ(hinted.at(0).cues.at(0).text().region->width, 0.5f);
    const auto vertical = read(doc(R"(<div><p region="r" end="1s">x</p></div>)",
                                   R"(<layout><region xml:id="r" tts:writingMode="tbrl" tts:extent="10% 80%"/></layout>)"));
    const CueText& v = vertical.at(0).cues.at(0).text();
    EXPECT_EQ(v.region->writing_mode, WritingMode::VerticalRl);
    ASSERT_TRUE(v.origin.has_value());
    EXPECT_FLOAT_EQ(v.origin->first, 0.1f);
}

TEST(TtmlCues, StylesReachRuns) {
    const std::string head =
        R"(<styling><style xml:id="s" tts:color="yellow"/><style xml:id="s" tts:color="lime" tts:fontFamily="monospace"/></styling>)";
    const auto tracks = read(doc(R"(<div><p end="1s" style="s" tts:fontWeight="bold" color="red" tts:fontSize="2c">x</p></div>)", head,
                                 R"(ttp:cellResolution="40 0")"));
    const CueStyle& style = tracks.at(0).cues.at(0).text().runs.at(0).style;
    EXPECT_EQ(style.color, (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(style.bold, true);
    EXPECT_EQ(style.font_family->at(0).kind, FontFamily::Kind::Monospace);
    EXPECT_EQ(style.font_size->kind, FontSize::Kind::Scaled);
    EXPECT_FLOAT_EQ(style.font_size->value, 2.0f / 15);
    // An undeclared tts: prefix still means styling; a prefix bound elsewhere does not.
    const auto other = read(R"(<tt xmlns:x="http://example.com/"><body><div><p end="1s" tts:color="red" x:color="blue">y</p></div></body></tt>)");
    EXPECT_EQ(other.at(0).cues.at(0).text().runs.at(0).style.color, (Rgba{255, 0, 0, 255}));
    const auto dfxp = read(R"(<d:tt xmlns:d="http://www.w3.org/2006/10/ttaf1"><d:body><d:div><d:p end="1s">old</d:p></d:div></d:body></d:tt>)");
    EXPECT_EQ(text_of(dfxp.at(0).cues.at(0)), "old");
}

TEST(TtmlRuby, AnnotationsTravelWithBaseRuns) {
    const std::string body = R"(<div><p end="1s" tts:fontSize="2c"><span tts:ruby="container" tts:rubyAlign="spaceAround">stray<span tts:ruby="base">漢</span><span tts:ruby="base">字</span><span tts:ruby="text">かん  じ
</span></span><span tts:ruby="container"><span tts:ruby="base">x</span></span></p></div>)";
    const auto tracks = read(doc(body));
    const CueText& cue = tracks.at(0).cues.at(0).text();
    EXPECT_EQ(text_of(tracks[0].cues[0]), "漢字x");
    const CueStyle& base = cue.runs.at(0).style;
    ASSERT_TRUE(base.ruby);
    ASSERT_EQ(base.ruby->annotations.size(), 1u);
    EXPECT_EQ(base.ruby->annotations[0].run.text, "かん じ");
    EXPECT_FLOAT_EQ(base.ruby->annotations[0].run.style.font_size->value, 1.0f / 15);
    EXPECT_EQ(base.ruby->align, 3);
    EXPECT_EQ(base.ruby->annotations[0].position, 2);
    EXPECT_FALSE(cue.runs.back().style.ruby);  // a container with no annotation
    // A text container gives each annotation its own run, with the container's position.
    const std::string tc = R"(<div><p end="1s"><span tts:ruby="container"><span tts:ruby="base">a</span><span tts:ruby="textContainer" tts:rubyPosition="after"><span tts:ruby="text">one</span><span tts:ruby="text" tts:fontSize="3c" tts:visibility="hidden">two</span></span></span></p></div>)";
    const auto two = read(doc(tc));
    const auto& annotations = two.at(0).cues.at(0).text().runs.at(0).style.ruby->annotations;
    ASSERT_EQ(annotations.size(), 2u);
    EXPECT_EQ(annotations[1].position, 1);
    EXPECT_FLOAT_EQ(annotations[1].run.style.font_size->value, 3.0f / 15);
    EXPECT_EQ(annotations[1].run.style.color, (Rgba{0, 0, 0, 0}));
}

TEST(TtmlAnimation, ParsesItsAttributes) {
    const auto tree = build_ttml_tree(
        R"(<animate xmlns:tts="http://www.w3.org/ns/ttml#styling" tts:color="red; ;blue" tts:unknown="1" keyTimes="0;0.5;1.2;x" )"
        R"(keySplines="0 0 1 1; 0,0.5 , 1 1;1 2 3" calcMode="spline" repeatCount="0" fill="freeze" dur="2s"/>)");
    const auto a = parse_ttml_animation((*tree)->attributes, {});
    ASSERT_TRUE(a.has_value());
    ASSERT_EQ(a->values.size(), 1u);
    EXPECT_EQ(a->values[0].second, (std::vector<std::string>{"red", "blue"}));
    EXPECT_EQ(*a->key_times, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(a->key_splines.size(), 2u);
    EXPECT_EQ(a->repeat_count, 1.0);
    EXPECT_TRUE(a->freeze);
    EXPECT_EQ(animation_key_fractions(*a, 2), (std::vector<double>{0, 1}));  // key times of another count are ignored
    const auto none = build_ttml_tree(R"(<animate dur="1s" color="red"/>)");
    EXPECT_FALSE(parse_ttml_animation((*none)->attributes, {}).has_value());
    const auto region = build_ttml_tree(
        R"(<region xmlns:tts="http://www.w3.org/ns/ttml#styling"><set begin="5s" dur="10s" tts:color="red"/><animate tts:opacity="0;1" dur="2s" repeatCount="indefinite"/></region>)");
    const auto entries = read_region_animations(**region, {}, 10, 20);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_DOUBLE_EQ(entries[0].begin, 15);
    EXPECT_DOUBLE_EQ(entries[0].end, 20);
    EXPECT_DOUBLE_EQ(entries[1].end, 20);
}

TEST(TtmlAnimation, SamplingAndSplines) {
    TtmlAnimation linear;
    TtmlAnimation spline;
    spline.key_splines = {{0, 0, 1, 1}};
    const std::vector<double> keys = {0, 1};
    const std::vector<float> values = {0, 10};
    for (double at : {0.0, 0.5, 1.3, 2.0}) {
        EXPECT_NEAR(sample_animation_scalar(0, 2, keys, values, spline, at).x,
                    sample_animation_scalar(0, 2, keys, values, linear, at).x, 1e-4);
    }
    EXPECT_TRUE(sample_animation_scalar(0, 2, keys, values, linear, 2.0).at_key);
    TtmlAnimation discrete;
    discrete.discrete = true;
    EXPECT_FLOAT_EQ(sample_animation_scalar(0, 2, keys, values, discrete, 1.9).x, 0.0f);
}

TEST(TtmlAnimation, DiscreteColourSteps) {
    const std::string red_green_blue =
        R"(<div><p end="6s"><span>x<animate begin="0s" end="4s" dur="4s" tts:color="red;lime;blue" FILL/></span></p></div>)";
    std::string plain = red_green_blue;
    plain.replace(plain.find("FILL"), 4, "");
    const auto tracks = read(doc(plain));
    const auto& cues = tracks.at(0).cues;
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0].text().runs[0].style.color, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(cues[1].text().runs[0].style.color, (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(cues[1].end.count(), 4 * kSecond);
    EXPECT_FALSE(cues[2].text().runs[0].style.color.has_value());
    std::string frozen = red_green_blue;
    frozen.replace(frozen.find("FILL"), 4, R"(fill="freeze")");
    const auto f = read(doc(frozen));
    EXPECT_EQ(f.at(0).cues.back().text().runs[0].style.color, (Rgba{0, 0, 255, 255}));
    const auto two = read(doc(R"(<div><p end="4s"><span>x<animate dur="4s" tts:color="red;lime"/></span></p></div>)"));
    EXPECT_EQ(two.at(0).cues.size(), 1u);
}

TEST(TtmlAnimation, OpacityTracks) {
    const auto faded = read(doc(R"(<div><p end="2s" tts:color="white"><animate dur="2s" tts:opacity="0;1"/>x</p></div>)"));
    const CueText& cue = faded.at(0).cues.at(0).text();
    ASSERT_TRUE(cue.fade);
    EXPECT_FLOAT_EQ(cue.fade->front().value, 0.0f);
    EXPECT_FLOAT_EQ(cue.fade->back().value, 1.0f);
    EXPECT_EQ(cue.fade->back().time.count(), 2 * kSecond);
    EXPECT_EQ(cue.runs[0].style.color->a, 255);  // the paragraph's own opacity reads 1 meanwhile
    const auto stepped = read(doc(R"(<div><p end="2s" tts:color="white"><animate dur="2s" calcMode="discrete" tts:opacity="0;0.5;1"/>x</p></div>)"));
    ASSERT_EQ(stepped.at(0).cues.size(), 2u);
    EXPECT_FALSE(stepped[0].cues[0].text().fade);
    EXPECT_EQ(stepped[0].cues[0].text().runs[0].style.color->a, 0);
    EXPECT_EQ(stepped[0].cues[1].text().runs[0].style.color->a, 128);
    const auto product = read(doc(R"(<div><animate dur="2s" tts:opacity="0.5;1"/><p end="2s"><animate dur="2s" tts:opacity="0.5;1"/>x</p></div>)"));
    EXPECT_FLOAT_EQ(product.at(0).cues.at(0).text().fade->front().value, 0.25f);
}

TEST(TtmlAnimation, DisparityAndMotion) {
    const auto px = read(doc(R"(<div><p end="1s" tts:disparity="10px">x</p></div>)"));
    EXPECT_FLOAT_EQ(px.at(0).cues.at(0).text().depth->front().value, 0.0f);
    const auto pct = read(doc(R"(<div><p end="1s" tts:disparity="2%">x</p></div>)"));
    EXPECT_FLOAT_EQ(pct.at(0).cues.at(0).text().depth->front().value, -0.02f);
    const auto none = read(doc(R"(<div><p end="1s">x</p></div>)"));
    EXPECT_FALSE(none.at(0).cues.at(0).text().depth);
    const std::string region = R"(<layout><region xml:id="r" tts:extent="50% 10%"/></layout>)";
    const auto moving = read(doc(R"(<div><p region="r" end="2s"><animate dur="2s" tts:position="left top;right bottom"/>x</p></div>)", region));
    const CueText& cue = moving.at(0).cues.at(0).text();
    ASSERT_TRUE(std::holds_alternative<MotionTrack>(*cue.position));
    const auto& path = *std::get<MotionTrack>(*cue.position);
    EXPECT_FLOAT_EQ(path.front().x, 0.0f);
    EXPECT_FLOAT_EQ(path.back().x, 0.5f);
    EXPECT_FLOAT_EQ(path.back().y, 0.9f);
}

}  // namespace
}  // namespace nuvra::subtitle::ttml

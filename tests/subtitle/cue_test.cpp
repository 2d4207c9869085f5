#include "subtitle/cue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nuvra::subtitle {
namespace {

using namespace media_time_literals;
constexpr MediaTime kSecond = std::chrono::seconds(1);

TEST(CueModel, PlainTextCueHasDefaultPlacement) {
    const Cue cue = cue_from_plain_text("Hello");
    ASSERT_TRUE(cue.is_text());
    const CueText& t = cue.text();
    ASSERT_EQ(t.runs.size(), 1u);
    EXPECT_EQ(t.runs[0].text, "Hello");
    EXPECT_EQ(t.align_h, HorizontalAlign::Center);
    EXPECT_EQ(t.align_v, VerticalAlign::Bottom);
    EXPECT_EQ(t.wrap, WrapMode::Smart);
    EXPECT_FALSE(t.position || t.margins || t.region || t.fade || t.depth);
}

TEST(CueModel, EmptyTextTrimsToNoRuns) {
    Cue cue = cue_from_plain_text("");
    EXPECT_EQ(cue.text().runs.size(), 1u);
    trim_cue_runs(cue.text());
    EXPECT_TRUE(cue.text().runs.empty());
}

TEST(CueModel, TrimRemovesBlankRunsAndUnicodeSpaceAtBothEnds) {
    CueText t;
    CueStyle bold;
    bold.bold = true;
    t.runs = {{" \u3000", {}}, {"\u00A0 a ", bold}, {"b\t", {}}, {"  ", bold}};
    trim_cue_runs(t);
    ASSERT_EQ(t.runs.size(), 2u);
    EXPECT_EQ(t.runs[0].text, "a ");
    EXPECT_EQ(t.runs[1].text, "b");
}

TEST(CueModel, AppendJoinsInLastRunStyleAndMerges) {
    CueStyle bold;
    bold.bold = true;
    Cue first = cue_from_plain_text("");
    first.text().runs = {{"one", bold}};
    first.text().layer = 3;
    Cue second = cue_from_plain_text("");
    second.text().runs = {{"two", bold}, {"three", {}}};
    second.text().layer = 9;
    std::optional<Cue> acc;
    append_cue(acc, first);
    append_cue(acc, second);
    const CueText& t = acc->text();
    ASSERT_EQ(t.runs.size(), 2u);
    EXPECT_EQ(t.runs[0].text, "one\ntwo");
    EXPECT_EQ(t.runs[1].text, "three");
    EXPECT_EQ(t.layer, 3);  // the accumulated cue keeps its own fields
}

TEST(CueModel, StyleEqualityRules) {
    CueStyle a, b;
    // A stored value behind an absent colour is never looked at: optional holds none.
    EXPECT_TRUE(cue_style_eq(a, b));
    a.outline_width = 0.0f;
    EXPECT_FALSE(cue_style_eq(a, b));  // 0 and absent differ
    b.outline_width = -0.0f;
    EXPECT_TRUE(cue_style_eq(a, b));   // +0 == -0
    CueStyle nan_style;
    nan_style.scale_x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(cue_style_eq(nan_style, clone_cue_style(nan_style)));
    CueText t;
    push_styled_text(t, "a", nan_style);
    push_styled_text(t, "b", nan_style);
    EXPECT_EQ(t.runs.size(), 2u);  // runs in a NaN style never merge
}

TEST(CueModel, FamilyListsCompareByEntriesAndShareOnCopy) {
    using K = FontFamily::Kind;
    CueStyle a, b;
    a.font_family = std::make_shared<const std::vector<FontFamily>>(std::vector<FontFamily>{{K::Named, "A"}, {K::Serif, {}}});
    b.font_family = std::make_shared<const std::vector<FontFamily>>(std::vector<FontFamily>{{K::Named, "A"}, {K::Serif, {}}});
    EXPECT_TRUE(cue_style_eq(a, b));
    b.font_family = std::make_shared<const std::vector<FontFamily>>(std::vector<FontFamily>{{K::Serif, {}}, {K::Named, "A"}});
    EXPECT_FALSE(cue_style_eq(a, b));
    const CueStyle copy = clone_cue_style(a);
    EXPECT_EQ(copy.font_family.get(), a.font_family.get());
    EXPECT_EQ(a.font_family.use_count(), 2);
}

TEST(CueModel, RubyIsCopiedDeeplyAndContainersKeepRunsApart) {
    CueStyle base;
    base.ruby = Box<RubyAnnotation>(RubyAnnotation{{{StyledRun{"kana", {}}, 0}}, 7, 1});
    CueStyle copy = clone_cue_style(base);
    copy.ruby->annotations[0].run.text = "changed";
    EXPECT_EQ(base.ruby->annotations[0].run.text, "kana");
    CueStyle other = clone_cue_style(base);
    other.ruby->container = 8;
    EXPECT_FALSE(cue_style_eq(base, other));
}

TEST(CueModel, FadeKeyframes) {
    EXPECT_EQ(fade_keyframes(0_ticks, 0_ticks, kSecond), nullptr);
    // Overlapping fades on a 0.6 s cue: the peak at 0.3 s with opacity 0.6.
    const ScalarTrack overlap = fade_keyframes(kSecond / 2, kSecond / 2, 6 * kSecond / 10);
    ASSERT_EQ(overlap->size(), 3u);
    EXPECT_EQ((*overlap)[1].time, std::chrono::milliseconds(300));
    EXPECT_NEAR((*overlap)[1].value, 0.6f, 1e-6);
    const ScalarTrack both = fade_keyframes(kSecond, 2 * kSecond, 10 * kSecond);
    ASSERT_EQ(both->size(), 4u);
    EXPECT_EQ((*both)[2].time, 8 * kSecond);
    const ScalarTrack long_in = fade_keyframes(4 * kSecond, 0_ticks, 2 * kSecond);
    ASSERT_EQ(long_in->size(), 2u);
    EXPECT_FLOAT_EQ((*long_in)[1].value, 0.5f);
    const ScalarTrack long_out = fade_keyframes(-5_ticks, 4 * kSecond, 2 * kSecond);
    EXPECT_FLOAT_EQ((*long_out)[0].value, 0.5f);
    const ScalarTrack out_only = fade_keyframes(0_ticks, kSecond, 3 * kSecond);
    ASSERT_EQ(out_only->size(), 3u);
    EXPECT_FLOAT_EQ(cue_opacity_at(*out_only, 2 * kSecond + kSecond / 2), 0.5f);
}

TEST(CueModel, KeyframeEvaluation) {
    const KeyframeEasing linear{KeyframeEasing::Kind::Linear};
    const KeyframeEasing hold{KeyframeEasing::Kind::Hold};
    EXPECT_FLOAT_EQ(cue_opacity_at({{100_ticks, linear, 0.4f}}, -5_ticks), 0.4f);
    EXPECT_FLOAT_EQ(cue_opacity_at({{100_ticks, linear, 0.4f}}, 500_ticks), 0.4f);
    const std::vector<ScalarKeyframe> keys = {{0_ticks, linear, 0}, {100_ticks, hold, 1}, {200_ticks, linear, 3}};
    EXPECT_FLOAT_EQ(cue_opacity_at(keys, 50_ticks), 0.5f);
    EXPECT_FLOAT_EQ(cue_opacity_at(keys, 100_ticks), 1.0f);  // a keyframe at exactly t counts
    EXPECT_FLOAT_EQ(cue_opacity_at(keys, 150_ticks), 1.0f);  // hold
    EXPECT_FLOAT_EQ(cue_opacity_at(keys, 250_ticks), 3.0f);
    // The identity curve eases like linear; an ease-in curve lags behind it.
    const KeyframeEasing identity{KeyframeEasing::Kind::CubicBezier, 0, 0, 1, 1};
    EXPECT_NEAR(cue_opacity_at({{0_ticks, identity, 0}, {100_ticks, linear, 1}}, 30_ticks), 0.3f, 1e-4);
    const KeyframeEasing ease_in{KeyframeEasing::Kind::CubicBezier, 0.42f, 0, 1, 1};
    EXPECT_LT(cue_opacity_at({{0_ticks, ease_in, 0}, {100_ticks, linear, 1}}, 30_ticks), 0.2f);
    const std::vector<MotionKeyframe> path = {{0_ticks, 0, 0, linear}, {100_ticks, 1, 2, linear}};
    const FixedPosition mid = cue_motion_at(path, 50_ticks);
    EXPECT_FLOAT_EQ(mid.x, 0.5f);
    EXPECT_FLOAT_EQ(mid.y, 1.0f);
}

TEST(CueModel, CloneSharesTracksAndPixels) {
    Cue cue = cue_from_plain_text("x");
    cue.text().fade = fade_keyframes(1_ticks, 1_ticks, 10_ticks);
    const Cue copy = clone_cue(cue);
    EXPECT_EQ(copy.text().fade.get(), cue.text().fade.get());
    Cue picture{CuePicture{0, std::make_shared<const std::vector<std::uint8_t>>(16, 0)}, 0_ticks, 1_ticks};
    EXPECT_EQ(clone_cue(picture).picture()->pixels.get(), picture.picture()->pixels.get());
}

}  // namespace
}  // namespace nuvra::subtitle

#include "subtitle/feed/feed.h"

#include <gtest/gtest.h>

#include <deque>

namespace nuvra::subtitle::feed {
namespace {

using namespace media_time_literals;

Cue text_cue(std::string_view text, std::int64_t start, std::int64_t end) {
    Cue c = cue_from_plain_text(text);
    c.start = MediaTime(start);
    c.end = MediaTime(end);
    return c;
}

Cue positioned(std::string_view text, float x, float y) {
    Cue c = text_cue(text, 10, 20);
    c.text().position = FixedPosition{x, y};
    return c;
}

Cue picture(std::int64_t start, std::int64_t end, std::int32_t x = 0) {
    return Cue{CuePicture{0, std::make_shared<const std::vector<std::uint8_t>>(16, 0), nullptr, x, 0, 2, 2, 100, 100},
               MediaTime(start), MediaTime(end)};
}

// A track reader that plays back a fixed list of events.
class ScriptedSource : public CueEventSource {
public:
    explicit ScriptedSource(std::deque<SubtitleEvent> events, std::shared_ptr<int> reads = std::make_shared<int>(0))
        : reads(std::move(reads)), events_(std::move(events)) {}
    SubtitleEvent read_next_cue() override {
        if (cancel_ && cancel_->load()) return Error(ErrorKind::Cancelled, "stopped");
        if (events_.empty()) return EndOfInputEvent{};
        SubtitleEvent e = std::move(events_.front());
        events_.pop_front();
        ++*reads;
        return e;
    }
    void set_cancel_flag(std::shared_ptr<const std::atomic<bool>> flag) override { cancel_ = std::move(flag); }
    std::shared_ptr<int> reads;  // events handed out; outlives the source

private:
    std::deque<SubtitleEvent> events_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
};

TEST(CueFeed, RepeatsAreDroppedUntilCleared) {
    CueFeed feed;
    feed_insert(feed, text_cue("a", 0, 10));
    feed_insert(feed, text_cue("a", 0, 10));
    EXPECT_EQ(feed.pending.size(), 1u);
    EXPECT_EQ(feed_release_before(feed, 5_ticks).size(), 1u);
    feed_insert(feed, text_cue("a", 0, 10));
    EXPECT_TRUE(feed.pending.empty());  // released cues keep their fingerprints
    feed_clear(feed);
    feed_insert(feed, text_cue("a", 0, 10));
    EXPECT_EQ(feed.pending.size(), 1u);
}

TEST(CueFeed, OpenEndedPictures) {
    CueFeed feed;
    feed_accept(feed, CueEvent{picture(100, 100), true});
    EXPECT_TRUE(feed_release_before(feed, 1000_ticks).empty());  // held
    feed_accept(feed, ClearEvent{250_ticks});
    ASSERT_EQ(feed.pending.size(), 1u);
    EXPECT_EQ(feed.pending[0].end, 250_ticks);
    EXPECT_EQ(feed_release_before(feed, 1000_ticks).size(), 1u);

    CueFeed chain;
    feed_accept(chain, CueEvent{picture(100, 100, 1), true});
    feed_accept(chain, CueEvent{picture(300, 300, 2), true});
    ASSERT_EQ(chain.pending.size(), 2u);
    EXPECT_EQ(chain.pending[0].end, 300_ticks);
    EXPECT_TRUE(chain.hold);
    EXPECT_EQ(chain.held_start, 300_ticks);
    feed_accept(chain, ClearEvent{50_ticks});  // before the held start: nothing changes
    EXPECT_EQ(chain.pending[1].end, 300_ticks);
    EXPECT_FALSE(chain.hold);
}

TEST(CueFeed, EyeCopiesMerge) {
    struct Case {
        float x1, y1, x2, y2;
        bool merge;
    } cases[] = {
        {0.25f, 0.9f, 0.75f, 0.9f, true}, {0.25f, 0.9f, 0.78f, 0.9f, true}, {0.25f, 0.9f, 0.81f, 0.9f, false},
        {0.5f, 0.45f, 0.5f, 0.95f, true},
    };
    for (const Case& c : cases) {
        CueFeed feed;
        feed_insert(feed, positioned("line", c.x1, c.y1));
        feed_insert(feed, positioned("line", c.x2, c.y2));
        ASSERT_EQ(feed.pending.size(), c.merge ? 1u : 2u) << c.x2 << "," << c.y2;
        if (c.merge) {
            EXPECT_FALSE(feed.pending[0].text().position.has_value());
            EXPECT_EQ(feed.pending[0].text().align_v, VerticalAlign::Bottom);
        }
    }
}

TEST(CueFeed, EyeCopiesNeedEqualTimesStylesAndAnchors) {
    CueFeed feed;
    Cue a = positioned("line", 0.25f, 0.9f);
    Cue b = positioned("line", 0.75f, 0.9f);
    b.text().runs[0].style.italic = true;
    feed_insert(feed, a);
    feed_insert(feed, b);
    EXPECT_EQ(feed.pending.size(), 2u);
    CueFeed plain;
    feed_insert(plain, text_cue("x", 0, 5));
    Cue other = text_cue("x", 0, 5);
    other.text().layer = 1;  // a different cue, no anchor point: never merged
    feed_insert(plain, other);
    EXPECT_EQ(plain.pending.size(), 2u);
    // Margins give an anchor point too: left/right halves of a side-by-side frame.
    CueFeed margins;
    Cue left = text_cue("m", 0, 5), right = text_cue("m", 0, 5);
    left.text().margins = CueMargins{0.0f, 0.5f, 0.1f};
    right.text().margins = CueMargins{0.5f, 0.0f, 0.1f};
    feed_insert(margins, left);
    feed_insert(margins, right);
    EXPECT_EQ(margins.pending.size(), 1u);
}

TEST(CueReader, ReleasesInOrderAndFinishesSorted) {
    CueReader reader;
    auto source = std::make_unique<ScriptedSource>(std::deque<SubtitleEvent>{
        CueEvent{text_cue("b", 20, 30)}, CueEvent{text_cue("a", 10, 40)}, CueEvent{text_cue("c", 50, 60)},
        CueEvent{text_cue("d", 50, 55)}});
    reader.decoder = std::move(source);
    reader_pull(reader);
    EXPECT_TRUE(reader.ready.empty());
    reader_pull(reader);
    reader_pull(reader);  // max start 50 releases a and b
    ASSERT_EQ(reader.ready.size(), 2u);
    EXPECT_EQ(reader.ready[0].text().runs[0].text, "a");
    while (!reader.finished) reader_pull(reader);
    ASSERT_EQ(reader.ready.size(), 4u);
    EXPECT_EQ(reader.ready[2].text().runs[0].text, "c");
    EXPECT_EQ(reader.ready[3].text().runs[0].text, "d");
}

TEST(CueReader, PictureCuesSkipTextAndStopAtErrors) {
    CueReader text_only;
    text_only.decoder = std::make_unique<ScriptedSource>(std::deque<SubtitleEvent>{CueEvent{text_cue("t", 0, 1)}});
    EXPECT_EQ(next_picture_cue(text_only), std::nullopt);
    EXPECT_TRUE(text_only.finished);

    CueReader failing;
    failing.decoder = std::make_unique<ScriptedSource>(
        std::deque<SubtitleEvent>{CueEvent{picture(5, 9)}, Error(ErrorKind::InvalidData, "bad packet")});
    EXPECT_EQ(next_picture_cue(failing)->start, 5_ticks);
    EXPECT_EQ(next_picture_cue(failing), std::nullopt);
}

TEST(PictureCues, ReadsOnlyUpToTheLastKey) {
    auto reads = std::make_shared<int>(0);
    const CueSourceOpener open = [&]() -> Result<std::unique_ptr<CueEventSource>> {
        *reads = 0;
        return std::make_unique<ScriptedSource>(
            std::deque<SubtitleEvent>{CueEvent{picture(100, 200)}, CueEvent{picture(300, 400)},
                                      CueEvent{picture(500, 600)}, CueEvent{picture(700, 800)},
                                      CueEvent{picture(900, 950)}, CueEvent{picture(990, 999)}},
            reads);
    };
    const auto found = read_picture_cues(open, {{300_ticks, 400_ticks}, {100_ticks, 200_ticks}}, nullptr);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(*reads, 4);  // stopped once the first picture past the last key was released
    EXPECT_TRUE(read_picture_cues(open, {}, nullptr).empty());
    const CueSourceOpener broken = []() -> Result<std::unique_ptr<CueEventSource>> {
        return fail(ErrorKind::NotFound, "gone");
    };
    EXPECT_TRUE(read_picture_cues(broken, {{1_ticks, 2_ticks}}, nullptr).empty());
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(read_picture_cues(open, {{100_ticks, 200_ticks}}, cancel).empty());
}

TEST(PictureCues, CacheLoadsMissingOnes) {
    PictureCueCache cache;
    cache.refs = {{100_ticks, 200_ticks}, {100_ticks, 200_ticks}, {900_ticks, 950_ticks}};
    load_missing_picture_cues(cache, {});
    EXPECT_TRUE(cache.pictures.empty());
    load_missing_picture_cues(cache, [] {
        return Result<std::unique_ptr<CueEventSource>>(
            std::make_unique<ScriptedSource>(std::deque<SubtitleEvent>{CueEvent{picture(100, 200)}}));
    });
    EXPECT_EQ(cache.pictures.size(), 1u);
    EXPECT_TRUE(cache.pictures.contains({100_ticks, 200_ticks}));
}

TEST(CueFeed, FingerprintsSeeContentNotSharing) {
    Cue a = text_cue("x", 0, 1), b = text_cue("x", 0, 1);
    a.text().fade = fade_keyframes(1_ticks, 0_ticks, 5_ticks);
    b.text().fade = fade_keyframes(1_ticks, 0_ticks, 5_ticks);
    EXPECT_EQ(cue_fingerprint(a), cue_fingerprint(b));
    b.text().fade = fade_keyframes(2_ticks, 0_ticks, 5_ticks);
    EXPECT_NE(cue_fingerprint(a), cue_fingerprint(b));
    EXPECT_EQ(cue_fingerprint(picture(1, 2)), cue_fingerprint(picture(1, 2)));
    EXPECT_NE(cue_fingerprint(picture(1, 2)), cue_fingerprint(picture(1, 2, 5)));
}

}  // namespace
}  // namespace nuvra::subtitle::feed

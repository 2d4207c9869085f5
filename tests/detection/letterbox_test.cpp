#include <gtest/gtest.h>

#include <array>

#include "detection/letterbox.h"
#include "synthetic_pictures.h"

namespace nuvra::detection {
namespace {

using namespace std::chrono_literals;

constexpr ProbeLine dark{0, 0};
constexpr ProbeLine picture_line{200, 100};

// A probe sample of a picture with black bars of the given thickness (in probe lines).
LineProbeResult sample(std::uint32_t rows, std::uint32_t cols, std::array<std::uint32_t, 4> bars) {
    LineProbeResult s;
    s.row_count = rows;
    s.column_count = cols;
    s.cells = rows * cols;
    s.total = rows * cols / 2;
    for (std::uint32_t i = 0; i < rows; ++i) s.rows.push_back(i < bars[0] || i >= rows - bars[1] ? dark : picture_line);
    for (std::uint32_t j = 0; j < cols; ++j) s.columns.push_back(j < bars[2] || j >= cols - bars[3] ? dark : picture_line);
    return s;
}

const LetterboxPicture wide_eye{1920, 1080, 0};

void expect_rect(const LetterboxResult& r, float x, float y, float w, float h) {
    EXPECT_EQ(r.kind, LetterboxResult::bars_found);
    EXPECT_NEAR(r.x, x, 1e-6);
    EXPECT_NEAR(r.y, y, 1e-6);
    EXPECT_NEAR(r.width, w, 1e-6);
    EXPECT_NEAR(r.height, h, 1e-6);
}

TEST(DecideLetterbox, CinemaFilmInSixteenByNine) {
    // 2.39:1 in 1920 × 1080: bars of 138 and 139 rows are equal within e0 = 2
    const auto r = decide_letterbox({sample(1080, 1920, {138, 139, 0, 0})}, wide_eye);
    expect_rect(r, 0, 138 / 1080.f, 1, (1080 - 276) / 1080.f);
}

// What the GPU line probe reports for a picture, computed on the CPU for the test: per line the
// brightest value and the mean (0..255), and the number of cells that are not black as the total.
LineProbeResult probe_picture(const test::Plane& p) {
    LineProbeResult s;
    s.row_count = static_cast<std::uint32_t>(p.height);
    s.column_count = static_cast<std::uint32_t>(p.width);
    s.cells = s.row_count * s.column_count;
    const auto line = [&](int n, auto value_at) {
        float brightest = 0, sum = 0;
        for (int i = 0; i < n; ++i) {
            brightest = std::max(brightest, value_at(i));
            sum += value_at(i);
        }
        return ProbeLine{test::to_byte(brightest), test::to_byte(sum / static_cast<float>(n))};
    };
    for (int y = 0; y < p.height; ++y) s.rows.push_back(line(p.width, [&](int x) { return p.at(x, y); }));
    for (int x = 0; x < p.width; ++x) s.columns.push_back(line(p.height, [&](int y) { return p.at(x, y); }));
    for (float v : p.values) s.total += v > 0.05f ? 1 : 0;
    return s;
}

TEST(DecideLetterbox, LetterboxedFrameGivesTheContentRectangle) {
    // 2.39:1 content (480 × 201) padded into a 480 × 270 frame: bars of 34 and 35 rows
    const test::Plane content = test::smooth_noise(480, 201, 51);
    test::Plane frame{480, 270, std::vector<float>(480 * 270, 0.0f)};
    for (int y = 0; y < 201; ++y)
        for (int x = 0; x < 480; ++x) frame.values[static_cast<std::size_t>(y + 34) * 480 + x] = content.at(x, y);
    const auto r = decide_letterbox({probe_picture(frame)}, {480, 270, 0});
    expect_rect(r, 0, 34 / 270.f, 1, 202 / 270.f);  // equal within e0 = 1: both bars take 34
    // the same frame as a pillarbox, turned a quarter: the rectangle is given as displayed
    test::Plane turned{270, 480, std::vector<float>(270 * 480)};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 270; ++x) turned.values[static_cast<std::size_t>(y) * 270 + x] = frame.at(y, 269 - x);
    const auto pillar = decide_letterbox({probe_picture(turned)}, {270, 480, 1});
    EXPECT_EQ(pillar.kind, LetterboxResult::bars_found);
    EXPECT_NEAR(pillar.width, 1, 1e-6);
}

TEST(DecideLetterbox, UnequalBarsKeptOrEvened) {
    // 40 and 44 rows: d = 4 ≤ e1 = 4: kept as they are
    expect_rect(decide_letterbox({sample(1080, 1920, {40, 44, 0, 0})}, wide_eye), 0, 40 / 1080.f, 1, 996 / 1080.f);
    // 40 and 70 rows: the rest (1.98:1) is no cinema shape: both become 40
    expect_rect(decide_letterbox({sample(1080, 1920, {40, 70, 0, 0})}, wide_eye), 0, 40 / 1080.f, 1, 1000 / 1080.f);
    // 40 and 237 rows leave 2.39:1: kept
    expect_rect(decide_letterbox({sample(1080, 1920, {40, 237, 0, 0})}, wide_eye), 0, 40 / 1080.f, 1, 803 / 1080.f);
    // ... unless the extra bottom band is brighter than anything in the top bar
    LineProbeResult logo = sample(1080, 1920, {40, 237, 0, 0});
    logo.rows[1080 - 100] = {30, 10};  // still dark, but brighter than the top bar
    expect_rect(decide_letterbox({logo}, wide_eye), 0, 40 / 1080.f, 1, 1000 / 1080.f);
    // the shape is judged on the eye picture: a 2:1 eye makes the same bars no cinema shape
    expect_rect(decide_letterbox({sample(1080, 1920, {40, 237, 0, 0})}, {2000, 1000, 0}), 0, 40 / 1080.f, 1,
                1000 / 1080.f);
}

TEST(DecideLetterbox, SmallestBarOverSamplesAndPillars) {
    const auto r = decide_letterbox({sample(1080, 1920, {0, 0, 240, 241}), sample(1080, 1920, {0, 0, 250, 242})},
                                    wide_eye);
    expect_rect(r, 240 / 1920.f, 0, (1920 - 480) / 1920.f, 1);
}

TEST(DecideLetterbox, UndecidedAndNoBars) {
    EXPECT_EQ(decide_letterbox({sample(1080, 1920, {0, 0, 0, 0})}, wide_eye).kind, LetterboxResult::no_bars);
    EXPECT_EQ(decide_letterbox({}, wide_eye).kind, LetterboxResult::undecided);
    // all black: bars over half of the axis (and too dark a total)
    LineProbeResult black = sample(1080, 1920, {1080, 1080, 1920, 1920});
    EXPECT_EQ(decide_letterbox({black}, wide_eye).kind, LetterboxResult::undecided);
    // a dark scene: the top rows are dark, but no bright line follows them
    LineProbeResult dim = sample(1080, 1920, {100, 100, 0, 0});
    for (std::uint32_t i = 100; i < 400; ++i) dim.rows[i] = {50, 30};
    EXPECT_EQ(decide_letterbox({dim}, wide_eye).kind, LetterboxResult::undecided);
    // a sample of another size than the first is not used
    EXPECT_EQ(decide_letterbox({sample(1080, 1920, {0, 0, 0, 0}), sample(540, 960, {100, 100, 0, 0})}, wide_eye).kind,
              LetterboxResult::no_bars);
}

TEST(DecideLetterbox, RectangleFollowsTheRotation) {
    // bars within e1 of each other are kept: 100 and 108 of 1000 rows, 120 and 126 of 800 columns
    const LineProbeResult s = sample(1000, 800, {100, 108, 120, 126});
    const float x0 = 120 / 800.f, x1 = 674 / 800.f, y0 = 100 / 1000.f, y1 = 892 / 1000.f;
    const auto turned = [&](std::uint8_t q) { return decide_letterbox({s}, {800, 1000, q}); };
    expect_rect(turned(0), x0, y0, x1 - x0, y1 - y0);
    expect_rect(turned(1), 1 - y1, x0, y1 - y0, x1 - x0);
    expect_rect(turned(2), 1 - x1, 1 - y1, x1 - x0, y1 - y0);
    expect_rect(turned(3), y0, 1 - x1, y1 - y0, x1 - x0);
}

// Read-back words of a sample, as the probe writes them.
std::vector<std::uint8_t> encode(const LineProbeResult& s) {
    std::vector<std::uint32_t> words;
    for (const ProbeLine& l : s.rows) words.push_back(l.value);
    for (const ProbeLine& l : s.columns) words.push_back(l.value);
    words.push_back(s.total);
    for (const ProbeLine& l : s.rows) words.push_back(l.mean * s.column_count);
    for (const ProbeLine& l : s.columns) words.push_back(l.mean * s.row_count);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : words)
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    return bytes;
}

TEST(DecodeLineProbe, WordsToBytePairs) {
    // rows 2, columns 3: values, total, then sums
    const std::vector<std::uint32_t> words{7, 300, 1, 2, 3, 99, 4, 2000, 1, 3, 2};
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : words)
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    bytes.push_back(0xAA);  // a longer read-back is fine
    const auto decoded = decode_line_probe(bytes, 2, 3);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rows, (std::vector<ProbeLine>{{7, 1}, {255, 255}}));  // (4 + 1) / 3, capped
    EXPECT_EQ(decoded->columns, (std::vector<ProbeLine>{{1, 1}, {2, 2}, {3, 1}}));  // (s + 1) / 2
    EXPECT_EQ(decoded->total, 99u);
    EXPECT_EQ(decoded->cells, 6u);
    EXPECT_FALSE(decode_line_probe(std::span(bytes).first(43), 2, 3));
    const auto no_rows = decode_line_probe(std::vector<std::uint8_t>(4 + 8 * 2), 0, 2);
    ASSERT_TRUE(no_rows);
    EXPECT_TRUE(no_rows->rows.empty());
    EXPECT_EQ(no_rows->columns.size(), 2u);
}

class FakeReadback : public ProbeReadback {
public:
    void request_map() override { ++map_requests; }
    MapState map_state() override { return state; }
    std::span<const std::uint8_t> mapped_bytes() override { return bytes; }
    void unmap() override { ++unmaps; }
    MapState state = MapState::Pending;
    std::vector<std::uint8_t> bytes;
    int map_requests = 0, unmaps = 0;
};

TEST(DetectLetterbox, CollectsReadBacksThenDecides) {
    FakeReadback readback;
    readback.bytes = encode(sample(108, 192, {14, 14, 0, 0}));
    const auto t0 = std::chrono::steady_clock::now();
    LetterboxCollection c{.slot = LetterboxCollection::Slot::MapToStart, .readback = &readback, .probe_rows = 108,
                          .probe_columns = 192, .started = t0, .picture = wide_eye};
    LetterboxResult result;
    detect_letterbox(result, c, t0);
    EXPECT_EQ(result.kind, LetterboxResult::nothing_decided);
    EXPECT_EQ(readback.map_requests, 1);
    EXPECT_EQ(c.slot, LetterboxCollection::Slot::MapPending);
    detect_letterbox(result, c, t0 + 100ms);  // still mapping
    EXPECT_EQ(c.slot, LetterboxCollection::Slot::MapPending);
    readback.state = ProbeReadback::MapState::Ready;
    detect_letterbox(result, c, t0 + 200ms);
    EXPECT_EQ(c.samples.size(), 1u);
    EXPECT_EQ(readback.unmaps, 1);
    EXPECT_EQ(c.slot, LetterboxCollection::Slot::Idle);
    EXPECT_EQ(result.kind, LetterboxResult::nothing_decided);  // less than a second of samples

    c.slot = LetterboxCollection::Slot::MapToStart;  // the pipeline made another probe copy
    readback.state = ProbeReadback::MapState::Failed;
    detect_letterbox(result, c, t0 + 300ms);
    detect_letterbox(result, c, t0 + 400ms);
    EXPECT_EQ(c.samples.size(), 1u);  // a failed mapping loses that sample only
    detect_letterbox(result, c, t0 + 1s);
    expect_rect(result, 0, 14 / 108.f, 1, 80 / 108.f);
    EXPECT_EQ(c.slot, LetterboxCollection::Slot::Inactive);
    EXPECT_TRUE(c.samples.empty());
    detect_letterbox(result, c, t0 + 2s);
    EXPECT_EQ(result.kind, LetterboxResult::nothing_decided);
}

TEST(DetectLetterbox, NoReadBackForThreeSecondsOrAnEarlyStop) {
    const auto t0 = std::chrono::steady_clock::now();
    LetterboxCollection c{.slot = LetterboxCollection::Slot::Idle, .started = t0};
    LetterboxResult result;
    detect_letterbox(result, c, t0 + 2999ms);
    EXPECT_EQ(result.kind, LetterboxResult::nothing_decided);
    detect_letterbox(result, c, t0 + 3s);
    EXPECT_EQ(result.kind, LetterboxResult::undecided);

    LetterboxCollection stopped{.slot = LetterboxCollection::Slot::Idle,
                                .samples = {sample(108, 192, {0, 0, 0, 0})},
                                .started = t0,
                                .stop = true};
    detect_letterbox(result, stopped, t0 - 5s);  // a clock that went backwards counts as 0 s
    EXPECT_EQ(result.kind, LetterboxResult::no_bars);
}

}  // namespace
}  // namespace nuvra::detection

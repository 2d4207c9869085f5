// The subtitle reader: decoded frames into cue events (times, text over pictures, bitmap checks
// and compositing), and a PGS (.sup) file that FFmpeg demuxes and decodes, sought through its
// composition index.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "subtitle/decoder/decoder.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::subtitle::decoder {
namespace {

using feed::ClearEvent;
using feed::CueEvent;

constexpr MediaTime ms(std::int64_t v) { return MediaTime{v * 10'000}; }

// A one-colour bitmap rectangle; its memory lives in the returned holder.
struct Bitmap {
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> palette{0xFF'FF'00'00u};  // opaque red, ARGB
    BitmapRect rect;
    Bitmap(int x, int y, int w, int h, int line_size) : indices(static_cast<std::size_t>(std::max(line_size * h, 0)), 0) {
        rect = {.x = x, .y = y, .width = w, .height = h, .line_size = line_size, .indices = indices, .palette = palette};
    }
};

TEST(DecodedFrames, TimesComeFromTheDisplayWindowThePacketOrFiveSeconds) {
    const ass::SubtitleDecoderContext context;
    struct Case {
        const char* name;
        std::optional<std::int64_t> pts_us;
        std::uint32_t end_ms;
        MediaTime duration;
        MediaTime start, end;
        bool open_end;
    } cases[] = {
        {"display window", 10'000'000, 1500, {}, ms(10'000), ms(11'500), false},
        {"open without duration", 10'000'000, 0, {}, ms(10'000), ms(15'000), true},
        {"packet duration from the base", 10'000'000, 0, ms(2'000), ms(10'000), ms(12'000), false},
        {"no pts: the packet time", std::nullopt, 1000, {}, ms(7'000), ms(8'000), false},
    };
    for (const Case& c : cases) {
        DecodedFrame frame{.pts_us = c.pts_us, .end_display_ms = c.end_ms, .plain_texts = {"line"}, .rect_count = 1};
        auto event = convert_decoded_frame(frame, ms(7'000), c.duration, {}, context);
        ASSERT_TRUE(event && std::holds_alternative<CueEvent>(*event)) << c.name;
        const CueEvent& cue = std::get<CueEvent>(*event);
        EXPECT_EQ(cue.cue.start, c.start) << c.name;
        EXPECT_EQ(cue.cue.end, c.end) << c.name;
        EXPECT_EQ(cue.open_end, c.open_end) << c.name;
    }
}

TEST(DecodedFrames, TextWinsBlankGivesNothingAndNoRectangleClears) {
    const ass::SubtitleDecoderContext context;
    Bitmap bitmap(0, 0, 4, 4, 4);
    DecodedFrame both{.pts_us = 0, .end_display_ms = 100, .bitmaps = {bitmap.rect},
                      .ass_lines = {"0,0,Default,,0,0,0,,Hi there"}, .rect_count = 2};
    auto event = convert_decoded_frame(both, {}, {}, {}, context);
    ASSERT_TRUE(event && std::holds_alternative<CueEvent>(*event));
    ASSERT_TRUE(std::get<CueEvent>(*event).cue.is_text());
    EXPECT_EQ(std::get<CueEvent>(*event).cue.text().runs.at(0).text, "Hi there");

    DecodedFrame blank{.pts_us = 0, .end_display_ms = 100, .ass_lines = {"0,0,Default,,0,0,0,,   "}, .rect_count = 1};
    EXPECT_FALSE(convert_decoded_frame(blank, {}, {}, {}, context));

    DecodedFrame empty{.pts_us = 3'000'000};
    auto clear = convert_decoded_frame(empty, {}, {}, {}, context);
    ASSERT_TRUE(clear && std::holds_alternative<ClearEvent>(*clear));
    EXPECT_EQ(std::get<ClearEvent>(*clear).time, ms(3'000));
}

TEST(DecodedFrames, BitmapsAreCheckedAndSeveralBecomeOne) {
    const ass::SubtitleDecoderContext context;
    struct Case {
        const char* name;
        int w, h, line_size;
        bool kept;
    } cases[] = {
        {"largest side allowed", 8192, 1, 8192, true},
        {"wider than the cap", 8193, 10, 8193, false},
        {"wider than its stride", 120, 2, 100, false},
        {"zero height", 10, 0, 10, false},
    };
    for (const Case& c : cases) {
        Bitmap bitmap(0, 0, c.w, c.h, c.line_size);
        DecodedFrame frame{.pts_us = 0, .end_display_ms = 100, .bitmaps = {bitmap.rect}, .rect_count = 1};
        auto event = convert_decoded_frame(frame, {}, {}, {1920, 1080}, context);
        EXPECT_EQ(event.has_value(), c.kept) << c.name;
    }
    Bitmap a(0, 0, 10, 10, 10), b(20, 30, 10, 10, 10);
    DecodedFrame two{.pts_us = 0, .end_display_ms = 100, .bitmaps = {a.rect, b.rect}, .rect_count = 2};
    auto event = convert_decoded_frame(two, {}, {}, {720, 576}, context);
    ASSERT_TRUE(event && std::holds_alternative<CueEvent>(*event));
    const CuePicture* picture = std::get<CueEvent>(*event).cue.picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 30u);
    EXPECT_EQ(picture->height, 40u);
    EXPECT_EQ(picture->canvas_width, 720u);
    // Inside a rectangle the palette colour, between them transparent.
    EXPECT_EQ((*picture->pixels)[0], 255);
    EXPECT_EQ((*picture->pixels)[3], 255);
    EXPECT_EQ((*picture->pixels)[(15 * 30 + 15) * 4 + 3], 0);
}

// ---- a PGS stream written by the test ----

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void segment(std::vector<std::uint8_t>& out, std::uint32_t pts90k, std::uint8_t type, const std::vector<std::uint8_t>& body) {
    out.insert(out.end(), {'P', 'G'});
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(pts90k >> shift));
    for (int i = 0; i < 4; ++i) out.push_back(0);
    out.push_back(type);
    put16(out, static_cast<unsigned>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// A display set showing a `w` x `h` block of palette colour 1 at (x, y), or clearing the screen.
void display_set(std::vector<std::uint8_t>& out, double seconds, bool show, unsigned number) {
    const auto pts = static_cast<std::uint32_t>(seconds * 90'000);
    const unsigned x = 100, y = 200, w = 16, h = 4;
    std::vector<std::uint8_t> pcs;
    put16(pcs, 720);
    put16(pcs, 480);
    pcs.push_back(0x10);
    put16(pcs, number);
    pcs.push_back(show ? 0x80 : 0x00);  // epoch start, or a normal case that removes the object
    pcs.push_back(0);
    pcs.push_back(0);
    pcs.push_back(show ? 1 : 0);
    if (show) {
        put16(pcs, 0);
        pcs.push_back(0);
        pcs.push_back(0);
        put16(pcs, x);
        put16(pcs, y);
    }
    segment(out, pts, 0x16, pcs);
    std::vector<std::uint8_t> wds{1, 0};
    put16(wds, x);
    put16(wds, y);
    put16(wds, w);
    put16(wds, h);
    segment(out, pts, 0x17, wds);
    if (show) {
        segment(out, pts, 0x14, {0, 0, 1, 235, 128, 128, 255});  // palette entry 1: opaque white
        std::vector<std::uint8_t> rle;
        for (unsigned row = 0; row < h; ++row) rle.insert(rle.end(), {0x00, static_cast<std::uint8_t>(0x80 | w), 1, 0x00, 0x00});
        std::vector<std::uint8_t> ods;
        put16(ods, 0);
        ods.push_back(0);
        ods.push_back(0xC0);
        const std::size_t length = rle.size() + 4;
        ods.insert(ods.end(), {static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length)});
        put16(ods, w);
        put16(ods, h);
        ods.insert(ods.end(), rle.begin(), rle.end());
        segment(out, pts, 0x15, ods);
    }
    segment(out, pts, 0x80, {});
}

TEST(SupFiles, APgsFileIsIndexedDecodedAndSoughtThroughItsIndex) {
    test::TempDir dir;
    const auto path = dir.path() / "track.sup";
    std::vector<std::uint8_t> bytes;
    unsigned number = 0;
    for (double at : {1.0, 3.0, 5.0}) {
        display_set(bytes, at, true, number++);
        display_set(bytes, at + 1, false, number++);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const auto index = index_sup_file(path);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 3u);  // the epoch starts; the clearing sets start no display
    EXPECT_EQ((*index)[0], std::pair(ms(1'000), std::int64_t{0}));
    EXPECT_EQ((*index)[1].first, ms(3'000));
    EXPECT_EQ((*index)[2].first, ms(5'000));
    // A file cut inside a segment keeps what was read before.
    EXPECT_EQ(index_sup_bytes(std::span(bytes).first(static_cast<std::size_t>((*index)[2].second) + 5))->size(), 2u);
    // The same file inside an archive is indexed alike.
    ASSERT_TRUE(test::run_tool({"zip", "-q", "subs.zip", "track.sup"}, dir.path()));
    EXPECT_EQ(index_sup_file(dir.path() / "subs.zip" / "track.sup"), index);

    auto reader = open_seekable_stream(path, 0);
    ASSERT_TRUE(reader) << reader.error().text();
    const auto first_picture = [&]() -> std::optional<Cue> {
        for (int i = 0; i < 20; ++i) {
            feed::SubtitleEvent event = (*reader)->read_next_cue();
            if (auto* cue = std::get_if<CueEvent>(&event)) return cue->cue;
            if (!std::holds_alternative<ClearEvent>(event)) return std::nullopt;
        }
        return std::nullopt;
    };
    auto cue = first_picture();
    ASSERT_TRUE(cue && cue->picture());
    EXPECT_EQ(cue->start, ms(1'000));
    EXPECT_EQ(cue->picture()->width, 16u);
    EXPECT_EQ(cue->picture()->x, 100);
    EXPECT_EQ((*cue->picture()->pixels)[3], 255);

    ASSERT_TRUE((*reader)->seek(ms(4'500)));
    cue = first_picture();
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->start, ms(3'000));  // the last display starting at or before the target
    ASSERT_TRUE((*reader)->seek(ms(5'200)));
    cue = first_picture();
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->start, ms(5'000));
}

// ---- the disc subtitle bridge ----

bridge::BridgePacket packet_of(std::size_t bytes, std::uint16_t pid = 0x1200, std::optional<std::int64_t> pts = {}) {
    return {.pts = pts, .payload = std::make_shared<const std::vector<std::uint8_t>>(bytes), .pid = pid};
}

TEST(SubtitleBridge, AFullQueueDropsAndWarnsOncePerGeneration) {
    test::LogCapture log;
    bridge::SubtitleBridge b;
    b.push(packet_of(4'194'303));
    b.push(packet_of(100'000));  // the limit is checked before the packet is added
    EXPECT_EQ(b.status().queued_bytes, 4'294'303u);
    b.push(packet_of(10));
    b.push(packet_of(20));
    EXPECT_EQ(b.status().dropped_bytes, 30u);
    EXPECT_EQ(log.matching("subtitle bridge full (4193 KiB queued)").size(), 1u);
    b.clear();
    EXPECT_EQ(b.status().generation, 1u);
    EXPECT_EQ(b.status().queued_bytes, 0u);
    EXPECT_EQ(b.status().dropped_bytes, 30u);
    b.push(packet_of(4'194'304));
    b.push(packet_of(1));
    EXPECT_EQ(log.matching("subtitle bridge full").size(), 2u);
    b.close();
    b.push(packet_of(5));
    EXPECT_EQ(b.status().dropped_bytes, 31u);  // a closed bridge counts nothing
    EXPECT_TRUE(std::holds_alternative<bridge::BridgeStopped>(b.take()));  // though packets are queued
}

TEST(SubtitleBridge, TheConsumerWaitsSeesTheEndOnceAndAPushRenewsIt) {
    bridge::SubtitleBridge b;
    EXPECT_TRUE(std::holds_alternative<bridge::BridgePending>(b.take(std::chrono::milliseconds(20))));
    b.mark_end();
    EXPECT_TRUE(std::holds_alternative<bridge::BridgeEnd>(b.take()));
    EXPECT_TRUE(std::holds_alternative<bridge::BridgePending>(b.take(std::chrono::milliseconds(5))));
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        b.push(packet_of(3));
    });
    const bridge::TakeResult taken = b.take(std::chrono::seconds(5));
    producer.join();
    ASSERT_TRUE(std::holds_alternative<bridge::TakenPacket>(taken));
    EXPECT_EQ(std::get<bridge::TakenPacket>(taken).packet.payload->size(), 3u);
    b.mark_end();
    EXPECT_TRUE(std::holds_alternative<bridge::BridgeEnd>(b.take()));
}

TEST(SubtitleBridge, TheReaderDecodesTheSelectedPidsPictures) {
    auto b = std::make_shared<bridge::SubtitleBridge>();
    auto selection = std::make_shared<std::atomic<std::uint32_t>>(0);
    EXPECT_FALSE(open_bridge_track(b, selection, "dvb_subtitle", 0x1200));
    auto reader = open_bridge_track(b, selection, "hdmv_pgs_subtitle", 0x1200);
    ASSERT_TRUE(reader) << reader.error().text();
    EXPECT_EQ(selection->load(), 0x1200u);

    // A demultiplexer hands over the segments without the file's "PG" and time stamps.
    const auto payload_of = [](unsigned number) {
        std::vector<std::uint8_t> file, payload;
        display_set(file, 0, true, number);
        for (std::size_t at = 0; at + 13 <= file.size();) {
            const std::size_t size = std::size_t{file[at + 11]} << 8 | file[at + 12];
            payload.insert(payload.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 10),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 13 + size));
            at += 13 + size;
        }
        return payload;
    };
    const std::vector<std::uint8_t> shown = payload_of(0), other = payload_of(1);
    b->push({.pts = std::nullopt, .payload = std::make_shared<const std::vector<std::uint8_t>>(other), .pid = 0x1201});
    b->push({.pts = std::nullopt, .payload = std::make_shared<const std::vector<std::uint8_t>>(shown), .pid = 0x1200});
    b->mark_end();
    std::optional<Cue> picture;
    for (int i = 0; i < 5 && !picture; ++i) {
        feed::SubtitleEvent event = (*reader)->read_next_cue();
        if (auto* cue = std::get_if<CueEvent>(&event)) picture = cue->cue;
        else if (std::holds_alternative<feed::EndOfInputEvent>(event)) break;
    }
    ASSERT_TRUE(picture && picture->picture());
    EXPECT_EQ(picture->start, MediaTime{0});  // a packet without pts is decoded at time 0
    EXPECT_EQ(picture->picture()->width, 16u);
    EXPECT_TRUE(std::holds_alternative<feed::EndOfInputEvent>((*reader)->read_next_cue()));
    b->close();
    const feed::SubtitleEvent stopped = (*reader)->read_next_cue();
    ASSERT_TRUE(std::holds_alternative<Error>(stopped));
    EXPECT_EQ(std::get<Error>(stopped).kind, ErrorKind::Cancelled);
}

}  // namespace
}  // namespace nuvra::subtitle::decoder

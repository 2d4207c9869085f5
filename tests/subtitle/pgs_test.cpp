// The PGS encoder (its stream layout, palette and run-length coding, read back by FFmpeg's PGS
// decoder through the program's reader), the Blu-ray 3D plane offsets and the picture export job.
#include <gtest/gtest.h>

#include <fstream>

#include "subtitle/decoder/decoder.h"
#include "subtitle/pgs/pgs.h"
#include "support/temp_dir.h"

namespace nuvra::subtitle::pgs {
namespace {

constexpr MediaTime ms(std::int64_t v) { return MediaTime{v * 10'000}; }

PgsPicture solid(std::uint16_t w, std::uint16_t h, Rgba c, std::int64_t start, std::int64_t end) {
    PgsPicture p{.start = ms(start), .end = ms(end), .x = 10, .y = 20, .w = w, .h = h};
    for (int i = 0; i < w * h; ++i) p.pixels.insert(p.pixels.end(), {c.r, c.g, c.b, c.a});
    return p;
}

struct Segment {
    std::uint32_t pts;
    std::uint8_t type;
    std::vector<std::uint8_t> payload;
};

std::vector<Segment> segments(const std::vector<std::uint8_t>& s) {
    std::vector<Segment> out;
    for (std::size_t at = 0; at + 13 <= s.size();) {
        EXPECT_EQ(s[at], 'P');
        const std::uint32_t pts = std::uint32_t{s[at + 2]} << 24 | s[at + 3] << 16 | s[at + 4] << 8 | s[at + 5];
        const std::size_t size = s[at + 11] << 8 | s[at + 12];
        out.push_back({pts, s[at + 10], {s.begin() + static_cast<std::ptrdiff_t>(at + 13),
                                         s.begin() + static_cast<std::ptrdiff_t>(at + 13 + size)}});
        at += 13 + size;
    }
    return out;
}

TEST(PgsEncoder, DisplaySetsPaletteRunsAndFragments) {
    PgsEncoder encoder(70'000, 1080, 30);
    encoder.push_picture(solid(4, 2, {255, 255, 255, 255}, -10, 1000));
    encoder.push_picture(solid(4, 2, {0, 0, 0, 255}, 500, 2000));  // cuts the first one's clearing to 0.5 s
    const auto segs = segments(encoder.finish());
    ASSERT_EQ(segs.size(), 16u);
    const std::vector<std::uint8_t> types{0x16, 0x17, 0x14, 0x15, 0x80, 0x16, 0x17, 0x80};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(segs[i].type, types[i]) << i;
    EXPECT_EQ(segs[0].pts, 0u);                  // a negative start writes 0
    EXPECT_EQ(segs[5].pts, 500u * 90);           // cleared when the next one starts
    EXPECT_EQ(segs[0].payload[0] << 8 | segs[0].payload[1], 65'535);  // width clamped
    EXPECT_EQ(segs[0].payload[4], 0x10);          // 30 fps matches no row
    EXPECT_EQ(segs[0].payload[7], 0x80);
    EXPECT_EQ(segs[8].payload[5] << 8 | segs[8].payload[6], 2);  // composition number counts sets
    // Two palette entries: transparent, then white in BT.709 limited range.
    EXPECT_EQ(segs[2].payload, (std::vector<std::uint8_t>{0, 0, 0, 16, 128, 128, 0, 1, 235, 128, 128, 255}));
    // One run of four a line: the byte 4 of the object is the width, then 0x00 0x84 1, 0x00 0x00.
    EXPECT_EQ(std::vector<std::uint8_t>(segs[3].payload.begin() + 11, segs[3].payload.end()),
              (std::vector<std::uint8_t>{0x00, 0x84, 1, 0x00, 0x00, 0x00, 0x84, 1, 0x00, 0x00}));

    EXPECT_EQ(pgs_rle_lines(std::vector<std::uint8_t>(16'384, 3), 16'384),
              (std::vector<std::uint8_t>{0x00, 0xFF, 0xFF, 3, 3, 0x00, 0x00}));
    EXPECT_EQ(pgs_rle_lines({0, 0, 5, 5}, 4), (std::vector<std::uint8_t>{0x00, 2, 5, 5, 0x00, 0x00}));

    // A picture of noise: its object data is cut into fragments 0x80, 0x00 ..., 0x40.
    PgsPicture noise = solid(600, 400, {0, 0, 0, 255}, 0, 1000);
    for (std::size_t i = 0; i < noise.pixels.size(); i += 4) noise.pixels[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    PgsEncoder big(1920, 1080, 23.976);
    big.push_picture(noise);
    std::vector<std::uint8_t> flags;
    for (const Segment& s : segments(big.finish()))
        if (s.type == 0x15) flags.push_back(s.payload[3]);
    ASSERT_GE(flags.size(), 3u);
    EXPECT_EQ(flags.front(), 0x80);
    EXPECT_EQ(flags[1], 0x00);
    EXPECT_EQ(flags.back(), 0x40);
}

TEST(PgsEncoder, PaletteKeepsTheFullestBinsAndDrawsTheRestWithTheNearest) {
    std::vector<std::uint8_t> rgba;
    for (int c = 0; c < 300; ++c)  // 300 bins; bin c holds c + 1 pixels
        for (int n = 0; n <= c; ++n) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(c % 32 * 8), static_cast<std::uint8_t>(c / 32 * 8), 0, 255});
    const PgsPalette palette = quantize_pgs_palette(rgba);
    EXPECT_EQ(palette.entries.size(), 255u);
    EXPECT_EQ(palette.entries[1], (Rgba{299 % 32 * 8, 299 / 32 * 8, 0, 255}));  // the fullest first
    // Bin 0 (one pixel) is dropped: its black is drawn with the nearest kept colour, bin 64's.
    EXPECT_EQ(palette.indices[0], 300 - 64);
    EXPECT_EQ(palette.entries[300 - 64], (Rgba{0, 16, 0, 255}));
    EXPECT_EQ(palette.indices.back(), 1);
}

// Reads every picture of a .sup with the program's reader (FFmpeg's PGS decoder); an open-ended
// picture ends at the clearing or picture that follows it.
std::vector<Cue> read_sup(const std::filesystem::path& path) {
    auto reader = decoder::open_seekable_stream(path, 0);
    EXPECT_TRUE(reader) << reader.error().text();
    std::vector<Cue> cues;
    bool open = false;
    for (int i = 0; reader && i < 1000; ++i) {
        feed::SubtitleEvent event = (*reader)->read_next_cue();
        if (auto* cue = std::get_if<feed::CueEvent>(&event)) {
            if (open) cues.back().end = cue->cue.start;
            cues.push_back(cue->cue);
            open = cue->open_end;
        } else if (auto* clear = std::get_if<feed::ClearEvent>(&event)) {
            if (open) cues.back().end = clear->time;
            open = false;
        } else {
            break;
        }
    }
    return cues;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(PgsEncoder, FfmpegDecodesTheSamePalettisedBitmapsAtTheSameTimes) {
    test::TempDir dir;
    // Colours whose BT.709 limited-range form comes back to the same bytes, with several alphas.
    const std::array<Rgba, 4> colours{Rgba{255, 255, 255, 255}, Rgba{0, 0, 0, 255}, Rgba{128, 128, 128, 128},
                                      Rgba{255, 255, 255, 64}};
    PgsEncoder encoder(1920, 1080, 25);
    std::vector<PgsPicture> pictures;
    for (int k = 0; k < 3; ++k) {
        PgsPicture p{.start = ms(1000 + k * 2000), .end = ms(2500 + k * 2000), .x = static_cast<std::uint16_t>(100 + k),
                     .y = 900, .w = 120, .h = 40};
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) {
                const Rgba c = (x / 8 + y / 5 + k) % 5 == 4 ? Rgba{0, 0, 0, 0} : colours[(x / 8 + y / 5 + k) % 5 % 4];
                p.pixels.insert(p.pixels.end(), {c.r, c.g, c.b, c.a});
            }
        pictures.push_back(p);
        encoder.push_picture(p);
    }
    write_file(dir.path() / "out.sup", encoder.finish());
    const std::vector<Cue> back = read_sup(dir.path() / "out.sup");
    ASSERT_EQ(back.size(), pictures.size());
    for (std::size_t k = 0; k < back.size(); ++k) {
        const CuePicture* picture = back[k].picture();
        ASSERT_TRUE(picture);
        EXPECT_EQ(back[k].start, pictures[k].start);
        EXPECT_EQ(back[k].end, pictures[k].end);
        EXPECT_EQ(picture->x, pictures[k].x);
        EXPECT_EQ(picture->y, 900);
        ASSERT_EQ(picture->width, 120u);
        ASSERT_EQ(picture->height, 40u);
        const std::vector<std::uint8_t>& got = *picture->pixels;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < got.size(); i += 4) {
            const bool clear = pictures[k].pixels[i + 3] == 0;
            if (clear ? got[i + 3] != 0 : !std::equal(got.begin() + i, got.begin() + i + 4, pictures[k].pixels.begin() + i))
                ++differing;
        }
        EXPECT_EQ(differing, 0u) << "picture " << k;
    }
}

TEST(PictureExportJob, APictureTrackIsDecodedAgainAndKeepsItsPicturesTimesAndPlaces) {
    test::TempDir dir;
    PgsEncoder encoder(1920, 1080, 25);
    for (int k = 0; k < 2; ++k) {
        PgsPicture p = solid(200, 50, {255, 255, 255, 255}, 1000 + k * 3000, 2000 + k * 3000);
        p.x = static_cast<std::uint16_t>(300 + k * 100);
        p.y = 900;
        encoder.push_picture(p);
    }
    write_file(dir.path() / "track.sup", encoder.finish());
    PictureExportJob job;
    job.picture_track = std::pair(dir.path() / "track.sup", std::uint64_t{0});
    job.sup_path = dir.path() / "out.sup";
    job.frame_rate = 25;
    job.canvas_width = 1920;
    job.canvas_height = 1080;
    ASSERT_TRUE(picture_subtitle_export_job(job));
    const std::vector<Cue> back = read_sup(job.sup_path);
    ASSERT_EQ(back.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(back[k].start, ms(1000 + k * 3000));
        EXPECT_EQ(back[k].end, ms(2000 + k * 3000));
        EXPECT_EQ(back[k].picture()->x, 300 + k * 100);
        EXPECT_EQ(back[k].picture()->y, 900);
        EXPECT_EQ(back[k].picture()->width, 200u);
        EXPECT_EQ(back[k].picture()->height, 50u);
    }
}

TEST(PlaneOffsets, FollowTheCueOnScreenAndHoldBetween) {
    EXPECT_EQ(plane_offsets(3, ms(10'000), {{ms(0), ms(10'000), 0}}).size(), 250u);
    EXPECT_EQ(plane_offsets(1, ms(10'000), {{ms(0), ms(10'000), 0}}).size(), 239u);
    EXPECT_EQ(plane_offsets(3, ms(0), {{ms(0), ms(1), 0}}).size(), 0u);
    EXPECT_TRUE(plane_offsets(3, ms(1000), {}).empty());
    EXPECT_EQ(plane_offsets(3, ms(40), {{ms(0), ms(40), 0}}), (std::vector<std::int8_t>{1}));
    EXPECT_EQ(plane_offsets(3, ms(40), {{ms(0), ms(40), -0.0001f}}), (std::vector<std::int8_t>{-1}));
    EXPECT_EQ(plane_offsets(3, ms(40), {{ms(0), ms(40), 0.5f}}), (std::vector<std::int8_t>{127}));
    // 25 fps, frames of 40 ms: a gap holds the first cue; overlap: the later start decides.
    const auto offsets = plane_offsets(3, ms(400), {{ms(40), ms(120), 0.01f}, {ms(200), ms(400), -0.02f},
                                                    {ms(280), ms(320), 0.03f}});
    EXPECT_EQ(offsets, (std::vector<std::int8_t>{10, 10, 10, 10, 10, -19, -19, 29, -19, -19}));
    const auto bytes = offset_file_bytes(3, {-1, 127, -127});
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes[28], 0x30);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 37, bytes.end()),
              (std::vector<std::uint8_t>{0, 0, 0, 3, 0x81, 0x7F, 0xFF}));
}

TEST(PictureExportJob, RendersStretchesWritesTheSupAndTheBluray3dOffsets) {
    test::TempDir dir;
    PictureExportJob job;
    const auto add = [&](std::int64_t start, std::int64_t end, std::string text, float depth) {
        Cue cue = cue_from_plain_text(text);
        cue.start = ms(start), cue.end = ms(end);
        cue.text().depth = make_scalar_track({{.time = {}, .value = depth}});
        job.cues.push_back(cue);
    };
    add(1000, 3000, "FIRST", 0.01f);
    add(2000, 4000, "SECOND", -0.02f);  // overlap: before, during, after
    add(5000, 6000, " ", 0.05f);        // nothing visible: no picture
    job.bluray3d_folder = dir.path() / "clip.edited.bluray3d";
    job.sup_path = *job.bluray3d_folder / "subtitles.sup";
    job.frame_rate = 25;
    job.rate_code = 3;
    job.duration = ms(8000);
    job.canvas_width = 640;
    job.canvas_height = 360;
    job.delay = ms(500);
    ASSERT_TRUE(picture_subtitle_export_job(job));

    const std::vector<Cue> back = read_sup(job.sup_path);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].start, ms(1500));
    EXPECT_EQ(back[0].end, ms(2500));
    EXPECT_EQ(back[1].start, ms(2500));
    EXPECT_EQ(back[1].end, ms(3500));
    EXPECT_EQ(back[2].end, ms(4500));
    EXPECT_GT(back[1].picture()->height, back[0].picture()->height);  // both lines

    std::ifstream ofs(*job.bluray3d_folder / "3D-Plane-00.ofs", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(ofs), {}};
    ASSERT_EQ(bytes.size(), 41u + 200);
    EXPECT_EQ(bytes[41 + 40], 10);    // 1.6 s: the first cue
    EXPECT_EQ(bytes[41 + 70], 0x80 | 19);  // 2.8 s: the second started later
    EXPECT_EQ(bytes[41 + 137], 0x80 | 19);  // 5.48 s: held from the cue that ended last
    EXPECT_EQ(bytes[41 + 150], 48);        // 6.0 s: the blank cue still sets the depth
    EXPECT_TRUE(std::filesystem::exists(*job.bluray3d_folder / "3D-Plane-00.json"));

    PictureExportJob empty;
    empty.sup_path = dir.path() / "empty.sup";
    empty.canvas_width = 64, empty.canvas_height = 36;
    ASSERT_TRUE(picture_subtitle_export_job(empty));
    EXPECT_EQ(std::filesystem::file_size(empty.sup_path), 0u);

    PictureExportJob blocked;
    std::ofstream(dir.path() / "file") << "x";
    blocked.bluray3d_folder = dir.path() / "file" / "sub";
    blocked.sup_path = *blocked.bluray3d_folder / "subtitles.sup";
    EXPECT_FALSE(picture_subtitle_export_job(blocked));
    EXPECT_FALSE(std::filesystem::exists(blocked.sup_path));
}

}  // namespace
}  // namespace nuvra::subtitle::pgs

// Table tests of the audio side that need no sound server: layouts, track descriptions, the
// decoder's timestamps, the tempo chains, the IEC 61937 framer, the ring readers and the clock.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio/decoder/decoder.h"
#include "audio/output/fill.h"
#include "audio/passthrough/passthrough.h"
#include "audio/player/internal/loops.h"
#include "audio/player/player.h"
#include "audio/tempo/tempo.h"
#include "ffmpeg_util/media_fixture.h"
#include "ffmpeg_util/media_input.h"

namespace nuvra::audio {
namespace {

using test::run_ffmpeg;

// Media made once per test program.
class Media {
public:
    static Media& get() {
        static Media media;
        return media;
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

private:
    test::TempDir dir_;
};

TEST(OutputLayoutTest, ChoiceFollowsTrackAndEndpointChannels) {
    struct Case {
        int track, endpoint;
        OutputLayout layout;
    };
    const Case cases[] = {
        {1, 8, OutputLayout::Stereo},     {2, 8, OutputLayout::Stereo},     {6, 2, OutputLayout::Stereo},
        {6, 8, OutputLayout::Surround51}, {8, 8, OutputLayout::Surround71}, {7, 8, OutputLayout::Surround71},
        {8, 6, OutputLayout::Surround51}, {8, 7, OutputLayout::Surround51}, {3, 4, OutputLayout::Quad},
        {6, 5, OutputLayout::Quad},       {6, 3, OutputLayout::Stereo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.track << " ch on a " << c.endpoint << " ch endpoint");
        EXPECT_EQ(decoder::pick_output_layout(c.track, c.endpoint), c.layout);
    }
}

// The refill watch warns once when the output's refills come up short and tells once when they
// are whole again; counters that go back belong to a new player.
TEST(RefillWatchTest, OneWarningPerUnderfeedAndOneNoticeWhenHealthy) {
    using Change = player::RefillWatch::Change;
    const auto counters = [](std::uint32_t fills, std::uint32_t short_fills) {
        return (std::uint64_t{fills} << 32) | short_fills;
    };
    player::RefillWatch watch;
    const MediaTime master(12'340'000);
    EXPECT_EQ(watch.observe(counters(10, 0), master), Change::None);
    EXPECT_EQ(watch.observe(counters(20, 0), master), Change::None);
    EXPECT_EQ(watch.observe(counters(25, 3), master), Change::Throttled);
    EXPECT_EQ(watch.observe(counters(30, 5), master), Change::None);  // still short: no second warning
    EXPECT_EQ(watch.observe(counters(30, 5), master), Change::None);  // no refill this frame
    EXPECT_EQ(watch.observe(counters(35, 5), master), Change::Healthy);
    EXPECT_EQ(watch.observe(counters(40, 5), master), Change::None);
    EXPECT_EQ(watch.observe(counters(41, 6), master), Change::Throttled);
    EXPECT_EQ(watch.observe(counters(2, 0), master), Change::None);  // a new player starts afresh
    EXPECT_EQ(watch.observe(counters(4, 0), master), Change::None);
}

TEST(TrackDescriptionTest, MatroskaWithTwoLanguages) {
    const std::string file = Media::get().path("two-languages.mkv");
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-f", "lavfi", "-i",
                            "sine=frequency=880:duration=1", "-filter_complex", "[1]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[s]",
                            "-map", "0", "-map", "[s]", "-c:a:0", "aac", "-c:a:1", "ac3", "-metadata:s:a:0", "language=eng",
                            "-metadata:s:a:1", "language=deu", "-metadata:s:a:1", "title=Kommentar", file}));
    auto input = ffmpeg_util::open_input(file);
    ASSERT_TRUE(input);
    const auto tracks = decoder::describe_audio_track(*input->format_context());
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].key, 0);
    EXPECT_EQ(tracks[0].codec, "aac");
    EXPECT_EQ(tracks[0].language, "eng");
    EXPECT_EQ(tracks[0].layout_label, "Mono");
    EXPECT_EQ(tracks[0].bitstream_format, std::nullopt);
    EXPECT_EQ(tracks[1].key, 1);
    EXPECT_EQ(tracks[1].codec, "ac3");
    EXPECT_EQ(tracks[1].language, "deu");
    EXPECT_EQ(tracks[1].title, "Kommentar");
    EXPECT_EQ(tracks[1].layout_label, "5.1");
    EXPECT_EQ(tracks[1].channels, 6);
    EXPECT_EQ(tracks[1].sample_rate, 44100);
    EXPECT_EQ(tracks[1].bitstream_format, BitstreamFormat::Ac3);
    EXPECT_GT(tracks[1].bitrate, 0u);
    EXPECT_FALSE(tracks[0].label_ordinal);
    // The preferred language picks the German track by any of its codes.
    EXPECT_TRUE(player::language_tags_match(tracks[1].language, "de"));
    EXPECT_TRUE(player::language_tags_match(tracks[1].language, "ger"));
    EXPECT_FALSE(player::language_tags_match(tracks[0].language, "de-AT"));
    EXPECT_TRUE(player::language_tags_match(tracks[0].language, "EN-gb"));
}

TEST(AudioDecoderTest, Resamples44kTo48kFloatBlocksWithContinuousTimestamps) {
    const std::string file = Media::get().path("sine44.flac");
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=2", "-ac", "2", file}));
    auto decoder = decoder::AudioDecoder::open(file, "", std::nullopt, 2);
    ASSERT_TRUE(decoder) << decoder.error().text();
    EXPECT_EQ(decoder->sample_rate(), 44100);
    EXPECT_EQ(decoder->layout(), OutputLayout::Stereo);
    std::int64_t expected = 0;
    std::size_t frames = 0;
    int blocks = 0;
    for (;;) {
        auto block = decoder->decode();
        ASSERT_TRUE(block) << block.error().text();
        if (!*block) break;
        EXPECT_EQ((*block)->channels, 2);
        if (blocks > 0) {
            EXPECT_NEAR(static_cast<double>((*block)->pts), static_cast<double>(expected), 210.0) << "block " << blocks;
        }
        expected = (*block)->pts + (*block)->duration();
        frames += (*block)->samples.size() / 2;
        ++blocks;
    }
    EXPECT_GT(blocks, 10);
    EXPECT_NEAR(static_cast<double>(frames), 96000.0, 100.0);  // 2 s at 48 kHz
    EXPECT_NEAR(static_cast<double>(expected), 20'000'000.0, 50'000.0);
    // The file has playable sound of its own; an address of a network stream is never opened here.
    const auto external = decoder::open_external_audio(file);
    ASSERT_TRUE(external);
    EXPECT_EQ(external->sample_rate_hz, 44100);
    EXPECT_FALSE(decoder::open_external_audio("https://example.invalid/a.mp3"));
    // After a seek the first block ends at or after the target.
    ASSERT_TRUE(decoder->seek(12'345'678));
    auto after = decoder->decode();
    ASSERT_TRUE(after && *after);
    EXPECT_GE((*after)->pts + (*after)->duration(), 12'345'678);
    EXPECT_LE((*after)->pts, 12'345'678 + 1'000'000);
}

TEST(TempoFilterTest, ChainsPerSpeed) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {250, "atempo=0.5,atempo=0.5,aformat=sample_fmts=flt"},
        {500, "atempo=0.5,aformat=sample_fmts=flt"},
        {750, "atempo=0.75,aformat=sample_fmts=flt"},
        {1250, "atempo=1.25,aformat=sample_fmts=flt"},
        {2000, "atempo=2,aformat=sample_fmts=flt"},
        {4000, "atempo=4,aformat=sample_fmts=flt"},
    };
    for (const auto& [speed, chain] : cases) EXPECT_EQ(tempo::atempo_chain(speed), chain) << speed;
    EXPECT_EQ(speed_text(1500), "1.5x");
    EXPECT_EQ(speed_text(1250), "1.25x");
    EXPECT_EQ(speed_text(2000), "2x");
}

TEST(TempoFilterTest, DoubleSpeedHalvesTheSoundAndNormalSpeedPassesBlocksThrough) {
    output::AudioShared shared(0, 0, kOutputRateHz);
    tempo::TempoFilter filter(OutputLayout::Stereo);
    const std::vector<float> block(4800 * 2, 0.25f);  // 100 ms
    auto same = filter.feed_block(0, block);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->data(), block.data());  // no copy at normal speed
    filter.set_speed_quietly(shared, 2000);
    EXPECT_EQ(shared.tempo_speed.load(), 2000u);
    std::size_t out = 0;
    for (int i = 0; i < 20; ++i) {
        auto filtered = filter.feed_block(i * 1'000'000, block);
        ASSERT_TRUE(filtered) << filtered.error().text();
        out += filtered->size();
    }
    auto tail = filter.drain();
    ASSERT_TRUE(tail);
    out += tail->size();
    EXPECT_NEAR(static_cast<double>(out) / 2, 48000.0, 1500.0);  // 2 s in, 1 s out
    // After 2 s of blocks only the last 12 s would be kept; here all 2 s are.
    EXPECT_EQ(filter.retained().size(), 20u);
}

TEST(SpdifFramerTest, Ac3BurstsEqualFfmpegSpdifMuxerOutput) {
    const std::string ac3 = Media::get().path("tone.ac3");
    const std::string reference = Media::get().path("tone.spdif");
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1", "-ac", "2", "-c:a", "ac3", ac3}));
    ASSERT_TRUE(run_ffmpeg({"-i", ac3, "-c", "copy", "-f", "spdif", reference}));
    std::ifstream in(reference, std::ios::binary);
    const std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());

    auto input = ffmpeg_util::open_input(ac3);
    ASSERT_TRUE(input);
    const AVStream& stream = *input->format_context()->streams[0];
    auto descriptor = passthrough::qualify_stream(*stream.codecpar);
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->format, BitstreamFormat::Ac3);
    EXPECT_EQ(descriptor->carrier_rate_hz, 48000u);
    auto framer = passthrough::SpdifFramer::create(stream, 48000, BitstreamFormat::Ac3);
    ASSERT_TRUE(framer) << framer.error().message;
    std::vector<std::uint8_t> framed;
    ffmpeg_util::AvPacketPtr packet = ffmpeg_util::make_packet();
    while (ffmpeg_util::read_packet(*input, packet.get())) {
        auto bytes = framer->write(*packet);
        ASSERT_TRUE(bytes) << bytes.error().message;
        framed.insert(framed.end(), bytes->begin(), bytes->end());
        av_packet_unref(packet.get());
    }
    EXPECT_EQ(framed.size(), expected.size());
    EXPECT_TRUE(framed == expected);
}

TEST(PassthroughTest, CarriersAndPauseBursts) {
    struct Case {
        BitstreamFormat format;
        int rate;
        std::uint32_t carrier_rate;
        std::uint16_t carrier_channels;
        std::size_t pause_bytes;
    };
    const Case cases[] = {
        {BitstreamFormat::Ac3, 48000, 48000, 2, 12},        {BitstreamFormat::Eac3, 48000, 192000, 2, 16},
        {BitstreamFormat::DtsCore, 44100, 44100, 2, 12},    {BitstreamFormat::DtsHdHra, 48000, 192000, 2, 12},
        {BitstreamFormat::DtsHdMa, 48000, 192000, 8, 48},   {BitstreamFormat::TrueHd, 44100, 176400, 8, 64},
        {BitstreamFormat::TrueHd, 96000, 192000, 8, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bitstream_display_name(c.format));
        const auto d = passthrough::describe_carrier(c.format, c.rate, 6);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->carrier_rate_hz, c.carrier_rate);
        EXPECT_EQ(d->carrier_channels, c.carrier_channels);
        const auto pause = passthrough::pause_pattern(c.format, d->carrier_channels);
        ASSERT_EQ(pause.size(), c.pause_bytes);
        EXPECT_EQ(std::vector<std::uint8_t>(pause.begin(), pause.begin() + 8),
                  (std::vector<std::uint8_t>{0x72, 0xF8, 0x1F, 0x4E, 0x03, 0x00, 0x20, 0x00}));
    }
    EXPECT_FALSE(passthrough::describe_carrier(BitstreamFormat::Ac3, 0, 2));
    EXPECT_EQ(passthrough::passthrough_format(AV_CODEC_ID_DTS, 70), std::nullopt);  // DTS Express
    EXPECT_EQ(passthrough::passthrough_format(AV_CODEC_ID_DTS, 61), BitstreamFormat::DtsHdMa);
    EXPECT_EQ(passthrough::passthrough_format(AV_CODEC_ID_DTS, 3), BitstreamFormat::DtsCore);
}

TEST(PlaybackSpeedTest, SnapsToTheNearestStepLowerOnTies) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{2250, 2000}, {3500, 3000}, {100, 250}, {9000, 4000},
                                                             {875, 750},   {0, 250},     {1000, 1000}, {1400, 1500}};
    for (const auto& [asked, played] : cases) EXPECT_EQ(player::snap_speed(asked), played) << asked;
}

TEST(ContinuityTest, HolesAndAbsorbedOverlaps) {
    // (gap after the expected time in ticks, hole reported)
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {300'000, 0}, {400'000, 400'000}, {100'000'000, 100'000'000}, {100'000'001, 0}, {-100'000, 0}};
    for (const auto& [gap, hole] : cases) {
        player::internal::Continuity continuity;
        continuity.step(0, 200'000, false);
        EXPECT_EQ(continuity.step(200'000 + gap, 200'000, false), hole) << gap;
        EXPECT_EQ(continuity.step(continuity.expected, 200'000, true), 0);  // owed silence pending: never a hole
    }
    // Blocks 10 ms early keep the timeline; 30 ms early ones are absorbed for 2 s, then resync.
    player::internal::Continuity early;
    early.step(0, 1'000'000, false);
    for (int i = 0; i < 5; ++i) {
        const std::int64_t before = early.expected;
        early.step(before - 100'000, 1'000'000, false);
        EXPECT_EQ(early.expected, before + 1'000'000);
    }
    int first_resync = -1;
    for (int i = 0; i < 40 && first_resync < 0; ++i) {
        const std::int64_t before = early.expected;
        early.step(before - 300'000, 1'000'000, false);
        if (early.expected != before + 1'000'000) first_resync = i;
    }
    EXPECT_EQ(first_resync, 20);  // 2 s of 100 ms blocks are absorbed, the next one resynchronises
}

// The ring readers: anchors, lead and owed silence, volume, mute and what counts as played.
TEST(RingReaderTest, AnchorSilenceVolumeAndCrediting) {
    auto shared = std::make_shared<output::AudioShared>(0, 100, kOutputRateHz);
    auto [producer, consumer] = make_spsc_ring<float>(48000 * 2);
    output::PcmReader reader(shared, std::move(consumer), 2);
    std::vector<float> buffer(2 * 400);
    std::vector<float> queued(2 * 1000, 1.0f);

    ASSERT_EQ(producer.push(queued), queued.size());
    shared->owed_silence = 50;
    shared->anchor = 5'000'000;
    reader.fill(buffer);  // the anchor discards what was queued before it
    EXPECT_EQ(shared->anchor.load(), kNoTicks);
    EXPECT_EQ(shared->anchor_pts.load(), 5'000'000);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(shared->frames_played.load(), 50u);  // owed silence counts, lead silence does not

    ASSERT_EQ(producer.push(queued), queued.size());
    shared->volume = 0.5f;
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    reader.fill(buffer);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float s) { return s == 0.5f; }));
    EXPECT_EQ(shared->frames_played.load(), 450u);
    EXPECT_EQ(shared->ring_level_frames.load(), 600);

    shared->muted = true;
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    reader.fill(buffer);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(shared->ring_level_frames.load(), 200);  // the queue drains while muted

    reader.fill(buffer);  // 200 left: a short fill after the first full one is an underrun
    reader.fill(buffer);  // empty ring before the end: nothing credited
    const std::uint64_t before_end = shared->frames_played.load();
    shared->ended = true;
    reader.fill(buffer);  // past the end the silence counts as played time
    EXPECT_EQ(shared->frames_played.load(), before_end + 400);
    EXPECT_EQ(shared->fill_counters.load() & 0xFFFFFFFF, 3u);
}

TEST(RingReaderTest, BytePartialFramesCarryOver) {
    auto shared = std::make_shared<output::AudioShared>(0, 0, 48000);
    auto [producer, consumer] = make_spsc_ring<std::uint8_t>(4096);
    output::ByteReader reader(shared, std::move(consumer), 4);
    const std::vector<std::uint8_t> bytes(1001, 7);
    producer.push(bytes);
    std::vector<std::uint8_t> buffer(2000, 0);
    reader.fill(buffer);
    EXPECT_EQ(shared->frames_played.load(), 250u);  // 1,001 bytes: 250 frames and one byte over
    producer.push(std::vector<std::uint8_t>(3, 7));
    reader.fill(buffer);
    EXPECT_EQ(shared->frames_played.load(), 251u);
}

TEST(PlaybackClockTest, HeldRunningPausedAndNeverTorn) {
    output::AudioShared shared(0, 0, kOutputRateHz);
    output::publish_clock(shared, 7'000'000, true, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(output::clock_content_position(shared), 7'000'000);
    output::publish_clock(shared, 7'000'000, false, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::int64_t running = output::clock_content_position(shared);
    EXPECT_GE(running, 7'000'000 + 2 * 500'000);  // twice the 50 ms that passed
    EXPECT_LT(running, 7'000'000 + 2 * 3'000'000);
    shared.content_offset = 1'000'000;
    output::set_clock_paused(shared, true);
    const std::int64_t paused = output::audio_clock_position(shared);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(output::audio_clock_position(shared), paused);

    // A reader racing two writers sees each record whole: pts and speed always belong together.
    std::atomic<bool> done{false};
    auto write = [&](std::uint32_t first) {
        for (std::uint32_t k = first; !done; k = k % 1000 + 1) output::publish_clock(shared, std::int64_t{k} * 1000, k % 2 == 0, k);
    };
    output::publish_clock(shared, 1000, false, 1);
    std::thread writer_a(write, 1);
    std::thread writer_b(write, 500);
    int torn = 0;
    for (int i = 0; i < 200'000; ++i) {
        const output::ClockReading reading = output::read_clock(shared);
        if (reading.pts != std::int64_t{reading.speed} * 1000 || reading.is_held != (reading.speed % 2 == 0)) ++torn;
    }
    done = true;
    writer_a.join();
    writer_b.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace nuvra::audio

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffmpeg_util/media_fixture.h"
#include "ffmpeg_util/media_input.h"

namespace nuvra::ffmpeg_util {
namespace {

using test::TestMedia;

TEST(MediaInputTest, OpensWithStreamsProbedAndReadsToTheEnd) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    auto input = open_input(TestMedia::get().path("h264.mkv").string());
    ASSERT_TRUE(input) << input.error().message;
    AVFormatContext* context = input->format_context();
    ASSERT_EQ(context->nb_streams, 2u);
    EXPECT_EQ(context->streams[0]->codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(context->streams[1]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_GT(input->probe_score(), 0);
    AvPacketPtr packet = make_packet();
    int video_packets = 0;
    AvResult<void> read;
    while ((read = read_packet(*input, packet.get()))) {
        if (packet->stream_index == 0) ++video_packets;
    }
    EXPECT_TRUE(read.error().is_end_of_input());
    EXPECT_EQ(video_packets, test::kClipFrames);
}

TEST(MediaInputTest, CopiesShareOneContextThatLivesUntilTheLastGoes) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    std::optional<MediaInput> copy;
    {
        auto input = open_input(TestMedia::get().path("h264.mkv").string());
        ASSERT_TRUE(input);
        copy = *input;
    }
    AvPacketPtr packet = make_packet();
    EXPECT_TRUE(read_packet(*copy, packet.get()));
}

TEST(MediaInputTest, OpenErrorsCarryFfmpegsReason) {
    auto missing = open_input("/nonexistent/clip.mkv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_error().kind, ErrorKind::NotFound);
    EXPECT_EQ(missing.error().message, "open input: No such file or directory");

    test::TempDir dir;
    const auto garbage = dir.path() / "garbage.mp4";
    std::ofstream(garbage, std::ios::binary) << std::string(4096, '\x5a');
    auto refused = open_input(garbage.string());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("open input: ")) << refused.error().message;
}

// Protocols beyond files and the stream schemes are never opened, whatever the locator says.
TEST(MediaInputTest, ProtocolsOutsideTheWhitelistAreRefused) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    const std::string file = TestMedia::get().path("h264.mkv").string();
    const std::vector<std::string> locators{"concat:" + file + "|" + file, "subfile,,start,0,end,0,,:" + file,
                                            "data:video/mp4;base64,AAAA"};
    for (const auto& locator : locators) {
        auto input = open_input(locator);
        EXPECT_FALSE(input) << locator;
    }
    // A network input may not read local files at all.
    auto network = open_input(file, InputOptions{.mode = OpenMode::NetworkStream});
    EXPECT_FALSE(network);
    EXPECT_TRUE(open_input("file:" + file));
}

TEST(MediaInputTest, StopFlagInterruptsReads) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto input = open_input(TestMedia::get().path("h264.mkv").string(), InputOptions{.stop_flag = stop});
    ASSERT_TRUE(input);
    EXPECT_EQ(input->stop_flag(), stop);
    input->request_stop();
    EXPECT_TRUE(stop->load());
    // The demuxer may still hand out what it had buffered; the read after must stop.
    AvPacketPtr packet = make_packet();
    AvResult<void> read;
    for (int i = 0; i < 1000 && (read = read_packet(*input, packet.get())); ++i) {
    }
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is_interrupted()) << read.error().message;
}

TEST(MediaInputTest, SeekLandsAtOrBeforeTheTarget) {
    ASSERT_TRUE(TestMedia::get().make("h264.mp4"));
    auto input = open_input(TestMedia::get().path("h264.mp4").string());
    ASSERT_TRUE(input);
    ASSERT_TRUE(seek_input(*input, std::chrono::milliseconds(1500)));
    AvPacketPtr packet = make_packet();
    ASSERT_TRUE(read_packet(*input, packet.get()));
    const AVStream* stream = input->format_context()->streams[packet->stream_index];
    const std::int64_t us = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1'000'000});
    EXPECT_LE(us, 1'500'000);
    EXPECT_GE(us, 900'000);  // the keyframe at 1 s, not the start
}

TEST(MediaInputTest, TruncatedFileEndsWithoutHanging) {
    ASSERT_TRUE(TestMedia::get().make("h264.mkv"));
    test::TempDir dir;
    const auto cut = dir.path() / "cut.mkv";
    test::truncate_copy(TestMedia::get().path("h264.mkv"), cut, 0.5);
    auto input = open_input(cut.string());
    ASSERT_TRUE(input);
    AvPacketPtr packet = make_packet();
    int packets = 0;
    while (read_packet(*input, packet.get())) ++packets;
    EXPECT_GT(packets, 10);
}

TEST(MediaInputTest, ProbesExternalAudio) {
    ASSERT_TRUE(TestMedia::get().make("audio.m4a"));
    auto description = probe_external_audio(TestMedia::get().path("audio.m4a").string());
    ASSERT_TRUE(description) << description.error().message;
    EXPECT_EQ(description->codec_name, "aac");
    EXPECT_EQ(description->sample_rate_hz, 44100);
    EXPECT_EQ(description->channel_count, 1);
    EXPECT_NEAR(to_seconds(description->duration), 2.0, 0.05);

    ASSERT_TRUE(TestMedia::get().make("still.png"));
    auto silent = probe_external_audio(TestMedia::get().path("still.png").string());
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().message, "no audio track in still.png");
}

TEST(MediaInputTest, MetadataProgramsAndChaptersAreRead) {
    test::TempDir dir;
    const auto meta = dir.path() / "meta.txt";
    std::ofstream(meta) << ";FFMETADATA1\ntitle=Pattern\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle= One \n"
                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n";
    const auto ts = dir.path() / "program.ts";
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=2", "-i", meta.string(),
                                  "-map_metadata", "1", "-c:v", "libx264", "-metadata", "service_name=Channel A",
                                  ts.string()}));
    const auto mkv = dir.path() / "chapters.mkv";
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=2", "-i", meta.string(),
                                  "-map_metadata", "1", "-map_chapters", "1", "-c:v", "libx264", mkv.string()}));

    auto program_input = open_input(ts.string());
    ASSERT_TRUE(program_input);
    auto programs = stream_display_name(*program_input->format_context());
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].display_name, "Channel A");
    EXPECT_EQ(programs[0].stream_indexes, std::vector<std::uint64_t>{0});

    auto chapter_input = open_input(mkv.string());
    ASSERT_TRUE(chapter_input);
    auto chapters = input_chapters(*chapter_input->format_context());
    ASSERT_TRUE(chapters);
    ASSERT_EQ(chapters->size(), 2u);
    EXPECT_EQ((*chapters)[0].name, "One");
    EXPECT_EQ((*chapters)[1].start, std::chrono::seconds(1));
    std::map<std::string, std::string> tags;
    const AVDictionaryEntry* cursor = nullptr;
    while (auto entry = next_metadata_entry(chapter_input->format_context()->metadata, cursor)) {
        tags[entry->key] = entry->value;
    }
    EXPECT_EQ(tags["title"], "Pattern");
}

}  // namespace
}  // namespace nuvra::ffmpeg_util

// Subtitle files made by FFmpeg from one SubRip source: the ASS script and the SubRip file,
// decoded by FFmpeg as the player does, give the same cues; the TTML file it writes reads too.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "subtitle/ass/ass.h"
#include "subtitle/ttml/ttml.h"
#include "support/temp_dir.h"

namespace nuvra::subtitle {
namespace {

constexpr const char* kSource =
    "1\n00:00:01,000 --> 00:00:02,500\nHello <i>world</i>\n\n"
    "2\n00:00:03,000 --> 00:00:04,250\nSecond, line\nwith <b>break</b>\n\n"
    "3\n00:01:00,040 --> 00:01:02,000\n{\\an8}Top line\n\n";

struct Line {
    std::string text;
    std::int64_t start, end;
    bool operator==(const Line&) const = default;
};

std::string joined(const CueText& cue) {
    std::string s;
    for (const StyledRun& r : cue.runs) s += r.text;
    return s;
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool convert(const std::filesystem::path& from, const std::filesystem::path& to, const char* options) {
    const std::string command = "ffmpeg -nostdin -y -loglevel error -i '" + from.string() + "' " + options + " '" + to.string() + "'";
    return std::system(command.c_str()) == 0;
}

// Decodes every subtitle packet of the file with FFmpeg and converts its ASS events.
std::vector<Line> decode_with_ffmpeg(const std::filesystem::path& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return {};
    std::vector<Line> lines;
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    const AVStream* stream = index >= 0 ? fmt->streams[index] : nullptr;
    const AVCodec* codec = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, stream->codecpar) >= 0 && avcodec_open2(ctx, codec, nullptr) >= 0) {
        const std::string header(ctx->subtitle_header ? reinterpret_cast<const char*>(ctx->subtitle_header) : "",
                                 static_cast<std::size_t>(ctx->subtitle_header_size));
        ass::SubtitleDecoderContext decoder = ass::parse_ass_header(header, std::nullopt);
        decoder.is_ass_codec = ctx->codec_id == AV_CODEC_ID_ASS || ctx->codec_id == AV_CODEC_ID_SSA;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(fmt, packet) >= 0) {
            AVSubtitle sub{};
            int got = 0;
            if (packet->stream_index == index && avcodec_decode_subtitle2(ctx, &sub, &got, packet) >= 0 && got) {
                const AVRational ticks{1, 10'000'000};
                const std::int64_t start = av_rescale_q(packet->pts, stream->time_base, ticks);
                const std::int64_t duration = av_rescale_q(packet->duration, stream->time_base, ticks);
                for (unsigned i = 0; i < sub.num_rects; ++i)
                    if (sub.rects[i]->ass)
                        lines.push_back({joined(ass::ass_event_to_cue(sub.rects[i]->ass, MediaTime(duration), decoder)), start,
                                       start + duration});
                avsubtitle_free(&sub);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return lines;
}

TEST(RealFiles, AssAndSubRipFromOneSourceAgree) {
    test::TempDir dir;
    const auto srt = dir.path() / "source.srt";
    const auto ass = dir.path() / "converted.ass";
    write_file(srt, kSource);
    ASSERT_TRUE(convert(srt, ass, ""));
    const std::vector<Line> from_srt = decode_with_ffmpeg(srt);
    const std::vector<Line> from_ass = decode_with_ffmpeg(ass);
    const std::int64_t s = 10'000'000;
    const std::vector<Line> expected = {{"Hello world", s, 25 * s / 10},
                                        {"Second, line\nwith break", 3 * s, 4 * s + s / 4},
                                        {"Top line", 60 * s + 400'000, 62 * s}};
    EXPECT_EQ(from_srt, expected);
    EXPECT_EQ(from_ass, expected);
}

TEST(RealFiles, TtmlWrittenByFfmpegReads) {
    test::TempDir dir;
    const auto srt = dir.path() / "source.srt";
    const auto ttml = dir.path() / "converted.ttml";
    write_file(srt, kSource);
    ASSERT_TRUE(convert(srt, ttml, "-c:s ttml -f ttml"));
    const auto tracks = ttml::read_ttml_document(ttml, ttml::FrameSizeHint{1920, 1080});
    ASSERT_TRUE(tracks.has_value()) << tracks.error().text();
    ASSERT_EQ(tracks->size(), 1u);
    const auto& cues = (*tracks)[0].cues;
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(joined(cues[0].text()), "Hello world");
    EXPECT_EQ(cues[0].start, std::chrono::seconds(1));
    EXPECT_EQ(cues[0].end, std::chrono::milliseconds(2500));
    EXPECT_EQ(joined(cues[1].text()), "Second, line\nwith break");
}

TEST(RealFiles, ImscDocumentWithTwoLanguagesGivesTwoTracks) {
    test::TempDir dir;
    const auto path = dir.path() / "two.ttml";
    write_file(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<tt xmlns="http://www.w3.org/ns/ttml" xmlns:ttp="http://www.w3.org/ns/ttml#parameter"
    xmlns:tts="http://www.w3.org/ns/ttml#styling" xmlns:ittp="http://www.w3.org/ns/ttml/profile/imsc1#parameter"
    ttp:profile="http://www.w3.org/ns/ttml/profile/imsc1/text" ttp:timeBase="media" xml:lang="en">
  <head>
    <styling><style xml:id="base" tts:color="white" tts:fontSize="100%"/></styling>
    <layout><region xml:id="bottom" tts:origin="10% 80%" tts:extent="80% 15%" tts:displayAlign="after"/></layout>
  </head>
  <body style="base">
    <div region="bottom">
      <p begin="00:00:01.000" end="00:00:03.000">Good morning</p>
      <p begin="00:00:01.000" end="00:00:03.000" xml:lang="fr">Bonjour</p>
      <p begin="00:00:04.000" end="00:00:06.000">Good night</p>
    </div>
  </body>
</tt>
)");
    const auto tracks = ttml::read_ttml_document(path, std::nullopt);
    ASSERT_TRUE(tracks.has_value()) << tracks.error().text();
    ASSERT_EQ(tracks->size(), 2u);
    EXPECT_EQ((*tracks)[0].language, "en");
    EXPECT_EQ((*tracks)[0].cues.size(), 2u);
    EXPECT_EQ((*tracks)[1].language, "fr");
    ASSERT_EQ((*tracks)[1].cues.size(), 1u);
    const CueText& fr = (*tracks)[1].cues[0].text();
    EXPECT_EQ(joined(fr), "Bonjour");
    EXPECT_FLOAT_EQ(fr.region->y, 0.8f);
    EXPECT_EQ(fr.runs[0].style.color, (Rgba{255, 255, 255, 255}));
}

}  // namespace
}  // namespace nuvra::subtitle

// The launch request's three forms: command line, record, argument form and hand-over payload.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "launch/handover.h"
#include "launch/launch.h"
#include "launch/startup_args.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::launch {
namespace {

using Args = std::vector<std::string>;
using namespace std::string_view_literals;

// Locators for the table: only the names in the set count as existing.
LocatorTest existing(std::set<std::string> names) {
    return [names = std::move(names)](std::string_view text) { return names.contains(std::string(text)); };
}

struct CommandLineCase {
    const char* name;
    Args args;
    std::set<std::string> existing;
    LaunchRequest expected;
};

TEST(LaunchRequestFromCommandLine, MapsArgumentListsToRequests) {
    const std::vector<CommandLineCase> cases{
        {"nothing", {}, {}, {}},
        {"switches anywhere", {"a.mkv", "--fs", "b.mkv", "--shuffle", "--hide-ui"}, {"a.mkv", "b.mkv"},
         {{"a.mkv", "b.mkv"}, true, true, true}},
        {"long fullscreen and repeats", {"--fullscreen", "--fullscreen"}, {}, {{}, true, false, false}},
        {"end of switches", {"--", "--fullscreen"}, {}, {}},
        {"file named like a switch after --", {"--", "--clip.mp4"}, {"--clip.mp4"}, {{"--clip.mp4"}}},
        {"existing file named like an unknown switch", {"--clip.mp4"}, {"--clip.mp4"}, {{"--clip.mp4"}}},
        {"unknown and miscased switches dropped", {"--FS", "--Fullscreen", "--x", "a"}, {"a"}, {{"a"}}},
        {"single dash and missing paths dropped", {"-x", "missing.mkv"}, {}, {}},
        {"switch after -- is not a switch", {"a", "--", "--shuffle"}, {"a"}, {{"a"}}},
        {"urls and links", {"https://h/v.m3u8", "nuvra://open?url=x"}, {"https://h/v.m3u8", "nuvra://open?url=x"},
         {{"https://h/v.m3u8", "nuvra://open?url=x"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launch_request_from_command_line(c.args, existing(c.existing)), c.expected) << c.name;
    }
}

TEST(LaunchRequestFromCommandLine, RealLocatorTestKeepsFilesStreamsLinksAndDiscFolders) {
    test::TempDir dir;
    const auto file = dir.path() / "clip.mkv";
    std::ofstream(file) << "x";
    const auto zip = dir.path() / "set.zip";
    std::filesystem::create_directories(dir.path() / "set" / "inner");
    std::ofstream(dir.path() / "set" / "inner" / "a.jpg") << "x";
    ASSERT_TRUE(test::run_tool({"zip", "-q", "-r", zip.string(), "inner"}, dir.path() / "set"));
    std::filesystem::create_directories(dir.path() / "movie" / "VIDEO_TS");
    std::ofstream(dir.path() / "movie" / "VIDEO_TS" / "VIDEO_TS.IFO") << "x";
    std::filesystem::create_directories(dir.path() / "bd" / "bdmv");
    std::ofstream(dir.path() / "bd" / "bdmv" / "INDEX.BDMV") << "x";
    std::filesystem::create_directories(dir.path() / "plain");
    std::filesystem::create_symlink(file, dir.path() / "link.mkv");

    const Args args{file.string(),
                    (zip / "inner" / "a.jpg").string(),
                    (zip / "inner" / "missing.jpg").string(),
                    (dir.path() / "movie").string(),
                    (dir.path() / "bd").string(),
                    (dir.path() / "plain").string(),
                    (dir.path() / "link.mkv").string(),
                    (dir.path() / "missing.mkv").string(),
                    "RTSP://cam/stream|referer=x",
                    "jellyfin://server/item",
                    "file:///etc/passwd",
                    "NUVRA:open"};
    const LaunchRequest request = launch_request_from_command_line(args);
    // A symbolic link to a file opens like the file; a link to nothing is dropped like a missing file.
    // A member the archive does not hold is dropped like a missing file.
    const Args expected{args[0], args[1], args[3], args[4], args[6], args[8], args[9], args[11]};
    EXPECT_EQ(request.paths, expected);
}

// A named pipe is no file the program reads: it is left out, and the log says why.
TEST(LaunchRequestFromCommandLine, ANamedPipeIsLeftOutWithALogLine) {
    test::TempDir dir;
    const auto fifo = dir.path() / "pipe.mkv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::LogCapture log;
    const LaunchRequest request = launch_request_from_command_line(Args{fifo.string()});
    EXPECT_TRUE(request.paths.empty());
    EXPECT_EQ(log.matching("ignoring " + fifo.string() + ": it is a named pipe, not a file that can be opened").size(), 1u);
}

// Members of containers, found by walking the path down to its first component that is not a
// folder and asking the archive for the rest; arguments tens of thousands of components long are
// decided as quickly as short ones (before, every step up the path re-read all of it: 50,000
// components took minutes).
TEST(LaunchRequestFromCommandLine, MembersOfContainersAtAnyDepth) {
    test::TempDir dir;
    const std::filesystem::path root = dir.path();
    std::filesystem::create_directories(root / "src" / "inner");
    for (const char* member : {"inner/clip.mkv", "clip.mkv", "x"}) std::ofstream(root / "src" / member) << "x";
    ASSERT_TRUE(test::run_tool({"zip", "-r", "-X", "../a.zip", "inner", "clip.mkv", "x"}, root / "src"));
    std::ofstream(root / "disc.ISO") << "x";
    std::ofstream(root / "notes.txt") << "x";
    std::filesystem::create_directories(root / "sub");
    std::filesystem::create_directory_symlink(root / "sub", root / "via-link");
    std::filesystem::create_symlink(root / "a.zip", root / "sub" / "zip-link.zip");
    const std::string r = root.string();
    std::string deep_member = r + "/a.zip/", deep_missing = r + "/missing/";
    for (int i = 0; i < 50'000; ++i) {
        deep_member += "m/";
        deep_missing += "m/";
    }
    struct Case {
        std::string path;
        bool is_locator;
    };
    const Case cases[] = {
        {r + "/a.zip/inner/clip.mkv", true},
        {r + "//a.zip//clip.mkv", true},
        {r + "/disc.ISO/VIDEO_TS/VTS_01_1.VOB", true},
        {r + "/via-link/../a.zip/x", true},
        {r + "/sub/zip-link.zip/x", true},
        {r + "/a.zip/", false},  // the archive itself, not a member
        {r + "/a.zip/not-held.mkv", false},
        {r + "/notes.txt/x", false},  // a plain file that is no container
        {r + "/sub/missing.zip/x", false},
        {r + "/sub/x", false},
        {"missing/a.zip/x", false},
        {deep_member + "clip.mkv", false},  // no such member, and found out as quickly
        {deep_missing + "clip.mkv", false},
        {"nuvra://open?url=https://h/" + std::string(8'000, '/') + "x", true},  // a link, not a file
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_launch_locator(c.path), c.is_locator) << c.path.substr(0, 200);
}

TEST(LaunchRequestArgs, ArgumentFormRoundTrips) {
    const std::vector<LaunchRequest> requests{
        {},
        {{}, true, false, false},
        {{"a", "b"}, false, true, false},
        {{"--clip.mp4", "x"}, true, true, true},
        {{"-", "--"}, false, false, true},
        {{"", "nuvra:x", "日本.mkv"}, false, false, false},
    };
    for (const auto& request : requests) {
        EXPECT_EQ(parse_launch_request(launch_request_to_args(request)), request);
    }
    EXPECT_EQ(launch_request_to_args({{"--clip.mp4"}}), (Args{"--", "--clip.mp4"}));
    EXPECT_EQ(launch_request_to_args({{"a"}, true, true, true}), (Args{"--fullscreen", "--shuffle", "--hide-ui", "a"}));
    // The argument form reader takes every non-switch text as a path, unknown switches included.
    EXPECT_EQ(parse_launch_request({"--fs", "--bogus", "", "--", "--hide-ui"}),
              (LaunchRequest{{"--bogus", "", "--hide-ui"}, true, false, false}));
}

std::vector<std::uint8_t> utf16le(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    for (char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

TEST(Handover, PayloadMatchesTheWireFormat) {
    EXPECT_EQ(kHandoverTag, 0x4E757672u);  // 'N' 'u' 'v' 'r', most significant first
    EXPECT_TRUE(encode_handover({}).empty());
    EXPECT_EQ(encode_handover({{}, true, false, false}).size(), 24u);
    EXPECT_EQ(encode_handover({{"a", "b"}, false, true, false}), utf16le(u"--shuffle\0a\0b"sv));
    // Outside the Basic Multilingual Plane: a surrogate pair.
    EXPECT_EQ(encode_handover({{"\xF0\x9F\x8E\xAC"}}), utf16le(u"\xD83C\xDFAC"));
}

TEST(Handover, PayloadRoundTripsAndToleratesOddInput) {
    const LaunchRequest request{{"--clip.mp4", "日本語.mkv", "\xF0\x9F\x8E\xAC.mp4", "nuvra://open?url=x"}, true, true, true};
    EXPECT_EQ(decode_handover(kHandoverTag, encode_handover(request)), request);

    EXPECT_EQ(decode_handover(kHandoverTag, utf16le(u"a\0\0b"sv)), (LaunchRequest{{"a", "", "b"}}));
    auto five = utf16le(u"ab");
    five.push_back('c');  // an odd last byte is ignored
    EXPECT_EQ(decode_handover(kHandoverTag, five), (LaunchRequest{{"ab"}}));
    EXPECT_EQ(decode_handover(kHandoverTag, utf16le(u"x\xD800y")), (LaunchRequest{{"x\xEF\xBF\xBDy"}}));
    EXPECT_FALSE(decode_handover(kHandoverTag + (1ull << 32), utf16le(u"a")));
    EXPECT_FALSE(decode_handover(0x7276754Eu, utf16le(u"a")));
    EXPECT_FALSE(decode_handover(kHandoverTag, std::vector<std::uint8_t>{'a'}));
}

// File names on Linux are bytes: one that is not UTF-8 must reach the running instance as the
// same bytes, not as a different name with U+FFFD in it; valid names keep their plain UTF-16 form.
TEST(Handover, NamesThatAreNotUtf8ArriveAsTheSameBytes) {
    const std::string names[] = {
        "caf\xE9.mkv",                       // Latin-1
        "\xFF\xFE\x80",                       // no lead byte at all
        "a\xC3",                              // cut short
        "\xED\xA0\x80\xED\xB0\x80.mp4",          // surrogates written as UTF-8
        "\xC0\xAF..\xC0\xAF",                  // overlong '/'
        "\xF0\x9F\x8E\xAC\xE9\xF0\x9F\x8E\xAC",  // a bad byte between two pairs
        "日本語\x80.mkv",
    };
    for (const std::string& name : names) {
        const LaunchRequest request{{name, "--fs-named-file", "ok.mkv"}, false, true, false};
        EXPECT_EQ(decode_handover(kHandoverTag, encode_handover(request)), request) << testing::PrintToString(name);
    }
    EXPECT_EQ(encode_handover({{"caf\xE9"}}), utf16le(u"caf\xDCE9"));
    EXPECT_EQ(encode_handover({{"caf\xC3\xA9"}}), utf16le(u"caf\u00E9"));
    // A lone surrogate below U+DC80 or a lone high one still reads as U+FFFD.
    EXPECT_EQ(decode_handover(kHandoverTag, utf16le(u"\xDC7F\xDBFF")), (LaunchRequest{{"\xEF\xBF\xBD\xEF\xBF\xBD"}}));
}

// A second start's relative paths name files in its own working folder: they are made absolute
// before the hand-over (byte for byte, also when not UTF-8), while absolute paths, stream URLs
// and links stay as they are.
TEST(Handover, RelativePathsAreResolvedInTheStartingFolder) {
    const LaunchRequest request{{"clip.mp4", "sub/caf\xE9.mkv", "/abs/a.mkv", "https://example.com/v.m3u8", "nuvra://open",
                                 "../up.mkv"},
                                true, false, false};
    const LaunchRequest resolved = with_absolute_paths(request, "/home/u/B");
    const std::vector<std::string> expected = {"/home/u/B/clip.mp4", "/home/u/B/sub/caf\xE9.mkv", "/abs/a.mkv",
                                               "https://example.com/v.m3u8", "nuvra://open", "/home/u/B/../up.mkv"};
    EXPECT_EQ(resolved.paths, expected);
    EXPECT_TRUE(resolved.fullscreen);
    EXPECT_EQ(decode_handover(kHandoverTag, encode_handover(resolved)), resolved);
}

TEST(AppLinkScheme, TestsOnlyTheSchemeAndColon) {
    EXPECT_TRUE(has_app_link_scheme("nuvra:"));
    EXPECT_TRUE(has_app_link_scheme("NuVrA://x"));
    EXPECT_TRUE(has_app_link_scheme("nuvra:abc"));
    EXPECT_FALSE(has_app_link_scheme("nuvr:"));
    EXPECT_FALSE(has_app_link_scheme("nuvra"));
    EXPECT_FALSE(has_app_link_scheme(" nuvra:x"));
    EXPECT_FALSE(has_app_link_scheme("nuvra:\x80"));  // the seventh byte continues a character
}

TEST(QueueLaunchPaths, DropsLinksAndHandsTheRestOnInOrder) {
    std::vector<std::string> queued;
    bool shuffled = false;
    int calls = 0;
    const LaunchPathSink sink = [&](std::vector<std::string> paths, bool shuffle) {
        queued = std::move(paths);
        shuffled = shuffle;
        ++calls;
    };
    queue_launch_paths({"x.mkv", "nuvra:abc", "NUVRA:other", "y.mkv"}, true, sink);
    EXPECT_EQ(queued, (Args{"x.mkv", "y.mkv"}));
    EXPECT_TRUE(shuffled);
    queue_launch_paths({"nuvra:a", "nuvra:b"}, false, sink);
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(calls, 2);  // an empty list is handed on as well
}

TEST(StartRoute, PicksQueueLinkOrInitialLocator) {
    test::TempDir dir;
    const auto zip = (dir.path() / "a.ZIP").string();
    std::ofstream(zip) << "PK";
    const auto clip = (dir.path() / "clip.mkv").string();
    std::ofstream(clip) << "x";
    EXPECT_EQ(start_route({}), StartRoute::Nothing);
    EXPECT_EQ(start_route({{}, true, true, true}), StartRoute::Nothing);
    EXPECT_EQ(start_route({{clip, "nuvra:x"}}), StartRoute::QueuePaths);
    EXPECT_EQ(start_route({{zip}}), StartRoute::QueuePaths);
    EXPECT_EQ(start_route({{(dir.path() / "missing.zip").string()}}), StartRoute::InitialLocator);
    EXPECT_EQ(start_route({{clip}, false, true, false}), StartRoute::QueuePaths);
    EXPECT_EQ(start_route({{"nuvra://open?url=x"}, false, true, false}), StartRoute::ConfirmLink);
    EXPECT_EQ(start_route({{clip}}), StartRoute::InitialLocator);
}

TEST(StartupArgs, RecognisesTheModeArguments) {
    EXPECT_TRUE(is_fatal_report_child(Args{"--nuvra-fatal-report", "a"}));
    EXPECT_FALSE(is_fatal_report_child(Args{"x", "--nuvra-fatal-report"}));
    EXPECT_FALSE(is_fatal_report_child(Args{"--NUVRA-fatal-report"}));

    for (const char* name : {"--measure", "--batch-test", "--batch-report", "--batch-manifest", "--batch-progress",
                             "--depth-dump", "--visualizer-render"}) {
        const auto found = find_headless_switch(Args{"x", "--", name});
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->name, name);
        EXPECT_NE(headless_switch_message(*found).find(found->feature), std::string::npos);
    }
    EXPECT_EQ(find_headless_switch(Args{"--batch-report"})->feature, "batch-test");
    EXPECT_FALSE(find_headless_switch(Args{"--Measure", "--measure=1"}));

    EXPECT_TRUE(is_open_verb_argument("/EMBEDDING"));
    EXPECT_TRUE(is_open_verb_argument("-Embedding"));
    EXPECT_FALSE(is_open_verb_argument("/embeddings"));
    EXPECT_FALSE(is_open_verb_argument("--embedding"));
}

TEST(StartSlots, FlagsAreTakenOnce) {
    request_start_fullscreen();
    EXPECT_TRUE(take_start_fullscreen());
    EXPECT_FALSE(take_start_fullscreen());
    request_hide_ui_at_start();
    EXPECT_TRUE(take_hide_ui_at_start());
    EXPECT_FALSE(take_hide_ui_at_start());
    set_restart_arguments({"--fullscreen", "a"});
    EXPECT_EQ(restart_arguments(), (Args{"--fullscreen", "a"}));
}

}  // namespace
}  // namespace nuvra::launch

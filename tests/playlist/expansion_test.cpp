#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>

#include "playlist/expansion.h"
#include "support/log_capture.h"
#include "support/pydicom_file.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::playlist {
namespace {

namespace fs = std::filesystem;
using test::write_file;

std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const fs::path& p : paths) names.push_back(p.filename().string());
    std::ranges::sort(names);
    return names;
}

std::vector<fs::path> expand(std::vector<fs::path> paths, bool recursive = true, ProgressSink sink = {}) {
    return expand_playlist(paths, recursive, std::move(sink));
}

// A one-frame JPEG made by FFmpeg, tagged with a camera make when `make` is given.
void make_jpeg(const fs::path& path, const char* make = nullptr) {
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1",
                                path.string()}));
    if (make) {
        ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-overwrite_original", std::string("-Make=") + make, path.string()}));
    }
}

TEST(FolderExpansion, VideoWithArtworkAndSubtitles) {
    test::TempDir dir;
    write_file(dir.path() / "film" / "movie.mkv", "x");
    write_file(dir.path() / "film" / "poster.jpg", "x");
    write_file(dir.path() / "film" / "movie.srt", "x");
    EXPECT_EQ(names_of(expand({dir.path() / "film"})), (std::vector<std::string>{"movie.mkv"}));

    for (const char* name : {"Movie.mkv", "Movie-poster.jpg", "movie-fanart.png", "folder.jpg", "holiday.jpg"})
        write_file(dir.path() / "one" / name, "x");
    EXPECT_EQ(names_of(expand({dir.path() / "one"})), (std::vector<std::string>{"Movie.mkv", "holiday.jpg"}));
    for (const char* name : {"notes.txt", "list.m3u", "clip.m3u8", "archive.zip", "DICOMDIR", "scan.nii.gz", "album.cue"})
        write_file(dir.path() / "misc" / name, "x");
    EXPECT_EQ(names_of(expand({dir.path() / "misc"})), (std::vector<std::string>{"clip.m3u8", "scan.nii.gz"}));

    // Two videos: the generic name stays, per-video artwork goes.
    for (const char* name : {"a.mp4", "b.mp4", "folder.jpg", "b-poster.webp"}) write_file(dir.path() / "two" / name, "x");
    make_jpeg(dir.path() / "two" / "a.jpg");
    EXPECT_EQ(names_of(expand({dir.path() / "two"})), (std::vector<std::string>{"a.mp4", "b.mp4", "folder.jpg"}));

    // A camera's photo beside its video is kept; the same name without camera data is artwork.
    write_file(dir.path() / "cam" / "IMG_1.mov", "x");
    make_jpeg(dir.path() / "cam" / "IMG_1.jpg", "Canon");
    EXPECT_EQ(names_of(expand({dir.path() / "cam"})), (std::vector<std::string>{"IMG_1.jpg", "IMG_1.mov"}));
    // No video: every picture stays.
    write_file(dir.path() / "pics" / "poster.jpg", "x");
    write_file(dir.path() / "pics" / "folder.png", "x");
    EXPECT_EQ(expand({dir.path() / "pics"}).size(), 2u);
}

TEST(FolderExpansion, PathsFoldersArchivesAndDiscs) {
    test::TempDir dir;
    const fs::path root = dir.path();
    write_file(root / "plain.txt", "x");
    // Handed-in files, URLs and missing paths pass unchanged and in place, twice when given twice.
    const std::vector<fs::path> given{root / "plain.txt", "https://host/live", root / "missing.mkv", root / "plain.txt"};
    EXPECT_EQ(expand(given), given);
    const std::vector<fs::path> none;
    std::vector<ProgressReport> reports;
    EXPECT_TRUE(expand_playlist(none, true, [&](const ProgressReport& r) {
                    reports.push_back(r);
                    return false;
                }).empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].fraction, 1.0);

    write_file(root / "zip" / "in.mkv", "x");
    write_file(root / "zip" / "in.txt", "x");
    ASSERT_TRUE(test::run_tool({"zip", "-q", "pack.zip", "in.mkv", "in.txt"}, root / "zip"));
    EXPECT_EQ(expand({root / "zip" / "pack.zip"}), (std::vector<fs::path>{root / "zip" / "pack.zip" / "in.mkv"}));
    write_file(root / "dir.zip" / "x.mp3", "x");
    EXPECT_EQ(names_of(expand({root / "dir.zip"})), (std::vector<std::string>{"x.mp3"}));

    write_file(root / "lib" / "dvd" / "VIDEO_TS" / "VIDEO_TS.IFO", "x");
    write_file(root / "lib" / "dvd" / "VIDEO_TS" / "VTS_01_1.VOB", "x");
    write_file(root / "lib" / "__MACOSX" / "a.mp4", "x");
    write_file(root / "lib" / "__macosx" / "b.mp4", "x");
    write_file(root / "lib" / "deep" / "c.mp4", "x");
    EXPECT_EQ(names_of(expand({root / "lib"})), (std::vector<std::string>{"b.mp4", "c.mp4", "dvd"}));
    EXPECT_EQ(names_of(expand({root / "lib"}, false)), (std::vector<std::string>{"dvd"}));
    EXPECT_EQ(expand({root / "lib" / "dvd"}), (std::vector<fs::path>{root / "lib" / "dvd"}));

    // An album and the cue sheet that plays it: the sheet alone. A sheet that gives nothing goes.
    write_file(root / "album" / "album.flac", "x");
    write_file(root / "album" / "album.cue", "FILE \"album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    write_file(root / "album" / "empty.cue", "REM nothing\n");
    EXPECT_EQ(names_of(expand({root / "album"})), (std::vector<std::string>{"album.cue"}));

    // Insta360 pairs: the second lens and the proxy go when the main file is there.
    for (const char* name : {"VID_x_y_00_001.insv", "VID_x_y_10_001.insv", "LRV_x_y_11_001.insv", "VID_z_10_001.insv",
                             "VID_q_r_10_002.insv"})
        write_file(root / "cam" / name, "x");
    EXPECT_EQ(names_of(expand({root / "cam"})),
              (std::vector<std::string>{"VID_q_r_10_002.insv", "VID_x_y_00_001.insv", "VID_z_10_001.insv"}));

    // A pipe with a media name never enters.
    fs::create_directories(root / "fifo");
    ASSERT_EQ(::mkfifo((root / "fifo" / "x.mkv").c_str(), 0600), 0);
    EXPECT_TRUE(expand({root / "fifo"}).empty());
}

TEST(FolderExpansion, DepthLimitAndCancel) {
    test::TempDir dir;
    fs::path deep = dir.path() / "d";
    for (int level = 0; level < 45; ++level) {
        write_file(deep / ("f" + std::to_string(level) + ".mp3"), "x");
        deep /= "s";
    }
    test::LogCapture log;
    EXPECT_EQ(expand({dir.path() / "d"}).size(), 40u);
    EXPECT_EQ(log.matching("playlist expansion stopped at depth 40 under").size(), 1u);

    int reports = 0;
    const auto partial = expand({dir.path() / "d"}, true, [&](const ProgressReport&) { return ++reports == 3; });
    EXPECT_EQ(reports, 3);
    EXPECT_LT(partial.size(), 40u);
}

TEST(FolderRules, Names) {
    EXPECT_EQ(lowercase_extension("a/movie.MKV"), "mkv");
    EXPECT_FALSE(lowercase_extension(".hidden").has_value());
    EXPECT_FALSE(lowercase_extension("noext").has_value());
    EXPECT_EQ(is_insta360_media("LRV_x_y_11_001.insv"), Insta360Role::Proxy);
    EXPECT_EQ(is_insta360_media("VID_x_y_11_001.insv"), Insta360Role::None);
    EXPECT_EQ(insta360_partner_path("/c/LRV_20240101_101010_11_001.insv", "VID", "00"),
              fs::path("/c/VID_20240101_101010_00_001.insv"));
    EXPECT_TRUE(has_video_suffix("Film.MKV"));
    EXPECT_FALSE(has_video_suffix(".mkv"));
    EXPECT_FALSE(has_video_suffix("bad\xFF.mkv"));
}

TEST(FolderRules, ListingNameHelpers) {
    const std::vector<std::string> suffixes{".mkv", ".nii.gz"};
    struct SuffixCase {
        const char* path;
        bool expected;
    };
    for (const auto& [path, expected] : std::initializer_list<SuffixCase>{
             {"/a/FILM.MKV", true}, {"/a/.mkv", false}, {"/a/scan.NII.GZ", true}, {"/a/", false},
             {"/a/bad\xFF.mkv", false}, {"/a/film.mp4", false}, {"/a/\xC3\x89T\xC3\x89.MKV", true}}) {
        EXPECT_EQ(name_has_listed_suffix(suffixes, path), expected) << path;
    }
    EXPECT_TRUE(name_has_listed_suffix(std::nullopt, "/a/anything"));

    EXPECT_EQ(lowercase_file_stem("/x/Film.Part1.MKV"), "film.part1");
    EXPECT_EQ(lowercase_file_stem("/x/.Hidden"), ".hidden");
    EXPECT_EQ(lowercase_file_stem("/x/README"), "readme");
    EXPECT_EQ(lowercase_file_stem("/x/\xC3\x89T\xC3\x89.jpg"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(lowercase_file_stem("/X/Y/"), "/x/y/");
    EXPECT_TRUE(is_dicomdir_name("/d/DicomDir"));
    EXPECT_FALSE(is_dicomdir_name("/d/dicomdir.txt"));
    EXPECT_TRUE(natural_name_cmp("File2", "file10") < 0);

    // One video: its own artwork and the generic names; two videos: only their own.
    const std::vector<std::string> one{"Movie.mkv", "Movie-Poster.JPG", "movie-fanart.png", "folder.jpg", "Other.jpg", "x.srt"};
    const ArtworkIndex index = artwork_index(one);
    EXPECT_EQ(index.single_video, "movie.mkv");
    EXPECT_EQ(index.pictures.size(), 4u);
    EXPECT_EQ(video_artwork_files(index.pictures, index.single_video, "Movie.mkv"),
              (std::vector<std::string>{"Movie-Poster.JPG", "folder.jpg", "movie-fanart.png"}));
    EXPECT_TRUE(video_artwork_files(index.pictures, index.single_video, "Other.jpg").empty());
    const std::vector<std::string> two{"a.mp4", "b.mp4", "folder.jpg", "b-poster.webp"};
    const ArtworkIndex pair = artwork_index(two);
    EXPECT_FALSE(pair.single_video.has_value());
    EXPECT_TRUE(video_artwork_files(pair.pictures, pair.single_video, "a.mp4").empty());
    EXPECT_EQ(video_artwork_files(pair.pictures, pair.single_video, "b.mp4"), (std::vector<std::string>{"b-poster.webp"}));
}

TEST(FolderExpansion, DicomFolderBecomesOneEntryPerSeries) {
    test::TempDir dir;
    // A study folder with a DICOMDIR and, one level down, extension-less slices of two series.
    constexpr const char* kSlice = R"(
ds.SeriesInstanceUID = "1.2.3." + args[0]
ds.SeriesNumber, ds.InstanceNumber = int(args[0]), int(args[1])
ds.Modality = "CT"
ds.Rows, ds.Columns, ds.SamplesPerPixel = 2, 2, 1
ds.PhotometricInterpretation = "MONOCHROME2"
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
ds.ImagePositionPatient = [0, 0, int(args[1])]
ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
ds.PixelData = bytes(4)
)";
    struct Slice { const char* name; const char* series; const char* instance; };
    fs::create_directories(dir.path() / "study" / "s1");
    for (const Slice& s : {Slice{"IM3", "1", "3"}, Slice{"IM1", "1", "1"}, Slice{"IM2", "1", "2"}, Slice{"IM5", "2", "2"},
                           Slice{"IM4", "2", "1"}})
        ASSERT_TRUE(test::write_pydicom_file(dir.path() / "study" / "s1" / s.name, "1.2.840.10008.5.1.4.1.1.2", kSlice,
                                             {s.series, s.instance}));
    write_file(dir.path() / "study" / "DICOMDIR", "index");
    write_file(dir.path() / "study" / "s1" / "notes.txt", "x");
    EXPECT_EQ(names_of(expand({dir.path() / "study"})), (std::vector<std::string>{"IM1", "IM4"}));
}

TEST(FolderRules, ContentTests) {
    test::TempDir dir;
    std::string dicom(132, '\0');
    dicom.replace(128, 4, "DICM");
    write_file(dir.path() / "slice", dicom);
    write_file(dir.path() / "other", std::string(132, 'x'));
    EXPECT_TRUE(accept_folder_file(dir.path() / "slice"));
    EXPECT_FALSE(accept_folder_file(dir.path() / "other"));
    write_file(dir.path() / "dicomdir", dicom);
    EXPECT_FALSE(accept_folder_file(dir.path() / "dicomdir"));

    write_file(dir.path() / "tiff.raw", std::string("II*\0", 4) + std::string(20, '\0'));
    EXPECT_TRUE(accept_folder_file(dir.path() / "tiff.raw"));
    write_file(dir.path() / "data.raw", std::string(64, '\x11'));
    write_file(dir.path() / "data.mhd", "x");
    EXPECT_FALSE(accept_folder_file(dir.path() / "data.raw"));
    // Unrecognised bytes: LibRaw decides (it refuses these).
    write_file(dir.path() / "noise.raw", test::pattern_bytes(4096));
    EXPECT_FALSE(accept_folder_file(dir.path() / "noise.raw"));
    // A video that FFmpeg recognises with a .raw name.
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=64x64:d=0.2", "-f", "matroska",
                                (dir.path() / "video.raw").string()}));
    EXPECT_TRUE(accept_folder_file(dir.path() / "video.raw"));
}

}  // namespace
}  // namespace nuvra::playlist

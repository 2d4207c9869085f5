// Per-file choices across a file switch, with the side-file store on real files.
#include <gtest/gtest.h>

#include "app/render_loop/load_file/per_file_choices.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::app::render_loop::load_file {
namespace {

using input::persist::PerFileStorage;
using input::persist::PerFileStore;

constexpr PerFileStorage kSideFile = PerFileStorage::XmpSidecar;

class PerFileChoices : public ::testing::Test {
protected:
    std::filesystem::path media(const char* name) {
        const auto path = dir_.path() / name;
        if (!std::filesystem::exists(path)) test::write_file(path, "media bytes");
        return path;
    }
    std::optional<input::persist::FileOverrides> stored(const std::filesystem::path& path) {
        auto read = input::persist::read_sidecar(path);
        EXPECT_TRUE(read.has_value());
        return read ? *read : std::nullopt;
    }
    test::TempDir dir_;
    PerFileStore store_;
    PerFileSlots slots_;
};

TEST_F(PerFileChoices, AChangedConvergenceIsWrittenToTheFileBeingLeftOnly) {
    const auto first = media("first.mkv"), second = media("second.mkv");
    store_.commit_convergence(first, kSideFile, 0.05f, 0.0f, {});
    test::LogCapture log;
    const ConvergenceAtLoad opened = read_convergence_choice(slots_, store_, first, SourceKind::Video, 0.0f);
    EXPECT_EQ(opened.convergence, 0.05f);
    EXPECT_TRUE(opened.from_store);
    EXPECT_TRUE(log.has("persist: applying convergence override 0.05 for " + first.string()));

    // The user moved it to 0.1 and opens the second file: the change goes to the first.
    flush_per_file_choices(slots_, store_, kSideFile, {.convergence = 0.1f});
    EXPECT_FALSE(slots_.convergence.target.has_value());
    const ConvergenceAtLoad next = read_convergence_choice(slots_, store_, second, SourceKind::Video, 0.1f);
    EXPECT_FALSE(next.from_store);
    ASSERT_TRUE(stored(first).has_value());
    EXPECT_EQ(stored(first)->convergence, 0.1f);
    EXPECT_FALSE(stored(second).has_value());

    // Leaving the second file unchanged writes nothing for it.
    flush_per_file_choices(slots_, store_, kSideFile, {.convergence = 0.1f});
    EXPECT_FALSE(stored(second).has_value());
}

TEST_F(PerFileChoices, OnlyPlainFilesKeepChoices) {
    const auto file = media("clip.mkv");
    const auto zip = dir_.path() / "pics.zip";
    ASSERT_TRUE(test::run_tool({"python3", "-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').writestr('a.jpg', b'x' * 64)",
                                zip.string()}));
    EXPECT_TRUE(keeps_convergence(SourceKind::Video, file));
    EXPECT_FALSE(keeps_convergence(SourceKind::Video, dir_.path() / "missing.mkv"));
    EXPECT_FALSE(keeps_convergence(SourceKind::Video, media("disc.ISO")));
    EXPECT_FALSE(keeps_convergence(SourceKind::Still, zip / "a.jpg"));
    EXPECT_FALSE(keeps_convergence(SourceKind::AudioOnly, media("a.flac")));
    // A picture in an archive arms no slot, so nothing is flushed for it later.
    read_convergence_choice(slots_, store_, zip / "a.jpg", SourceKind::Still, 0.0f);
    EXPECT_FALSE(slots_.convergence.target.has_value());
}

TEST_F(PerFileChoices, ViewOverridesAreClampedAndAFramePackedPictureIsTrimmed) {
    const auto file = media("clip.mkv");
    input::persist::ViewOverride stored_view{.eye_gap_lines = 100, .eye_gap_offset = -50, .swap_eyes = true};
    store_.commit_view_override(file, kSideFile, stored_view);
    const auto view = read_view_overrides(slots_, store_, file, 1920, 1080, ViewMode::SbsFull);
    EXPECT_EQ(view.eye_gap_lines, 64);
    EXPECT_EQ(view.eye_gap_offset, -32);
    EXPECT_EQ(view.swap_eyes, std::optional<bool>(true));

    const auto packed = media("packed.mkv");
    EXPECT_EQ(read_view_overrides(slots_, store_, packed, 1920, 2205, ViewMode::TbHalf).eye_gap_lines, 45);
    EXPECT_EQ(read_view_overrides(slots_, store_, packed, 1920, 2205, ViewMode::SbsFull).eye_gap_lines, 0);
    // The trim is not a choice of the user: leaving the file writes nothing.
    read_view_overrides(slots_, store_, packed, 1920, 2205, ViewMode::TbHalf);
    flush_per_file_choices(slots_, store_, kSideFile, {.view = {.eye_gap_lines = 45}});
    EXPECT_FALSE(stored(packed).has_value());
}

}  // namespace
}  // namespace nuvra::app::render_loop::load_file

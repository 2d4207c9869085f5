// Where save dialogs open and the name they propose.
#include <gtest/gtest.h>

#include "native/shell/save_folder.h"
#include "native/shell/shared_window_state.h"
#include "support/temp_dir.h"

namespace nuvra::native::shell::test {
namespace {

namespace fs = std::filesystem;

TEST(SaveFolder, TheModePicksAnExistingFolderElseTheSourcesFolder) {
    nuvra::test::TempDir root;
    const fs::path fixed = root.path() / "fixed", media = root.path() / "media";
    fs::create_directories(fixed);
    fs::create_directories(media);
    fs::create_directory_symlink(fixed, root.path() / "link");
    const fs::path source = media / "clip.mp4";
    SharedWindowState state;
    state.save_folders.save_folder_fixed.set(fixed);

    EXPECT_EQ(save_dialog_folder(nullptr, source), media);
    EXPECT_EQ(save_dialog_folder(&state, source), media);  // beside the original
    state.save_folders.save_folder = settings::SaveFolderMode::Fixed;
    EXPECT_EQ(save_dialog_folder(&state, source), fixed);
    state.save_folders.save_folder = settings::SaveFolderMode::LastUsed;
    EXPECT_EQ(save_dialog_folder(&state, source), media);  // nothing saved yet
    remember_save_folder(&state, root.path() / "out" / "x.ply");
    EXPECT_EQ(save_dialog_start_folder(&state), root.path() / "out");
    EXPECT_EQ(save_dialog_folder(&state, source), media);  // that folder does not exist
    remember_save_folder(&state, root.path() / "link" / "x.ply");
    EXPECT_EQ(save_dialog_folder(&state, source), media);  // a link does not count
    remember_save_folder(&state, "/x.ply");
    EXPECT_EQ(save_dialog_start_folder(&state), fs::path("/"));
    remember_save_folder(&state, "x.ply");  // no folder: kept as it was
    EXPECT_EQ(save_dialog_start_folder(&state), fs::path("/"));
    EXPECT_EQ(save_folder_text(state.save_folders.save_folder_last), "/");
    state.save_folders.save_folder_last.set(fs::path("/media/\xff"));
    EXPECT_FALSE(save_folder_text(state.save_folders.save_folder_last));
}

TEST(SaveFolder, ProposedNames) {
    EXPECT_EQ(proposed_save_name("/v/clip.final.mp4", "scene", "splat"), "clip.final.splat");
    EXPECT_EQ(proposed_save_name("/v/.hidden", "scene", "ply"), ".hidden.ply");
    EXPECT_EQ(proposed_save_name("/v/", "scene", "ply"), "scene.ply");
    EXPECT_EQ(proposed_save_name("/v/\xff.mp4", "scene", "ply"), "scene.ply");
}

}  // namespace
}  // namespace nuvra::native::shell::test

#include <gtest/gtest.h>

#include "app/render_loop/load_file/library_source.h"

namespace nuvra::app::render_loop::load_file {
namespace {

TEST(LibrarySourceLabel, NamesServerFormPathAndTag) {
    EXPECT_EQ(library_source_label({.first_text = "Clip", .second_text = "Den", .is_dlna = true}),
              "DLNA Den \"Clip\", converted stream, file name withheld (3D detected from title, container and "
              "frame only)");
    EXPECT_EQ(library_source_label({.first_text = "Clip", .second_text = "Home", .server_path = "/m/clip.mkv",
                                    .tag_3d = "sbs", .is_original_file = true}),
              "Jellyfin Home \"Clip\", original file, server path /m/clip.mkv, server 3D tag sbs");
}

}  // namespace
}  // namespace nuvra::app::render_loop::load_file

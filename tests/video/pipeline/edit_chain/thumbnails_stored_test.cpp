// The edit thumbnails against the full render scaled down, and a stored edit stack reopened with
// its photo by a new chain (as after a restart) rendering the same pictures.
#include <fstream>

#include "editor/storage.h"
#include "support/temp_dir.h"
#include "video/pipeline/edit_chain/chain_fixture.h"

namespace nuvra::video::pipeline::edit_chain::test {
namespace {

using namespace editor::stack;

TEST_F(ChainTest, ThumbnailsMatchTheFullRenderScaledDown) {
    constexpr std::uint32_t kWidth = 768, kHeight = 512;  // twice a 384 x 256 tile
    const Picture picture = [] {
        Picture p = stereo_frame(kWidth / 2, kHeight);  // a flat picture made of the pair's two halves
        return p;
    }();
    const gpu::Texture flat = upload(picture, "test-flat-picture");
    const gpu::TextureView flat_view = value(flat.create_view());
    const gpu::Texture out = output_texture(kWidth, kHeight);
    const gpu::TextureView out_view = value(out.create_view());
    EditFrameInputs in = inputs();
    in.view_count = 1;
    in.width = kWidth, in.height = kHeight;
    in.packing = settings::ViewMode::TwoD;
    in.source = &flat_view;
    in.outputs = {&out_view, nullptr};
    in.aspect = 1.5f;
    const std::vector<EditEntry> stack{{LightParams{.exposure = 0.6f}}, {ColorParams{.temperature = 0.3f, .saturation = 0.4f}}};
    chain_->set_thumbnail_blocks(std::vector<EditParams>{compile_edit_stack(stack)});
    run_frame(stack, {}, in);
    const ThumbnailAtlasView atlas = chain_->thumbnails();
    ASSERT_NE(atlas.atlas, nullptr);
    ASSERT_EQ(atlas.tile_width, 384u);
    ASSERT_EQ(atlas.tile_height, 256u);
    const Picture tiles = read(*atlas.atlas);
    const Picture full = read(out);
    float worst = 0;
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 384; ++x) {
            Rgb box{};
            for (std::uint32_t j = 0; j < 2; ++j)
                for (std::uint32_t i = 0; i < 2; ++i)
                    for (int c = 0; c < 3; ++c) box[c] += full.at(2 * x + i, 2 * y + j)[c] / 4;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(tiles.at(x, y)[c] - box[c]));
        }
    EXPECT_LE(worst, 2.0f / 255);
}

TEST_F(ChainTest, AStoredStackReopenedWithItsPhotoRendersTheSamePictures) {
    nuvra::test::TempDir folder;
    const std::filesystem::path photo = folder.path() / "pair.jpg";
    std::ofstream(photo) << "a photo";
    const std::vector<EditEntry> stack{{LightParams{.exposure = 0.5f, .contrast = 0.2f}},
                                       {CurveParams{.lights = 0.2f}},
                                       {GeometryParams{.rotation_deg = 3, .crop = {0.05f, 0.05f, 0.9f, 0.9f}}}};
    run_frame(stack);
    const Picture first_left = read(outputs_[0]), first_right = read(outputs_[1]);

    editor::EditStackMemory memory;
    editor::EditorSession session = editor::open_picture_session(photo, memory, {.ratio = 1.5f, .shows_both_eyes = true});
    session.stack = stack;
    ASSERT_EQ(editor::persist_edit_stack(session, settings::PerFileStorage::XmpSidecar, memory, true), editor::StoreOutcome::Stored);

    // A new chain and nothing remembered of this run: the stack comes from the photo's record.
    auto chain = build_edit_chain(device(), queue_);
    ASSERT_TRUE(chain);
    chain_.emplace(std::move(*chain));
    const editor::LoadedStack loaded = editor::load_picture_stack(photo, editor::EditStackMemory{});
    ASSERT_EQ(loaded.stack, stack);
    run_frame(loaded.stack);
    EXPECT_EQ(max_difference(read(outputs_[0]), first_left), 0.0f);
    EXPECT_EQ(max_difference(read(outputs_[1]), first_right), 0.0f);
}

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain::test

// Mip chains on the CPU device: every level of every layer averages the level above, the
// objects built for a texture are kept for the 20 most recent ones, and one pipeline per format.
#include "gpu/mipmap_chain.h"
#include "gpu_fixture.h"

namespace nuvra::gpu::test {
namespace {

class MipmapChainTest : public GpuTest {
protected:
    static constexpr std::uint32_t kSize = 16;
    static constexpr std::uint8_t kOn = 200;  // averages of 0 and 200 are exact in eight bits

    Texture make_texture(Format format = Format::Rgba8Unorm, std::uint32_t layers = 1, std::uint32_t levels = 5) {
        return value(device().create_texture({.label = "checkerboard", .size = {kSize, kSize, layers}, .format = format,
                                              .usage = TextureUsage::Sampled | TextureUsage::RenderTarget |
                                                       TextureUsage::CopyDst | TextureUsage::CopySrc,
                                              .mip_level_count = levels}));
    }

    // 4 x 4 cells; layer 1 has the opposite colours.
    void upload_checkerboard(const Texture& texture, std::uint32_t layer) {
        std::vector<std::byte> texels(kSize * kSize * 4);
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const bool on = ((x / 4 + y / 4) % 2 == 0) != (layer == 1);
                for (int c = 0; c < 4; ++c) texels[(y * kSize + x) * 4 + c] = std::byte(on ? kOn : 0);
            }
        device().queue().write_texture({.texture = &texture, .origin = {0, 0, layer}}, texels, {}, {kSize, kSize, 1});
    }

    std::vector<std::uint8_t> read_level(const Texture& texture, std::uint32_t level, std::uint32_t layer) {
        const std::uint32_t size = kSize >> level;
        auto buffer = value(device().create_buffer({.label = "mip-readback", .size = size * size * 4ull,
                                                    .usage = BufferUsage::MapRead | BufferUsage::CopyDst}));
        auto encoder = value(device().create_command_encoder());
        encoder.copy_texture_to_buffer({.texture = &texture, .mip_level = level, .origin = {0, 0, layer}}, buffer, {},
                                       {size, size, 1});
        run(encoder);
        return read<std::uint8_t>(buffer);
    }
};

TEST_F(MipmapChainTest, LevelsOfACheckerboardAverageTheLevelAbove) {
    auto chain = value(MipmapChain::create(device()));
    Texture texture = make_texture(Format::Rgba8Unorm, 2);
    upload_checkerboard(texture, 0);
    upload_checkerboard(texture, 1);
    auto encoder = value(device().create_command_encoder({.label = "mips"}));
    ASSERT_TRUE(chain.generate(device(), encoder, texture));
    run(encoder);

    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        for (std::uint32_t level = 1; level < 5; ++level) {
            const std::uint32_t size = kSize >> level;
            const auto texels = read_level(texture, level, layer);
            double sum = 0;
            for (std::uint32_t y = 0; y < size; ++y)
                for (std::uint32_t x = 0; x < size; ++x) {
                    const int red = texels[(y * size + x) * 4];
                    sum += red;
                    // Cells of 4 texels halve with each level: levels 1 and 2 stay a checkerboard,
                    // from level 3 on every texel covers both colours.
                    const std::uint32_t cell = 4 >> level;
                    int expected = 100;
                    if (cell >= 1) expected = (((x / cell + y / cell) % 2 == 0) != (layer == 1)) ? kOn : 0;
                    ASSERT_NEAR(red, expected, 1) << "layer " << layer << " level " << level << " at " << x << "," << y;
                }
            EXPECT_NEAR(sum / (size * size), 100.0, 0.5) << "layer " << layer << " level " << level;
        }
    }
}

TEST_F(MipmapChainTest, KeepsItsObjectsForTheTwentyMostRecentTexturesAndOnePipelinePerFormat) {
    auto chain = value(MipmapChain::create(device()));
    auto encoder = value(device().create_command_encoder());
    Texture single = make_texture(Format::Rgba8Unorm, 1, 1);
    ASSERT_TRUE(chain.generate(device(), encoder, single));
    EXPECT_EQ(chain.pipeline_count(), 0u);  // one level: nothing recorded or built
    EXPECT_EQ(chain.cached_texture_count(), 0u);

    std::vector<Texture> textures;
    for (int i = 0; i < 21; ++i) {
        textures.push_back(make_texture());
        ASSERT_TRUE(chain.generate(device(), encoder, textures.back()));
    }
    EXPECT_EQ(chain.cached_texture_count(), 20u);
    EXPECT_FALSE(chain.is_cached(textures[0]));
    EXPECT_TRUE(chain.is_cached(textures[1]));
    ASSERT_TRUE(chain.generate(device(), encoder, textures[0]));  // rebuilt, dropping the next oldest
    EXPECT_TRUE(chain.is_cached(textures[0]));
    EXPECT_FALSE(chain.is_cached(textures[1]));
    EXPECT_EQ(chain.pipeline_count(), 1u);

    Texture wide = make_texture(Format::Rgba16Float);
    ASSERT_TRUE(chain.generate(device(), encoder, wide));
    ASSERT_TRUE(chain.generate(device(), encoder, textures[5]));
    EXPECT_EQ(chain.pipeline_count(), 2u);
    run(encoder);
}

}  // namespace
}  // namespace nuvra::gpu::test

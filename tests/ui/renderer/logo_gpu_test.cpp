// The logo texture: the baked picture with its whole mip chain; a picture of one pixel has one
// level; a picture that is not a PNG is refused with the decoder's reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gpu/gpu_fixture.h"
#include "ui/renderer/logo.h"

namespace nuvra::ui {
namespace {

using gpu::test::value;

class LogoGpu : public gpu::test::GpuTest {
protected:
    gpu::queue_gate::GatedQueue queue{device().queue()};
};

TEST_F(LogoGpu, TheBakedLogoHasTenLevelsHalvingDownToOnePixel) {
    const LogoTexture logo = value(logo_texture_new(device(), queue));
    ASSERT_TRUE(logo.texture);
    EXPECT_EQ(logo.texture.label(), "ui-logo-texture");
    EXPECT_EQ(logo.texture.desc().format, gpu::Format::Rgba8UnormSrgb);
    ASSERT_EQ(logo.texture.desc().mip_level_count, 10u);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{640, 400}, {320, 200}, {160, 100}, {80, 50}, {40, 25},
                                                            {20, 12},   {10, 6},    {5, 3},     {2, 1},   {1, 1}};
    for (std::uint32_t level = 0; level < 10; ++level) {
        const gpu::TextureView view = value(logo.texture.create_view({.base_mip_level = level, .mip_level_count = 1}));
        EXPECT_EQ(view.size().width, sizes[level].first) << level;
        EXPECT_EQ(view.size().height, sizes[level].second) << level;
    }
    EXPECT_EQ(logo.sampler.desc().mipmap_filter, gpu::FilterMode::Linear);
    EXPECT_TRUE(queue.queue().wait(queue.queue().last_submitted(), std::chrono::seconds(20)));
}

TEST_F(LogoGpu, OnePixelGetsOneLevelAndAnythingElseIsRefused) {
    std::string png;
    if (FILE* pipe = popen("convert -size 1x1 xc:red png:-", "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) png.append(buffer, n);
        pclose(pipe);
    }
    ASSERT_FALSE(png.empty());
    const auto bytes = std::as_bytes(std::span(png));
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const LogoTexture one = value(logo_texture_from_png(device(), queue, data));
    EXPECT_EQ(one.texture.desc().mip_level_count, 1u);

    const std::uint8_t not_png[] = {'G', 'I', 'F', '8', '9', 'a'};
    const auto refused = logo_texture_from_png(device(), queue, not_png);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text().rfind("baked logo PNG invalid: ", 0), 0u) << refused.error().text();
}

}  // namespace
}  // namespace nuvra::ui

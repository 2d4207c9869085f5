// A UI frame drawn by the UI renderer on the CPU Vulkan device into two eye canvases and read
// back as RGBA bytes, with the comparison against a reference picture that UI GPU tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "gpu/gpu_fixture.h"
#include "ui/baked/baked.h"
#include "ui/renderer/renderer.h"
#include "ui/text/dejavu.h"

namespace nuvra::ui::testing {

inline const baked::IconAtlas& test_icons() {
    static const baked::IconAtlas atlas = [] {
        auto built = baked::icon_atlas_build();
        EXPECT_TRUE(built);
        return built ? std::move(*built) : baked::IconAtlas{};
    }();
    return atlas;
}

class UiGpuFrame : public gpu::test::GpuTest {
protected:
    GatedQueue queue{device().queue()};

    UiRenderer renderer(gpu::Format format = gpu::Format::Rgba8Unorm) {
        auto made = UiRenderer::create(device(), queue, {.format = format}, test_icons());
        EXPECT_TRUE(made) << (made ? "" : made.error().text());
        return std::move(*made);
    }

    // A context at one logical pixel per physical pixel with the pinned face.
    static UiContext frame_context(std::uint32_t width, std::uint32_t height, Instant at = Instant{} + std::chrono::seconds(1)) {
        UiContext ctx;
        ctx.fonts = dejavu_fonts();
        ui_frame_begin(ctx, at, width, height, static_cast<float>(height));
        return ctx;
    }

    struct Canvas {
        gpu::Texture texture;
        gpu::TextureView view;
    };
    Canvas canvas(std::uint32_t width, std::uint32_t height, gpu::Format format = gpu::Format::Rgba8Unorm) {
        using gpu::test::value;
        Canvas c;
        c.texture = value(device().create_texture({.label = "test-ui-canvas",
                                                   .size = {width, height, 1},
                                                   .format = format,
                                                   .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc}));
        c.view = value(device().create_texture_view(c.texture));
        return c;
    }

    // Clears both canvases, draws the frame into them and reads both back.
    std::array<std::vector<std::uint8_t>, 2> draw_frame(UiRenderer& r, UiContext& ctx, std::uint32_t width,
                                                        std::uint32_t height, float eye_separation,
                                                        gpu::Format format = gpu::Format::Rgba8Unorm,
                                                        std::function<void(UiFrameDraw&)> adjust = {}) {
        using gpu::test::value;
        std::array<Canvas, 2> eyes{canvas(width, height, format), canvas(width, height, format)};
        auto encoder = value(device().create_command_encoder({.label = "test-ui-frame"}));
        for (const Canvas& eye : eyes) {
            const gpu::RenderPassColorAttachment clear[] = {{.view = &eye.view, .clear_value = {0, 0, 0, 0}}};
            encoder.begin_render_pass({.label = "test-clear", .color_attachments = clear}).end();
        }
        UiFrameDraw frame{.device = device(),
                          .queue = queue,
                          .encoder = encoder,
                          .ctx = ctx,
                          .left = &eyes[0].view,
                          .right = &eyes[1].view,
                          .eye_separation = eye_separation};
        if (adjust) adjust(frame);
        auto drawn = ui_frame_draw(r, frame);
        EXPECT_TRUE(drawn && *drawn);
        const std::uint32_t row = width * gpu::format_texel_bytes(format);
        std::array<gpu::Buffer, 2> readback;
        for (int eye = 0; eye < 2; ++eye) {
            readback[eye] = value(device().create_buffer({.label = "test-ui-readback",
                                                          .size = std::uint64_t{row} * height,
                                                          .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}));
            encoder.copy_texture_to_buffer({.texture = &eyes[eye].texture}, readback[eye], {.bytes_per_row = row},
                                           {width, height, 1});
        }
        auto commands = encoder.finish();
        EXPECT_TRUE(commands) << (commands ? "" : commands.error().text());
        if (!commands) return {};
        EXPECT_TRUE(queue.queue().wait(queue.submit(std::move(*commands)), std::chrono::seconds(30)));
        return {read<std::uint8_t>(readback[0]), read<std::uint8_t>(readback[1])};
    }
};

// Mean and share of clearly different bytes between two RGBA pictures of one size.
struct Difference {
    double mean = 0;
    double share_off = 0;  // bytes more than 24 apart
};
inline Difference difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) return {255, 1};
    std::size_t off = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int delta = std::abs(int{a[i]} - int{b[i]});
        d.mean += delta;
        off += delta > 24;
    }
    d.mean /= static_cast<double>(a.size());
    d.share_off = static_cast<double>(off) / static_cast<double>(a.size());
    return d;
}

// A reference PNG decoded to RGBA; absent when the file is missing or not a PNG.
inline std::optional<baked::Picture> reference_picture(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    auto decoded = baked::decode_png_rgba(png);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

}  // namespace nuvra::ui::testing

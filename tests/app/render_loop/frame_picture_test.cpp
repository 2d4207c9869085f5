// A frame with an RGBA picture, on the CPU Vulkan device: the picture goes through the upload into
// "pipeline-rgba-in", the passthrough draws it and the frame composition puts it into a target,
// which reads back unchanged. Around it: the upload's renditions and identity rule, the bind-group
// cache of GPU pictures, the UI canvases and the veil.
#include <numeric>

#include "app/render_loop/internal/composition.h"
#include "app/render_loop/internal/pipeline_warmup.h"
#include "gpu/gpu_fixture.h"

namespace nuvra::app::render_loop::internal {
namespace {

using gpu::test::value;

class FramePicture : public gpu::test::GpuTest {
protected:
    gpu::queue_gate::GatedQueue queue{device().queue()};

    // A picture whose every byte differs from its neighbours', so that a shifted, flipped or
    // filtered read shows.
    static std::shared_ptr<RgbaPicture> pattern(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{width} * height * 4);
        for (std::size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
        for (std::size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;  // opaque
        auto picture = std::make_shared<RgbaPicture>();
        picture->rgba8 = std::move(pixels);
        picture->width = width;
        picture->height = height;
        picture->stamp = 42;
        return picture;
    }

    gpu::Texture target(std::uint32_t width, std::uint32_t height,
                        gpu::TextureUsage extra = gpu::TextureUsage::None) {
        return value(device().create_texture({.label = "test-frame-target",
                                              .size = {width, height, 1},
                                              .format = gpu::Format::Rgba8Unorm,
                                              .usage = gpu::TextureUsage::RenderTarget | gpu::TextureUsage::CopySrc |
                                                       gpu::TextureUsage::CopyDst | extra}));
    }

    std::vector<std::uint8_t> read_back(const gpu::Texture& texture, gpu::CommandEncoder& encoder) {
        const gpu::Extent3D size = texture.desc().size;
        const std::uint32_t row = size.width * gpu::format_texel_bytes(texture.desc().format);
        gpu::Buffer readback = value(device().create_buffer(
            {.label = "test-readback", .size = std::uint64_t{row} * size.height,
             .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}));
        encoder.copy_texture_to_buffer({.texture = &texture}, readback, {.bytes_per_row = row}, size);
        auto commands = encoder.finish();
        EXPECT_TRUE(commands);
        const gpu::SubmissionIndex index = queue.submit(std::move(*commands));
        EXPECT_TRUE(queue.queue().wait(index, std::chrono::seconds(20)));
        return read<std::uint8_t>(readback);
    }
};

TEST_F(FramePicture, AnUploadedPictureIsComposedIntoTheFrameUnchanged) {
    auto input = std::make_shared<RgbaInput>();
    const auto picture = pattern(61, 37, 3);  // odd sizes: no row padding hides
    const auto uploaded = upload_rgba_picture(*input, device(), queue, picture, InputClock::now());
    ASSERT_TRUE(uploaded) << uploaded.error().text();
    EXPECT_TRUE(uploaded->upload_queued);
    EXPECT_EQ(input->texture().desc().label, "pipeline-rgba-in");
    EXPECT_EQ(input->format(), gpu::Format::Rgba8Unorm);
    EXPECT_TRUE(queue.has_pending_writes());

    RgbaPassthrough passthrough;
    ASSERT_TRUE(passthrough.attach(device(), queue, input, std::nullopt, InputClock::now()));
    VeilLayer veil;
    gpu::Texture frame = target(61, 37);
    gpu::TextureView view = value(device().create_texture_view(frame));
    ComposeContext context{.device = device(), .queue = queue, .picture = &passthrough, .veil = &veil};
    gpu::CommandEncoder encoder = value(device().create_command_encoder({.label = "frame"}));
    ASSERT_TRUE(compose_frame(context, encoder, frame, view, "clear-pass"));
    EXPECT_EQ(read_back(frame, encoder), *picture->rgba8);
    EXPECT_FALSE(queue.has_pending_writes());  // the frame's submission carried the upload
}

TEST_F(FramePicture, WithoutAPictureTheFrameIsOpaqueBlack) {
    gpu::Texture frame = target(8, 4);
    gpu::TextureView view = value(device().create_texture_view(frame));
    ComposeContext context{.device = device(), .queue = queue};
    gpu::CommandEncoder encoder = value(device().create_command_encoder({.label = "frame"}));
    ASSERT_TRUE(compose_frame(context, encoder, frame, view, "clear-pass"));
    std::vector<std::uint8_t> black(8 * 4 * 4, 0);
    for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
    EXPECT_EQ(read_back(frame, encoder), black);
}

TEST_F(FramePicture, TheSameBufferIsUploadedOnceAndTheHighRangeRenditionNeedsTheHeadroom) {
    RgbaInput input;
    auto picture = pattern(4, 4, 9);
    auto again = std::make_shared<RgbaPicture>(*picture);  // another picture sharing the 8-bit buffer
    ASSERT_TRUE(upload_rgba_picture(input, device(), queue, picture, InputClock::now())->upload_queued);
    const std::uint64_t generation = input.generation;
    EXPECT_FALSE(upload_rgba_picture(input, device(), queue, again, InputClock::now())->upload_queued);
    EXPECT_EQ(input.generation, generation + 1);
    EXPECT_EQ(std::get<std::int64_t>(input.arrival), 42);

    // Both renditions and a colour description: 8 bits on an SDR display (the description
    // applies), the 16-bit floats once the display has headroom.
    auto high = std::make_shared<RgbaPicture>(*pattern(4, 4, 1));
    high->rgba16 = std::make_shared<std::vector<std::uint16_t>>(4 * 4 * 4, 0x3C00);  // 1.0 in binary16
    high->colour = ColourDescription{.kind = 2, .level = 203.0f, .codes = {9, 16, 9, 1}};
    auto outcome = upload_rgba_picture(input, device(), queue, high, InputClock::now());
    EXPECT_TRUE(outcome->colour_changed);
    EXPECT_EQ(input.format(), gpu::Format::Rgba8Unorm);
    EXPECT_EQ(input.high_range, high);
    input.display_headroom = 4.0f;
    outcome = upload_rgba_picture(input, device(), queue, high, InputClock::now());
    EXPECT_TRUE(outcome->colour_changed);  // the description is dropped
    EXPECT_EQ(input.format(), gpu::Format::Rgba16Float);
    EXPECT_EQ(input.last_uploaded(), nullptr);

    gpu::CommandEncoder encoder = value(device().create_command_encoder({.label = "readback"}));
    const std::vector<std::uint8_t> bytes = read_back(input.texture(), encoder);
    std::vector<std::uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    EXPECT_EQ(halves, *high->rgba16);
}

// A GPU picture of a given size, as a capture would hand it over.
struct TexturePicture final : GpuPicture {
    TexturePicture(gpu::Device& device, std::uint32_t w, std::uint32_t h) {
        texture_ = value(device.create_texture({.label = "capture", .size = {w, h, 1}, .format = gpu::Format::Rgba8Unorm,
                                                .usage = gpu::TextureUsage::Sampled}));
        view_ = value(device.create_texture_view(texture_));
    }
    std::uint32_t width() const override { return texture_.desc().size.width; }
    std::uint32_t height() const override { return texture_.desc().size.height; }
    const gpu::Texture& texture() const override { return texture_; }
    const gpu::TextureView& view() const override { return view_; }
    gpu::Texture texture_;
    gpu::TextureView view_;
};

TEST_F(FramePicture, GpuPicturesKeepTheirBindGroupsUntilTheSizeChanges) {
    RgbaPassthrough passthrough;
    auto a = std::make_shared<TexturePicture>(device(), 64, 36);
    auto b = std::make_shared<TexturePicture>(device(), 64, 36);
    gpu::Texture frame = target(64, 36);
    gpu::TextureView view = value(device().create_texture_view(frame));
    const auto draw = [&] {
        gpu::CommandEncoder encoder = value(device().create_command_encoder({.label = "frame"}));
        ASSERT_TRUE(passthrough.draw(device(), encoder, view, gpu::Format::Rgba8Unorm));
        run(encoder);
    };
    for (int frame_index = 0; frame_index < 5; ++frame_index) {
        ASSERT_TRUE(passthrough.attach(device(), queue, frame_index % 2 ? b : a, MediaTime(frame_index), InputClock::now()));
        draw();
    }
    EXPECT_EQ(passthrough.cached_bind_groups(), 2u);  // two textures, two bind groups, then reused
    EXPECT_EQ(passthrough.pipeline_builds(), 1u);
    EXPECT_EQ(passthrough.frame_count, 5u);
    EXPECT_EQ(std::get<MediaTime>(passthrough.timestamp), MediaTime(4));

    b.reset();  // the producer let one go (not the one shown): it leaves the cache at the next change
    auto c = std::make_shared<TexturePicture>(device(), 64, 36);
    ASSERT_TRUE(passthrough.attach(device(), queue, c, std::nullopt, InputClock::now()));
    EXPECT_EQ(passthrough.cached_bind_groups(), 2u);  // a and c
    auto small = std::make_shared<TexturePicture>(device(), 32, 18);
    ASSERT_TRUE(passthrough.attach(device(), queue, small, std::nullopt, InputClock::now()));
    EXPECT_EQ(passthrough.cached_bind_groups(), 1u);
    draw();
    EXPECT_EQ(passthrough.pipeline_builds(), 2u);
}

TEST_F(FramePicture, UiCanvasesFollowTheWindowAndTheVeilCachesOnePipelinePerFormat) {
    UiCanvasPair canvases;
    ASSERT_TRUE(canvases.ensure(device(), gpu::Format::Bgra8Unorm, 0, 0));
    EXPECT_EQ(canvases.width(), 1u);
    EXPECT_EQ(canvases.mip_levels(), 1u);
    ASSERT_TRUE(canvases.ensure(device(), gpu::Format::Bgra8Unorm, 1920, 1080));
    EXPECT_EQ(canvases.mip_levels(), 11u);
    EXPECT_EQ(canvases.texture(0).desc().label, "ui-offscreen");

    VeilLayer veil;
    gpu::Texture held = target(4, 4, gpu::TextureUsage::Sampled), frame = target(4, 4);
    gpu::Texture held_b = target(4, 4, gpu::TextureUsage::Sampled), frame_b = target(4, 4);
    gpu::TextureView frame_view = value(device().create_texture_view(frame));
    veil.hold_pictures(device(), std::move(held), std::move(held_b), VeilClock::now());
    ASSERT_TRUE(veil.holds_pictures());
    gpu::CommandEncoder encoder = value(device().create_command_encoder({.label = "veil"}));
    gpu::TextureView frame_b_view = value(device().create_texture_view(frame_b));
    veil.advance_held_pictures(device(), encoder, frame, frame_view, frame_b, frame_b_view, VeilClock::now());
    run(encoder);
    EXPECT_EQ(veil.pipeline_count(), 1u);
    // A target of another size ends the veil.
    gpu::Texture other = target(8, 8);
    gpu::TextureView other_view = value(device().create_texture_view(other));
    gpu::CommandEncoder second = value(device().create_command_encoder({.label = "veil"}));
    veil.advance_held_pictures(device(), second, other, other_view, frame_b, frame_b_view, VeilClock::now());
    run(second);
    EXPECT_FALSE(veil.holds_pictures());
}

TEST_F(FramePicture, TheWarmUpBuildsOnItsOwnThreadAndKeepsItsErrorsToItself) {
    std::atomic<int> uncaught{0};
    device().set_uncaptured_error_handler([&](const gpu::GpuError&) { ++uncaught; });
    std::string thread_name;
    WarmupJob seen;
    auto thread = start_pipeline_warmup(device(), queue, gpu::Format::Bgra8Unorm, warmup_job({}, 518, true, settings::OutputMode::Anaglyph),
                                        [&](gpu::Device& d, const gpu::queue_gate::GatedQueue&, gpu::Format, const WarmupJob& job) {
                                            thread_name = current_thread_name();
                                            seen = job;
                                            // A broken descriptor: caught by the warm-up's scopes.
                                            (void)d.create_texture({.label = "warm-up-broken", .size = {0, 0, 1}});
                                        });
    ASSERT_TRUE(thread);
    thread->join();
    device().set_uncaptured_error_handler(nullptr);
    EXPECT_EQ(thread_name, "pipeline-warmup");
    EXPECT_EQ(seen.depth_input_size, 518);
    EXPECT_EQ(uncaught.load(), 0);
}

}  // namespace
}  // namespace nuvra::app::render_loop::internal

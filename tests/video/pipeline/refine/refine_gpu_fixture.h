// The refinement stages on the CPU Vulkan device: pictures in and out of textures, and a run of
// recorded passes.
#pragma once

#include "gpu/gpu_fixture.h"
#include "gpu/queue_gate/queue_gate.h"
#include "video/pipeline/refine/cpu_image.h"
#include "video/pipeline/refine/internal/conventions.h"
#include "video/pipeline/refine/internal/map_resample.h"

namespace nuvra::video::pipeline::refine::test {

using gpu::test::value;

class RefineGpuTest : public gpu::test::GpuTest {
protected:
    void SetUp() override {
        queue_ = GatedQueue(device().queue());
        find_half_rounding();
    }

    // Stores 0.99999 through a stage (the resampler's multiplier on 1) and sees which way it was rounded.
    void find_half_rounding();

    StageTexture texture_of(const Img& img, gpu::Format format = gpu::Format::Rgba16Float,
                            gpu::TextureUsage usage = kStageUsage) {
        auto t = value(make_stage_texture(device(), "test-input", {std::uint32_t(img.w), std::uint32_t(img.h)}, format, usage));
        write(t, img);
        return t;
    }

    void write(const StageTexture& t, const Img& img) {
        const gpu::Format format = t.texture.desc().format;
        std::vector<std::byte> bytes;
        const auto put = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const std::byte*>(p);
            bytes.insert(bytes.end(), b, b + n);
        };
        for (const V4& v : img.px)
            for (int c = 0; c < 4; ++c) {
                if (format == gpu::Format::Rgba16Float) {
                    const std::uint16_t h = float_to_half(v[c]);
                    put(&h, 2);
                } else if (format == gpu::Format::Rgba8Unorm || (format == gpu::Format::R8Unorm && c == 0)) {
                    const auto b = static_cast<std::uint8_t>(std::lround(std::clamp(v[c], 0.0f, 1.0f) * 255));
                    put(&b, 1);
                }
            }
        const std::uint32_t texel = gpu::format_texel_bytes(format);
        queue_.write_texture({.texture = &t.texture}, bytes, {.bytes_per_row = std::uint32_t(img.w) * texel},
                             {std::uint32_t(img.w), std::uint32_t(img.h), 1});
    }

    // The texture's texels (Rgba16Float, Rgba8Unorm, R8Unorm or R32Float) as a picture.
    Img read_texture(const gpu::Texture& texture) {
        const auto size = texture.desc().size;
        const gpu::Format format = texture.desc().format;
        const std::uint32_t texel = gpu::format_texel_bytes(format);
        auto staging = value(device().create_buffer({.label = "test-readback", .size = std::uint64_t{size.width} * size.height * texel,
                                                     .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}));
        auto encoder = value(device().create_command_encoder());
        encoder.copy_texture_to_buffer({.texture = &texture}, staging, {.bytes_per_row = size.width * texel}, {size.width, size.height, 1});
        run(encoder);
        const auto bytes = read<std::uint8_t>(staging);
        Img img(int(size.width), int(size.height), format == gpu::Format::Rgba16Float ? Store::Half : format == gpu::Format::R32Float ? Store::Float : Store::Byte);
        for (std::size_t i = 0; i < img.px.size(); ++i) {
            V4& v = img.px[i];
            const std::uint8_t* at = bytes.data() + i * texel;
            if (format == gpu::Format::Rgba16Float) {
                for (int c = 0; c < 4; ++c) {
                    std::uint16_t h;
                    std::memcpy(&h, at + 2 * c, 2);
                    v[std::size_t(c)] = half_to_float(h);
                }
            } else if (format == gpu::Format::R32Float) {
                std::memcpy(&v[0], at, 4);
            } else {
                for (std::uint32_t c = 0; c < texel; ++c) v[c] = float(at[c]) / 255.0f;
            }
        }
        return img;
    }

    // Records with `body` into one encoder, submits it through the gate and waits.
    template <class Body>
    void record(Body body) {
        auto encoder = value(device().create_command_encoder({.label = "refine-test"}));
        body(encoder);
        auto commands = encoder.finish();
        ASSERT_TRUE(commands) << commands.error().message;
        const gpu::SubmissionIndex index = queue_.submit(std::move(*commands));
        ASSERT_TRUE(device().queue().wait(index, std::chrono::seconds(60)));
    }

    GatedQueue queue_;
};

inline void RefineGpuTest::find_half_rounding() {
    static bool found = false;
    if (std::exchange(found, true)) return;
    auto resampler = value(build_map_resampler(device()));
    Img one(1, 1);
    one.set(0, 0, {1, 1, 1, 1});
    const StageTexture source = texture_of(one);
    auto target = value(make_stage_texture(device(), "test-rounding", {1, 1}));
    record([&](gpu::CommandEncoder& e) { ASSERT_TRUE(resample_map(resampler, device(), queue_, e, source, target, {0.99999f, 1, 1, 1})); });
    const float stored = read_texture(target.texture).px[0][0];
    g_half_toward_zero = stored < 1.0f;
}

}  // namespace nuvra::video::pipeline::refine::test

// The GPU layer on the CPU Vulkan device: adapters, compute work that reads back exactly,
// texture round trips, the front door's checks and the error scopes they report into.
#include <algorithm>
#include <numeric>

#include "gpu_fixture.h"
#include "tests/gpu/shaders/pattern.h"

namespace nuvra::gpu::test {
namespace {

using DeviceTest = GpuTest;

struct Params {
    std::uint32_t count;
    std::uint32_t seed;
};

// The pipelines and buffers of the test kernels in pattern.glsl.
struct PatternKernels {
    BindGroupLayout layout;
    PipelineLayout pipeline_layout;
    ShaderModule module;
    Buffer params;
    Buffer values;
    Buffer readback;
    BindGroup group;

    PatternKernels(Device& device, std::uint32_t count) {
        const BindGroupLayoutEntry entries[] = {
            {.binding = 0, .type = BindingType::UniformBuffer},
            {.binding = 1, .type = BindingType::StorageBuffer},
        };
        layout = value(device.create_bind_group_layout({.label = "pattern-bgl", .entries = entries}));
        const BindGroupLayout* layouts[] = {&layout};
        pipeline_layout = value(device.create_pipeline_layout({.label = "pattern-pl", .bind_group_layouts = layouts}));
        module = value(device.create_shader_module({.label = "pattern", .entries = test_shaders::pattern().entries}));
        params = value(device.create_buffer({.label = "pattern-params", .size = sizeof(Params),
                                                      .usage = BufferUsage::Uniform | BufferUsage::CopyDst}));
        values = value(device.create_buffer({.label = "pattern-values", .size = count * 4ull,
                                                      .usage = BufferUsage::Storage | BufferUsage::CopySrc}));
        readback = value(device.create_buffer({.label = "pattern-readback", .size = count * 4ull,
                                                        .usage = BufferUsage::MapRead | BufferUsage::CopyDst}));
        const BindGroupEntry bindings[] = {{.binding = 0, .buffer = &params}, {.binding = 1, .buffer = &values}};
        group = value(device.create_bind_group({.label = "pattern-bg", .layout = &layout, .entries = bindings}));
    }

    ComputePipeline pipeline(Device& device, std::string_view entry) {
        return value(device.create_compute_pipeline(
            {.label = entry, .layout = &pipeline_layout, .module = &module, .entry_point = entry}));
    }
};

TEST_F(DeviceTest, TheCpuAdapterDescribesItself) {
    const AdapterInfo& info = device().adapter_info();
    EXPECT_EQ(info.kind, AdapterKind::Cpu);
    EXPECT_NE(info.name.find("llvmpipe"), std::string::npos) << info.name;
    EXPECT_FALSE(info.driver.empty());
    EXPECT_TRUE(std::any_of(info.device_uuid.begin(), info.device_uuid.end(), [](auto b) { return b != 0; }));
    ASSERT_FALSE(info.memory_heaps.empty());
    EXPECT_GT(info.memory_heaps[0].size_bytes, 0u);
    EXPECT_GE(device().limits().max_texture_dimension_2d, 4096u);
    EXPECT_EQ(device().label(), "nuvra-main");
}

TEST_F(DeviceTest, AComputePipelineWritesAPatternThatReadsBackExactly) {
    constexpr std::uint32_t count = 10'000;
    PatternKernels kernels(device(), count);
    const ComputePipeline fill = kernels.pipeline(device(), "fill_pattern");
    const ComputePipeline add = kernels.pipeline(device(), "add_one");
    const Params params{count, 0x5eed1234u};
    device().queue().write_buffer(kernels.params, 0, std::as_bytes(std::span(&params, 1)));

    auto encoder = value(device().create_command_encoder({.label = "pattern-encoder"}));
    {
        ComputePass pass = encoder.begin_compute_pass({.label = "pattern-pass"});
        pass.set_pipeline(fill);
        pass.set_bind_group(0, kernels.group);
        pass.dispatch_workgroups((count + 63) / 64);
        pass.set_pipeline(add);  // must see every value the first dispatch wrote
        pass.dispatch_workgroups((count + 63) / 64);
    }
    encoder.copy_buffer_to_buffer(kernels.values, 0, kernels.readback, 0, count * 4ull);
    run(encoder);

    const auto values = read<std::uint32_t>(kernels.readback);
    for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(values[i], ((i * 2654435761u) ^ params.seed) + 1u) << "word " << i;
}

TEST_F(DeviceTest, TexturesRoundTripThroughPaddedRows) {
    constexpr std::uint32_t width = 5, height = 3, row_bytes = 32;  // rows padded beyond 5 * 4 bytes
    auto texture = value(device().create_texture({.label = "round-trip", .size = {width, height, 1},
                                                  .format = Format::Rgba8Unorm,
                                                  .usage = TextureUsage::CopySrc | TextureUsage::CopyDst}));
    std::vector<std::byte> texels(row_bytes * height);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::byte>(i * 7 + 1);
    device().queue().write_texture({.texture = &texture}, texels, {.bytes_per_row = row_bytes}, {width, height, 1});
    auto readback = value(device().create_buffer({.label = "round-trip-readback", .size = width * height * 4ull,
                                                  .usage = BufferUsage::MapRead | BufferUsage::CopyDst}));
    auto encoder = value(device().create_command_encoder());
    encoder.copy_texture_to_buffer({.texture = &texture}, readback, {}, {width, height, 1});
    run(encoder);
    const auto bytes = read<std::byte>(readback);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width * 4; ++x) ASSERT_EQ(bytes[y * width * 4 + x], texels[y * row_bytes + x]) << y << "," << x;
}

TEST_F(DeviceTest, TheFrontDoorNamesTheLabelAndTheBrokenRule) {
    const auto limit = device().limits().max_texture_dimension_2d;
    device().push_error_scope(ErrorFilter::Validation);
    auto texture = device().create_texture({.label = "stereo-left-eye", .size = {limit + 1, 16, 1}});
    auto caught = device().pop_error_scope();
    ASSERT_FALSE(texture);
    EXPECT_EQ(texture.error().kind, ErrorKind::InvalidInput);
    EXPECT_NE(texture.error().message.find("texture \"stereo-left-eye\""), std::string::npos) << texture.error().message;
    EXPECT_NE(texture.error().message.find("exceeds the device's limit"), std::string::npos) << texture.error().message;
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->kind, GpuErrorKind::Validation);
    EXPECT_EQ(caught->description, texture.error().message);

    // Without a label, the caller's file and line name the object.
    auto buffer = device().create_buffer({.size = 0, .usage = BufferUsage::Storage});
    ASSERT_FALSE(buffer);
    EXPECT_NE(buffer.error().message.find("device_test.cpp:"), std::string::npos) << buffer.error().message;
}

TEST_F(DeviceTest, ErrorScopesCatchTheirKindInnermostFirstAndOthersGoUncaught) {
    std::vector<std::string> uncaught;
    device().set_uncaptured_error_handler([&](const GpuError& e) { uncaught.push_back(e.description); });
    device().push_error_scope(ErrorFilter::Validation);
    device().push_error_scope(ErrorFilter::OutOfMemory);
    (void)device().create_sampler({.label = "first", .max_anisotropy = 0});
    (void)device().create_sampler({.label = "second", .max_anisotropy = 0});
    EXPECT_FALSE(device().pop_error_scope());      // out of memory: nothing
    const auto validation = device().pop_error_scope();
    ASSERT_TRUE(validation);
    EXPECT_NE(validation->description.find("\"first\""), std::string::npos);  // the first one wins
    EXPECT_TRUE(uncaught.empty());

    (void)device().create_sampler({.label = "outside", .max_anisotropy = 0});
    ASSERT_EQ(uncaught.size(), 1u);
    EXPECT_NE(uncaught[0].find("\"outside\""), std::string::npos);
    const auto unbalanced = device().pop_error_scope();
    ASSERT_TRUE(unbalanced);
    EXPECT_NE(unbalanced->description.find("no error scope"), std::string::npos);
    device().set_uncaptured_error_handler(nullptr);
}

TEST_F(DeviceTest, RecordingMistakesFailTheEncoderAtFinish) {
    PatternKernels kernels(device(), 64);
    auto encoder = value(device().create_command_encoder({.label = "broken-encoder"}));
    {
        ComputePass pass = encoder.begin_compute_pass();
        pass.set_bind_group(0, kernels.group);
        pass.dispatch_workgroups(1);  // no pipeline set
    }
    device().push_error_scope(ErrorFilter::Validation);
    auto commands = encoder.finish();
    const auto caught = device().pop_error_scope();
    ASSERT_FALSE(commands);
    EXPECT_NE(commands.error().message.find("command encoder \"broken-encoder\": no pipeline is set"), std::string::npos)
        << commands.error().message;
    EXPECT_TRUE(caught);

    auto copy = value(device().create_command_encoder());
    copy.copy_buffer_to_buffer(kernels.values, 0, kernels.readback, 8, 64 * 4);  // 8 bytes too far
    device().push_error_scope(ErrorFilter::Validation);
    EXPECT_FALSE(copy.finish());
    EXPECT_TRUE(device().pop_error_scope());
}

TEST_F(DeviceTest, BindGroupsAreCheckedAgainstTheirLayout) {
    PatternKernels kernels(device(), 64);
    const BindGroupEntry swapped[] = {{.binding = 0, .buffer = &kernels.values}, {.binding = 1, .buffer = &kernels.params}};
    device().push_error_scope(ErrorFilter::Validation);
    auto group = device().create_bind_group({.label = "swapped", .layout = &kernels.layout, .entries = swapped});
    device().pop_error_scope();
    ASSERT_FALSE(group);
    EXPECT_NE(group.error().message.find("binding 0: buffer \"pattern-values\" lacks uniform usage"), std::string::npos)
        << group.error().message;
}

TEST_F(DeviceTest, TimestampsAroundAPassAreOrdered) {
    if (!device().features().timestamp_queries) GTEST_SKIP() << "no timestamps";
    auto queries = value(device().create_query_set({.label = "pass-times", .count = 2}));
    auto resolved = value(device().create_buffer({.label = "pass-times-resolved", .size = 16,
                                                  .usage = BufferUsage::QueryResolve | BufferUsage::CopySrc}));
    auto readback = value(device().create_buffer({.label = "pass-times-readback", .size = 16,
                                                  .usage = BufferUsage::MapRead | BufferUsage::CopyDst}));
    PatternKernels kernels(device(), 4096);
    const ComputePipeline fill = kernels.pipeline(device(), "fill_pattern");
    auto encoder = value(device().create_command_encoder());
    {
        ComputePass pass = encoder.begin_compute_pass(
            {.label = "timed", .timestamp_writes = PassTimestampWrites{&queries, 0u, 1u}});
        pass.set_pipeline(fill);
        pass.set_bind_group(0, kernels.group);
        pass.dispatch_workgroups(64);
    }
    encoder.resolve_query_set(queries, 0, 2, resolved, 0);
    encoder.copy_buffer_to_buffer(resolved, 0, readback, 0, 16);
    run(encoder);
    const auto ticks = read<std::uint64_t>(readback);
    EXPECT_GT(ticks[0], 0u);
    EXPECT_GE(ticks[1], ticks[0]);
    EXPECT_GT(device().queue().timestamp_period_ns(), 0.0f);
}

}  // namespace
}  // namespace nuvra::gpu::test

// Builds under error scopes and in parallel: errors of any worker reach the build, out of memory
// is an ordinary error, validation has its own text, and workers that cannot start cost only time.
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "gpu/error_scope.h"
#include "gpu/internal/vk.h"
#include "gpu/parallel_build.h"
#include "gpu_fixture.h"
#include "tests/gpu/shaders/pattern.h"

namespace nuvra::gpu::test {
namespace {

using BuildTest = GpuTest;

GpuError out_of_memory(std::string source) { return {GpuErrorKind::OutOfMemory, "", {std::move(source)}}; }

// Raises an error on the calling thread as a failing driver call would.
void raise(Device& device, GpuError error) { detail::Access::impl(device).raise(std::move(error)); }

int log_lines_with(std::string_view text) {
    int count = 0;
    for (const auto& line : log::read_log_ring()) count += line.find(text) != std::string::npos;
    return count;
}

BindGroupLayout pattern_layout(Device& device) {
    const BindGroupLayoutEntry entries[] = {{.binding = 0, .type = BindingType::UniformBuffer},
                                            {.binding = 1, .type = BindingType::StorageBuffer}};
    return value(device.create_bind_group_layout({.label = "pattern-bgl", .entries = entries}));
}

TEST(GpuErrorText, OutOfMemoryListsAtMostEightSources) {
    GpuError error{GpuErrorKind::OutOfMemory, "", {}};
    for (int i = 0; i < 10; ++i) error.sources.push_back("s" + std::to_string(i));
    EXPECT_EQ(describe_gpu_error(error), "Out of Memory: s0: s1: s2: s3: s4: s5: s6: s7: ...");
    error.sources.resize(2);
    EXPECT_EQ(describe_gpu_error(error), "Out of Memory: s0: s1");
    EXPECT_EQ(describe_gpu_error({GpuErrorKind::Validation, "bad layout", {}}), "bad layout");
}

TEST_F(BuildTest, OutOfMemoryOnAnyWorkerFailsTheBuildOnce) {
    auto result = build_in_error_scope(device(), "video pipeline", [&] {
        std::vector<BuildJob> jobs;
        for (int i = 0; i < 2; ++i)
            jobs.push_back([&, i](const std::shared_ptr<ErrorCapture>& capture) {
                run_in_error_scope(device(), capture, [&] { raise(device(), out_of_memory("worker " + std::to_string(i))); });
            });
        build_in_parallel(jobs);
        return 42;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, BuildError::Kind::OutOfMemory);
    const std::string text = result.error().text();
    EXPECT_TRUE(text == "GPU out of memory while building video pipeline: Out of Memory: worker 0" ||
                text == "GPU out of memory while building video pipeline: Out of Memory: worker 1")
        << text;
}

TEST_F(BuildTest, OutOfMemoryWinsOverValidationAndCleanBuildsReturnTheirResult) {
    auto both = build_in_error_scope(device(), "export canvas", [&] {
        raise(device(), {GpuErrorKind::Validation, "bad binding", {}});
        raise(device(), out_of_memory("texture \"export\""));
    });
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().kind, BuildError::Kind::OutOfMemory);

    auto clean = build_in_error_scope(device(), "sphere view", [] { return std::string("built"); });
    ASSERT_TRUE(clean);
    EXPECT_EQ(*clean, "built");
}

TEST_F(BuildTest, ABuildInsideABuildKeepsItsErrorsToItself) {
    auto outer = build_in_error_scope(device(), "outer", [&] {
        const auto outer_capture = current_error_capture();
        auto inner = build_in_error_scope(device(), "inner", [&] { raise(device(), out_of_memory("inner texture")); });
        EXPECT_FALSE(inner);
        EXPECT_EQ(current_error_capture(), outer_capture);  // restored
        return 1;
    });
    EXPECT_TRUE(outer);
    EXPECT_EQ(current_error_capture(), nullptr);
}

TEST_F(BuildTest, WorkersRunNamedWithTheBuildsCapture) {
    std::mutex mutex;
    std::set<std::string> names;
    std::set<ErrorCapture*> captures;
    std::shared_ptr<ErrorCapture> build_capture;
    auto result = build_in_error_scope(device(), "kit", [&] {
        build_capture = current_error_capture();
        std::vector<BuildJob> jobs(3, [&](const std::shared_ptr<ErrorCapture>& capture) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard lock(mutex);
            names.insert(name);
            captures.insert(capture.get());
        });
        build_in_parallel(jobs);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(names, std::set<std::string>{"pipeline-build"});
    EXPECT_EQ(captures, std::set<ErrorCapture*>{build_capture.get()});
    std::vector<BuildJob> none;
    build_in_parallel(none);  // returns at once
}

TEST_F(BuildTest, PipelinesBuiltInParallelAllExistAndRepeatsAreBuiltOnce) {
    const BindGroupLayout layout = pattern_layout(device());
    const std::string_view entries[] = {"square", "fill_pattern", "add_one", "fill_pattern"};
    auto built = build_in_error_scope(device(), "edge-width", [&] {
        return build_pipelines_parallel(device(), "edge-width", layout, test_shaders::pattern(), entries);
    });
    ASSERT_TRUE(built) << built.error().text();
    ASSERT_EQ(built->size(), 3u);
    for (std::string_view name : {"add_one", "fill_pattern", "square"}) {
        ASSERT_TRUE(built->contains(name)) << name;
        EXPECT_EQ(built->find(name)->second->entry_point(), name);
        EXPECT_EQ(built->find(name)->second->label(), "edge-width:" + std::string(name));
    }
}

TEST_F(BuildTest, AFailingPipelineIsReportedWithTheBuildsText) {
    const BindGroupLayout layout = pattern_layout(device());
    const std::string_view entries[] = {"add_one", "no_such_entry"};
    auto built = build_in_error_scope(device(), "edge-inset", [&] {
        return build_pipelines_parallel(device(), "edge-inset", layout, test_shaders::pattern(), entries);
    });
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind, BuildError::Kind::Validation);
    EXPECT_EQ(built.error().text(),
              "Vulkan validation error while building edge-inset: compute pipeline \"edge-inset:no_such_entry\": "
              "entry point \"no_such_entry\" is not a compute entry of shader module \"edge-inset\"");
}

TEST_F(BuildTest, WithoutThreadsEveryPipelineIsBuiltInPlace) {
    const BindGroupLayout layout = pattern_layout(device());
    const std::string_view entries[] = {"add_one", "fill_pattern", "square"};
    const auto caller = std::this_thread::get_id();
    std::atomic<int> starts{0};
    const ThreadStarter refuse = [&](std::string_view, std::move_only_function<void()>) -> Result<NamedThread> {
        ++starts;
        return fail(ErrorKind::Io, "Resource temporarily unavailable");
    };
    const char* warning = "pipeline build thread pipeline-build not started, building in place: Resource temporarily unavailable";
    const int before = log_lines_with(warning);
    auto built = build_pipelines_parallel(device(), "in-place", layout, test_shaders::pattern(), entries, refuse);
    EXPECT_EQ(built.size(), 3u);
    EXPECT_EQ(starts.load(), 3);
    EXPECT_EQ(log_lines_with(warning) - before, 3);

    std::thread::id ran_on;
    std::vector<BuildJob> jobs{[&](const std::shared_ptr<ErrorCapture>&) { ran_on = std::this_thread::get_id(); }};
    build_in_parallel(jobs, "pipeline-build", refuse);
    EXPECT_EQ(ran_on, caller);
}

TEST_F(BuildTest, ASpawnedBuildHandsBackItsResultOrItsFailure) {
    auto named = spawn_build_thread("sphere-build", [] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    });
    EXPECT_EQ(named.join(), "sphere-build");
    const ThreadStarter refuse = [](std::string_view, std::move_only_function<void()>) -> Result<NamedThread> {
        return fail(ErrorKind::Io, "no threads");
    };
    auto in_place = spawn_build_thread("sphere-build", [] { return std::this_thread::get_id(); }, refuse);
    EXPECT_EQ(in_place.join(), std::this_thread::get_id());
    auto failing = spawn_build_thread("sphere-build", []() -> int { throw std::runtime_error("relief failed"); });
    EXPECT_THROW(failing.join(), std::runtime_error);
}

TEST_F(BuildTest, JobsTakeTheirInputAndLeaveTheirResult) {
    JobSlot<int> input(20);
    std::optional<int> output;
    std::vector<BuildJob> jobs{pipeline_build_job(device(), input, output, [](Device&, int v) { return v + 1; })};
    build_in_parallel(jobs);
    EXPECT_EQ(output, 21);
    EXPECT_DEATH(input.take(), "pipeline build taken twice");
}

}  // namespace
}  // namespace nuvra::gpu::test

// src/gpu/parallel_build.h: builds the independent pieces of a GPU stage (shader compiles,
// pipelines) at the same time, one short-lived "pipeline-build" worker per piece, at below-normal
// priority so a background build leaves the render thread's frames on time. Every piece runs
// under the error capture of the build that started it (error_scope.h). The calling thread
// blocks until every worker has ended; nothing is pooled.
#pragma once

#include <expected>
#include <future>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/thread.h"
#include "gpu/device.h"
#include "gpu/error_scope.h"
#include "gpu/stored_shader.h"

namespace nuvra::gpu {

// Lowers the calling thread's priority one step below normal; when the system refuses, logs at
// debug level "pipeline build thread keeps normal priority: {error}" and goes on.
void set_build_thread_priority();

// Starts a thread named `name` running `body`, or gives the system's reason why it could not.
using ThreadStarter = std::function<Result<NamedThread>(std::string_view name, std::move_only_function<void()> body)>;
// The usual starter: NamedThread::start.
Result<NamedThread> start_named_thread(std::string_view name, std::move_only_function<void()> body);

// A build running on its own named thread (or already finished in place); join() gives its
// result and rethrows what escaped the build.
template <class R>
class BuildThread {
public:
    BuildThread(NamedThread thread, std::future<R> result) : thread_(std::move(thread)), result_(std::move(result)) {}
    R join() {
        thread_.join();
        return result_.get();
    }

private:
    NamedThread thread_;
    std::future<R> result_;
};

void log_build_thread_not_started(std::string_view name, std::string_view error);

// Starts `build` on a thread named `name`. When no thread can be started, logs the warning of
// build_in_parallel and runs the build at once on the calling thread.
template <class Build>
auto spawn_build_thread(std::string_view name, Build build, const ThreadStarter& start = start_named_thread)
    -> BuildThread<std::invoke_result_t<Build&>> {
    using R = std::invoke_result_t<Build&>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(build));
    std::future<R> result = task->get_future();
    auto thread = start(name, [task] { (*task)(); });
    if (thread) return BuildThread<R>(std::move(*thread), std::move(result));
    log_build_thread_not_started(name, thread.error().text());
    (*task)();
    return BuildThread<R>(NamedThread(), std::move(result));
}

// One piece of a fixed-list build; it receives the build's capture (possibly empty).
using BuildJob = std::function<void(const std::shared_ptr<ErrorCapture>& capture)>;

// Runs every job on its own worker thread named `thread_name` ("pipeline-build", or the
// visualizer's kit and world names), each given the calling thread's
// current capture, and returns when all have ended. A worker that cannot be started costs
// parallelism only: the warning "pipeline build thread {name} not started, building in place:
// {error}" is logged and the job runs at once on the calling thread. An exception escaping a
// job is rethrown here once every worker has ended.
void build_in_parallel(std::span<BuildJob> jobs, std::string_view thread_name = "pipeline-build",
                       const ThreadStarter& start = start_named_thread);

// A job of the usual shape: lowers its thread's priority, takes its input out of `input` (a
// second take is the program fault `fault`), runs `piece(device, input)` under the capture and
// leaves the result in `output`, which the caller owns and reads after build_in_parallel returned.
template <class In, class Out, class Piece>
BuildJob pipeline_build_job(Device& device, JobSlot<In>& input, std::optional<Out>& output, Piece piece,
                            std::string_view fault = "pipeline build taken twice") {
    return [&device, &input, &output, piece = std::move(piece), fault](const std::shared_ptr<ErrorCapture>& capture) {
        set_build_thread_priority();
        In value = input.take(fault);
        output.emplace(run_in_error_scope(device, capture, [&] { return piece(device, std::move(value)); }));
    };
}

using PipelineMap = std::map<std::string, std::shared_ptr<ComputePipeline>, std::less<>>;

// The keyed form: one shader module of `shader` and one pipeline layout over `layout`, both
// labelled `label`, then one compute pipeline "{label}:{entry}" per distinct entry name (sorted
// by bytes, repeats built once), each on its own worker. Entries whose pipeline failed are
// missing from the map; their errors went to the build's error scopes.
PipelineMap build_pipelines_parallel(Device& device, std::string_view label, const BindGroupLayout& layout,
                                     const StoredShader& shader, std::span<const std::string_view> entries,
                                     const ThreadStarter& start = start_named_thread);

}  // namespace nuvra::gpu

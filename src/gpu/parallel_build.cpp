#include "gpu/parallel_build.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>

#include "logging/logging.h"

namespace nuvra::gpu {
namespace {

constexpr const char* kLogTarget = "nuvra::gpu::parallel_build";

// The workers of one build; joins them all and rethrows the first failure afterwards.
class Workers {
public:
    explicit Workers(std::size_t count) : failures_(count) { threads_.reserve(count); }
    ~Workers() { join(); }

    // Runs job `index` on a new thread, or on the calling thread when none can be started.
    void run(std::size_t index, std::string_view name, const ThreadStarter& start, std::function<void()> job) {
        auto guarded = [this, index, job = std::move(job)] {
            try {
                job();
            } catch (...) {
                failures_[index] = std::current_exception();
            }
        };
        auto thread = start(name, guarded);
        if (thread) {
            threads_.push_back(std::move(*thread));
            return;
        }
        log_build_thread_not_started(name, thread.error().text());
        guarded();
    }

    void join() {
        for (auto& t : threads_) t.join();
    }

    void rethrow_failure() {
        join();
        for (const auto& f : failures_)
            if (f) std::rethrow_exception(f);
    }

private:
    std::vector<NamedThread> threads_;
    std::vector<std::exception_ptr> failures_;
};

std::vector<std::string> distinct_sorted(std::span<const std::string_view> names) {
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());  // by bytes: a prefix sorts first
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

}  // namespace

void log_build_thread_not_started(std::string_view name, std::string_view error) {
    NUVRA_LOG_WARN(kLogTarget, "pipeline build thread {} not started, building in place: {}", name, error);
}

void set_build_thread_priority() {
    const pid_t thread = static_cast<pid_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (nice == -1 && errno != 0) {
        NUVRA_LOG_DEBUG(kLogTarget, "pipeline build thread keeps normal priority: {}", std::strerror(errno));
        return;
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(nice + 1, 19)) != 0)
        NUVRA_LOG_DEBUG(kLogTarget, "pipeline build thread keeps normal priority: {}", std::strerror(errno));
}

Result<NamedThread> start_named_thread(std::string_view name, std::move_only_function<void()> body) {
    return NamedThread::start(std::string(name), std::move(body));
}

void build_in_parallel(std::span<BuildJob> jobs, std::string_view thread_name, const ThreadStarter& start) {
    const std::shared_ptr<ErrorCapture> capture = current_error_capture();
    Workers workers(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) workers.run(i, thread_name, start, [&job = jobs[i], capture] { job(capture); });
    workers.rethrow_failure();
}

PipelineMap build_pipelines_parallel(Device& device, std::string_view label, const BindGroupLayout& layout,
                                     const StoredShader& shader, std::span<const std::string_view> entries,
                                     const ThreadStarter& start) {
    PipelineMap pipelines;
    const std::vector<std::string> names = distinct_sorted(entries);
    if (names.empty()) return pipelines;
    auto module = device.create_shader_module({.label = label, .entries = shader.entries});
    const BindGroupLayout* layouts[] = {&layout};
    auto pipeline_layout = device.create_pipeline_layout({.label = label, .bind_group_layouts = layouts});
    if (!module || !pipeline_layout) return pipelines;  // raised into the build's scopes

    std::vector<std::unique_ptr<JobSlot<std::string>>> slots;
    std::vector<std::optional<Result<ComputePipeline>>> built(names.size());
    std::vector<BuildJob> jobs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        slots.push_back(std::make_unique<JobSlot<std::string>>(names[i]));
        auto build_one = [&](Device& d, std::string entry) {
            return d.create_compute_pipeline({.label = fmt::format("{}:{}", label, entry), .layout = &*pipeline_layout,
                                              .module = &*module, .entry_point = entry});
        };
        jobs.push_back(pipeline_build_job(device, *slots[i], built[i], build_one, "item taken twice"));
    }
    build_in_parallel(jobs, "pipeline-build", start);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (built[i] && *built[i]) pipelines[names[i]] = std::make_shared<ComputePipeline>(std::move(**built[i]));
    return pipelines;
}

}  // namespace nuvra::gpu

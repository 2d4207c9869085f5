#include "app/render_loop/perf_test/decode_workers.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <variant>

#include "core/thread.h"
#include "video/decoder_backend.h"

namespace nuvra::app::render_loop::perf_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kRunLimit = std::chrono::seconds(8);

std::optional<double> read_number(const fs::path& file) {
    std::ifstream in(file);
    double value = 0;
    if (!(in >> value) || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

// Restores the thread's decoder-worker override when the open is over.
class WorkerOverride {
public:
    explicit WorkerOverride(std::uint64_t workers) : previous_(video::decoder_worker_override()) {
        video::set_decoder_worker_override(static_cast<int>(std::clamp<std::uint64_t>(workers, 1, 128)));
    }
    ~WorkerOverride() { video::set_decoder_worker_override(previous_); }
    WorkerOverride(const WorkerOverride&) = delete;
    WorkerOverride& operator=(const WorkerOverride&) = delete;

private:
    std::optional<int> previous_;
};

}  // namespace

std::optional<ProcessorCounters> ProcessorCounters::open(const fs::path& cpu_root) {
    ProcessorCounters counters;
    double nominal_sum = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cpu_root, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || !name.starts_with("cpu") ||
            !std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const fs::path freq = entry.path() / "cpufreq";
        // The base frequency where the driver tells it, else the highest the processor reaches.
        const auto nominal = read_number(freq / "base_frequency").or_else([&] { return read_number(freq / "cpuinfo_max_freq"); });
        if (!read_number(freq / "scaling_cur_freq") || !nominal) continue;
        counters.current_files_.push_back(freq / "scaling_cur_freq");
        nominal_sum += *nominal;
    }
    if (!counters.current_files_.empty()) counters.nominal_khz_ = nominal_sum / static_cast<double>(counters.current_files_.size());
    if (counters.current_files_.empty() || counters.nominal_khz_ <= 0) return std::nullopt;
    return counters;
}

bool ProcessorCounters::collect() {
    double sum = 0;
    for (const fs::path& file : current_files_) {
        const auto khz = read_number(file);
        if (!khz) return false;
        sum += *khz;
    }
    previous_khz_ = last_khz_;
    last_khz_ = sum / static_cast<double>(current_files_.size());
    return true;
}

std::optional<std::pair<double, double>> ProcessorCounters::performance_and_frequency() const {
    if (!previous_khz_ || !last_khz_) return std::nullopt;
    const double mean = (*previous_khz_ + *last_khz_) / 2;
    return std::pair(100.0 * mean / nominal_khz_, nominal_khz_ / 1000.0);
}

std::optional<ProcessorClock> clock_from_counters(double performance, double frequency_mhz) {
    if (!std::isfinite(performance) || !std::isfinite(frequency_mhz) || frequency_mhz <= 0) return std::nullopt;
    return ProcessorClock{static_cast<float>(performance * frequency_mhz / 100.0), static_cast<float>(frequency_mhz)};
}

float decode_rate(MediaTime first, MediaTime largest, Clock::duration wall) {
    const double seconds = std::chrono::duration<double>(wall).count();
    if (seconds <= 0) return 0;
    const double video = static_cast<double>((largest - first).count()) / kMediaTicksPerSecond;
    return static_cast<float>(video / seconds);
}

std::expected<std::vector<DecodeWorkerRun>, std::string> measure_decode_workers(const DecodeWorkerInput& input) {
    std::optional<ProcessorCounters> counters = ProcessorCounters::open();
    std::vector<DecodeWorkerRun> runs;
    for (const std::uint64_t workers : input.worker_counts) {
        if (input.stop->load()) break;
        Result<std::unique_ptr<video::DecoderBackend>> opened = [&] {
            WorkerOverride override(workers);
            return input.open_decoder();
        }();
        if (!opened) return std::unexpected("not run: a second decoder did not open (" + opened.error().text() + ")");
        video::DecoderBackend& decoder = **opened;
        if (decoder.kind() != video::DecoderBackendKind::Mvc) {
            video::close_decoder_backend(decoder);
            return std::unexpected(std::string("not run: only a 3D Blu-ray or other MVC video has workers to vary"));
        }
        const bool sampled = counters && counters->collect();
        if (auto sought = video::decoder_seek(decoder, input.start); !sought) {
            video::close_decoder_backend(decoder);
            return std::unexpected("not run: the second decoder did not seek (" + sought.error().text() + ")");
        }
        std::optional<Clock::time_point> first_instant;
        Clock::time_point last_instant{};
        MediaTime first_timestamp{}, largest{};
        while (true) {
            auto next = video::decoder_next_frame(decoder);
            if (!next) {
                video::close_decoder_backend(decoder);
                return std::unexpected("not run: the second decoder failed (" + next.error().text() + ")");
            }
            if (std::holds_alternative<video::EndOfStream>(*next)) break;
            if (const auto* frame = std::get_if<ffmpeg_util::DecodedFrame>(&*next)) {
                last_instant = Clock::now();
                if (!first_instant) {
                    first_instant = last_instant;
                    first_timestamp = largest = frame->timestamp;
                }
                largest = std::max(largest, frame->timestamp);
                if (last_instant - *first_instant >= kRunLimit) break;
            }
            if (input.stop->load()) break;
        }
        if (!first_instant) {
            video::close_decoder_backend(decoder);
            return std::unexpected(std::string("not run: the second decoder gave no frame"));
        }
        const float rate = decode_rate(first_timestamp, largest, last_instant - *first_instant);
        video::close_decoder_backend(decoder);
        std::optional<ProcessorClock> clock;
        if (sampled && counters->collect())
            if (const auto pf = counters->performance_and_frequency()) clock = clock_from_counters(pf->first, pf->second);
        runs.push_back({.workers = workers, .clock = clock, .rate = rate});
        input.progress->store(runs.size());
    }
    return runs;
}

std::expected<std::vector<DecodeWorkerRun>, std::string> join_perf_test_decoder(DecodeWorkerInput input) {
    std::expected<std::vector<DecodeWorkerRun>, std::string> outcome = std::unexpected(std::string());
    auto thread = NamedThread::start("perf-test-decode", [&outcome, &input] { outcome = measure_decode_workers(input); },
                                     ThreadOptions{.stack_bytes = kDefaultStackBytes});
    if (!thread) return std::unexpected("not run: the decoding thread did not start (" + thread.error().text() + ")");
    thread->join();
    return outcome;
}

}  // namespace nuvra::app::render_loop::perf_test

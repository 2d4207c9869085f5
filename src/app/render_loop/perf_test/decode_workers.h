// The performance test's decoder-worker measurement: a second decoder of the open 3D Blu-ray or
// MVC video decodes from the start position once for each worker count to try (at most 8 s of
// wall time each), and each run reports how many seconds of video it decoded per second, with the
// processors' effective clock over the run when the system tells it. The video on screen is left
// alone. Runs on the thread "perf-test-decode".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/media_time.h"
#include "core/result.h"

namespace nuvra::video {
class DecoderBackend;
}

namespace nuvra::app::render_loop::perf_test {

struct ProcessorClock {
    float effective_mhz = 0;
    float nominal_mhz = 0;
    bool operator==(const ProcessorClock&) const = default;
};

struct DecodeWorkerRun {
    std::uint64_t workers = 0;  // as requested
    std::optional<ProcessorClock> clock;
    float rate = 0;  // seconds of video decoded per second of wall time
};

using DecoderOpener = std::function<Result<std::unique_ptr<video::DecoderBackend>>()>;

struct DecodeWorkerInput {
    std::vector<std::uint64_t> worker_counts;
    DecoderOpener open_decoder;  // a second decoder of the open source
    MediaTime start{};
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> progress = std::make_shared<std::atomic<std::uint64_t>>(0);  // runs finished
};

// The processors' clock from the system's frequency files (cpufreq): the mean current frequency
// of all processors, sampled at the start and the end of a run, against their mean nominal
// frequency (each one's base frequency, else its highest).
class ProcessorCounters {
public:
    // None when the system offers no frequencies (a machine or virtual machine without cpufreq).
    static std::optional<ProcessorCounters> open(const std::filesystem::path& cpu_root = "/sys/devices/system/cpu");
    // Takes a sample; false when the files could not be read.
    bool collect();
    // The "processor performance" in percent of the nominal frequency over the last two samples,
    // and the nominal frequency in MHz; none before two samples.
    std::optional<std::pair<double, double>> performance_and_frequency() const;

private:
    std::vector<std::filesystem::path> current_files_;
    double nominal_khz_ = 0;
    std::optional<double> previous_khz_, last_khz_;
};

// The run's clock from the counters' performance p (percent) and frequency f (MHz): (p × f / 100,
// f) when p is finite and f finite and above 0.
std::optional<ProcessorClock> clock_from_counters(double performance, double frequency_mhz);

// Seconds of video between the first and the largest frame timestamp per second of wall time; 0
// for no time.
float decode_rate(MediaTime first, MediaTime largest, std::chrono::steady_clock::duration wall);

// The measurement's body; a text beginning "not run: " when it could not measure.
std::expected<std::vector<DecodeWorkerRun>, std::string> measure_decode_workers(const DecodeWorkerInput& input);

// Starts the measurement on the thread "perf-test-decode" and joins it.
std::expected<std::vector<DecodeWorkerRun>, std::string> join_perf_test_decoder(DecodeWorkerInput input);

}  // namespace nuvra::app::render_loop::perf_test

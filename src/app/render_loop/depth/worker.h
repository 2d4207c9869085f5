// The depth worker: the render loop's background thread that turns prepared pictures into depth
// maps. The loop hands each picture that needs depth to the worker through a one-place frame slot
// (the newest frame wins) and takes finished maps from a one-place result slot; still pictures'
// whole-picture and detail passes report through a third slot. The worker owns everything slow:
// the model file, the estimator's build and cache (residency.h), the model run, the result's
// conversion to an 8-bit map of the whole picture, and the stride that keeps playback smooth when
// the model is slower than the video. What the user sees of it is a few values in DepthShared.
// The model itself sits behind EstimatorBackend, so the worker runs with ONNX Runtime or a stand-in.
// Threads: the render thread stores frames and takes results; the worker runs depth_worker.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/thread.h"
#include "depth/catalogue/depth_models.h"
#include "depth/depth_range.h"
#include "depth/download/download.h"
#include "depth/error.h"
#include "depth/fine/fine_depth.h"
#include "depth/runtime/session.h"
#include "video/pipeline/refine/line_segments.h"

namespace nuvra::app::render_loop::depth {

using nuvra::depth::DepthError;
using nuvra::depth::DepthRange;
template <class T>
using DepthResultOf = nuvra::depth::DepthResult<T>;

// Part of the picture a model input covers, as fractions of the picture; (0, 0, 1, 1) is all.
struct Region {
    float x = 0, y = 0, w = 1, h = 1;
    bool is_whole() const { return x == 0 && y == 0 && w == 1 && h == 1; }
};

// A still picture's pass: kind 2 the whole picture, 0 and 1 a detail tile (1: merged over the
// still's own whole-picture map, 0: over the last video-style map).
struct StillPass {
    std::uint8_t kind = 2;
    std::uint32_t still_id = 0;
    nuvra::depth::fine::TileRect tile;  // detail passes: the tile in picture pixels
    std::uint32_t picture_width = 0, picture_height = 0;
    std::uint32_t cell = 1;             // picture pixels per fine grid cell
    bool last_tile = false;             // the fine map is finished with this tile
    bool wants_intermediate = false;    // hand out the 8-bit image after every tile
};

// One picture handed to the worker, its model input already read back from the GPU.
struct DepthFrame {
    std::uint64_t generation = 0;         // the depth generation when the loop submitted it
    std::int64_t presentation_time = 0;   // 100-ns units; passed through to the result
    std::uint32_t size = 0;               // S
    Region region;
    std::optional<StillPass> still;
    std::vector<float> values;            // 3 x S x S planar R, G, B, normalised for the model
};

// One finished depth map.
struct DepthResult {
    std::shared_ptr<const std::vector<std::uint8_t>> depth_map;  // S x S, the whole picture
    std::optional<DepthRange> range;
    std::uint32_t size = 0;
    std::uint64_t generation = 0;
    std::int64_t presentation_time = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> guide;      // RGBA S x S, or none
    std::shared_ptr<const std::vector<video::pipeline::refine::LineSegment>> segments;  // of the guide, or none
    std::chrono::steady_clock::time_point stored_at{};
    Region region;
};

// What a still's pass produced.
struct StillDepthOutcome {
    enum class Kind : std::uint8_t { WholePicture, FineImage, FineHalfImage, Failed };
    Kind kind = Kind::Failed;
    std::uint32_t still_id = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> whole_map;  // WholePicture: S x S
    std::uint32_t size = 0;
    std::optional<nuvra::depth::fine::FineDepthImage> fine;      // FineImage
    std::optional<nuvra::depth::fine::HalfImage> half;           // FineHalfImage
    bool is_final = false;                                       // FineImage: the last tile merged
};

// The reason the model-unavailable notice shows.
enum class ModelStatus : std::uint8_t { Offline = 0, DownloadFailed = 1, Corrupted = 2, VideoMemory = 3, AttemptFailed = 4 };
ModelStatus model_status_for(const DepthError& error);

// The pacing figures and stride of the depth stage (see pacing.h).
struct DepthTiming {
    std::atomic<float> last_inference_ms{0}, last_inference_cpu_ms{0}, last_normalize_ms{0};
    std::atomic<std::uint64_t> inference_us_total{0}, frames_total{0};
    std::atomic<float> frame_ms_avg{0};
    std::atomic<bool> extra_timing{false};
    std::atomic<float> extra_a_ms{0}, extra_b_ms{0}, extra_c_ms{0};
    std::atomic<float> display_interval_ms{1000.0f / 60.0f};  // written by the render loop
    std::atomic<float> frame_interval_ms{0};                  // the loop's measured frame interval
    std::atomic<std::uint32_t> depth_rate_cap{0};             // inferences per second; 0 none
    std::atomic<float> acquire_ms_mean{0}, acquire_ms_var{0};
    std::atomic<std::uint32_t> acquire_samples{0};
    std::atomic<bool> match_file{false}, match_webcam{false}, match_screen{false};
    std::atomic<std::uint32_t> stride_floor{1};
    std::atomic<std::uint32_t> stride{2};                     // displayed frames per inference, 1..4
    std::atomic<std::uint32_t> min_frame_ms{0};               // shortest depth frame; 0 no pacing
    // A new session: stride 2, floor 1, the averages cleared.
    void reset_for_session();
};

// The wanted model as the settings and the source ask for it.
struct DepthModelWish {
    std::atomic<std::uint8_t> video_model{0};     // catalogue row
    std::atomic<std::uint8_t> stills_model{255};  // 255: as video
    std::atomic<std::uint32_t> video_size{518};   // requested input edge; 0 the largest
    std::atomic<std::uint32_t> stills_size{0};
    std::atomic<bool> fp32_only{false};
};

struct ResidencySummary {
    bool figures_known = false;
    std::uint64_t current_use = 0, budget = 0;
    std::string adapter_name;
    std::vector<std::pair<std::string, std::uint32_t>> resident;  // (model id, S), in cache order
};

// The state the worker shares with the render loop and the UI.
struct DepthShared {
    DepthModelWish wish;
    std::atomic<bool> still_source{false};
    std::atomic<std::uint32_t> simulated_inference_ms{0};
    std::atomic<std::uint64_t> generation{0};        // raised at every break of the picture stream
    std::atomic<std::uint64_t> reset_counter{0};     // raised when the loop resets its depth state
    std::atomic<std::uint32_t> active_estimator{0};  // S | row << 16; 0 none
    std::atomic<bool> estimator_preparing{false};
    std::atomic<bool> first_result_delivered{false};
    DepthTiming timing;
    // The model-unavailable notice: valid flag, catalogue row, ModelStatus; and the MiB figures.
    std::atomic<bool> status_valid{false};
    std::atomic<std::uint8_t> status_row{0}, status_code{0};
    std::atomic<std::uint64_t> needed_mib{0}, free_mib{0};
    std::atomic<bool> retry_request{false}, pause_request{false}, restart_request{false};
    std::atomic<bool> download_dialog_shown{false};
    std::shared_ptr<nuvra::depth::ModelDownloadStatus> download = std::make_shared<nuvra::depth::ModelDownloadStatus>();
    std::atomic<std::uint32_t> failed_still_id{0};
    std::atomic<std::uint64_t> last_failed_generation{0};

    void publish_residency(ResidencySummary summary);
    ResidencySummary residency() const;
    void publish_model_status(std::string_view model_id, ModelStatus status);

    // An estimator that could not start, for the loop's "model-error" notice.
    struct StartFailure {
        std::string model;   // display name
        std::string detail;  // the error's text
    };
    void push_start_failure(StartFailure failure);
    std::vector<StartFailure> take_start_failures();

private:
    mutable std::mutex mutex_;  // leaf lock of the two records below
    ResidencySummary residency_;
    std::vector<StartFailure> start_failures_;
};

// The link between the loop and the worker, made by the loop before the worker starts.
struct DepthWorkerLink {
    std::atomic<bool> stop{false};
    std::atomic<bool> preload_request{false};
    std::mutex frame_mutex;  // leaf lock of the frame slot
    std::optional<DepthFrame> frame_slot;
    std::condition_variable frame_signal;
    std::mutex result_mutex;  // leaf lock of the result slot
    std::optional<DepthResult> result_slot;
    std::condition_variable result_signal;
    std::mutex still_mutex;   // leaf lock of the still slot
    std::optional<StillDepthOutcome> still_slot;

    // The loop's side. A frame still in the slot is dropped for the new one.
    void store_frame(DepthFrame frame);
    std::optional<DepthResult> take_result();
    std::optional<StillDepthOutcome> take_still_outcome();
    // A break of the picture stream: both slots emptied.
    void clear_slots();
};

// Memory figures of the inference device, when it reports them.
struct MemoryFigures {
    std::uint64_t budget = 0, current_usage = 0;
};

// One open depth model at one input size.
class Estimator {
public:
    virtual ~Estimator() = default;
    // Runs the model on 3 x S x S planar values and leaves S x S raw values in `output`.
    virtual DepthResultOf<nuvra::depth::RunTimings> run(std::span<const float> values, std::vector<float>& output) = 0;
    // Points a free-size model at another input edge (the session stays).
    virtual void resize(std::uint32_t size) = 0;
    // For the "estimator ready" line: the input's name and the element types ("f32", "f16").
    virtual std::string input_name() const = 0;
    virtual std::string input_type() const = 0;
    virtual std::string output_type() const = 0;
};

// Where estimators come from: ONNX Runtime in the program, a stand-in in tests.
class EstimatorBackend {
public:
    virtual ~EstimatorBackend() = default;
    // False when the runtime cannot be loaded (no download is started then).
    virtual bool runtime_available() = 0;
    // The proven model file, none when it must be downloaded.
    virtual DepthResultOf<std::optional<std::filesystem::path>> ensure_model_file(const nuvra::depth::catalogue::ModelFile& file) = 0;
    virtual DepthResultOf<std::filesystem::path> model_file_path(std::string_view id) = 0;
    // The device's adapter name and its key in the session attempt store.
    virtual DepthResultOf<std::pair<std::string, std::string>> create_device() = 0;
    virtual std::optional<MemoryFigures> query_memory() = 0;
    virtual DepthResultOf<std::unique_ptr<Estimator>> build(const nuvra::depth::catalogue::DepthModelEntry& row, std::uint32_t size,
                                                            const std::filesystem::path& model) = 0;
    // Starts a model download on its own thread.
    virtual Result<void> start_download(nuvra::depth::DownloadRequest request) = 0;
};

// The backend over ONNX Runtime, the model folder and the download of the depth runtime.
std::unique_ptr<EstimatorBackend> make_onnx_backend();

// The worker thread's body; returns once `link.stop` is set.
void depth_worker(DepthWorkerLink& link, DepthShared& shared, EstimatorBackend& backend);

// Starts the worker on an unnamed thread. The thread is joined when the returned handle goes,
// after the loop set stop.
Result<NamedThread> start_depth_worker(std::shared_ptr<DepthWorkerLink> link, std::shared_ptr<DepthShared> shared,
                                       std::shared_ptr<EstimatorBackend> backend);

}  // namespace nuvra::app::render_loop::depth

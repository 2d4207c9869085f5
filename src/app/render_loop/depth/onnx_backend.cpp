// The worker's estimators over ONNX Runtime: sessions of the depth runtime on its inference
// device, model files from the model folder, downloads on their own threads.
#include <algorithm>

#include "app/render_loop/depth/worker.h"
#include "depth/model_files.h"
#include "depth/runtime/onnx_runtime.h"

namespace nuvra::app::render_loop::depth {
namespace {

namespace cat = nuvra::depth::catalogue;

class OnnxEstimator final : public Estimator {
public:
    explicit OnnxEstimator(nuvra::depth::DepthEstimator estimator) : e_(std::move(estimator)) {}

    DepthResultOf<nuvra::depth::RunTimings> run(std::span<const float> values, std::vector<float>& output) override {
        auto timings = nuvra::depth::run_onnx_session(e_, values, true);
        if (timings) output.assign(e_.output.begin(), e_.output.end());
        return timings;
    }
    void resize(std::uint32_t size) override {
        const std::size_t plane = std::size_t{size} * size;
        e_.size = size;
        if (e_.is_input_f16) e_.input_scratch.assign(3 * plane, 0);
        e_.output.assign(plane, 0.0f);
        e_.depth_bytes.assign(plane, 0);
        e_.range_state = {};
    }
    std::string input_name() const override { return e_.input_name; }
    std::string input_type() const override { return e_.is_input_f16 ? "f16" : "f32"; }
    std::string output_type() const override { return e_.is_output_f16 ? "f16" : "f32"; }

private:
    nuvra::depth::DepthEstimator e_;
};

class OnnxBackend final : public EstimatorBackend {
public:
    bool runtime_available() override { return nuvra::depth::onnx_runtime_environment() != nullptr; }
    DepthResultOf<std::optional<std::filesystem::path>> ensure_model_file(const cat::ModelFile& file) override {
        return nuvra::depth::ensure_model_file(file);
    }
    DepthResultOf<std::filesystem::path> model_file_path(std::string_view id) override { return nuvra::depth::model_file_path(id); }
    DepthResultOf<std::pair<std::string, std::string>> create_device() override {
        auto device = nuvra::depth::create_inference_device();
        if (!device) return std::unexpected(device.error());
        device_ = *device;
        return std::pair(device_->adapter_name, device_->adapter_id);
    }
    // The CPU execution provider reports no device memory.
    std::optional<MemoryFigures> query_memory() override { return std::nullopt; }
    DepthResultOf<std::unique_ptr<Estimator>> build(const cat::DepthModelEntry& row, std::uint32_t size,
                                                    const std::filesystem::path& model) override {
        auto session = nuvra::depth::build_depth_session(device_, row.kind == cat::ModelKind::Standard, size, model);
        if (!session) return std::unexpected(session.error());
        auto estimator = nuvra::depth::make_depth_estimator(std::move(*session), size);
        if (!estimator) return std::unexpected(estimator.error());
        return std::make_unique<OnnxEstimator>(std::move(*estimator));
    }
    Result<void> start_download(nuvra::depth::DownloadRequest request) override {
        return nuvra::depth::start_model_download(std::move(request));
    }

private:
    std::shared_ptr<const nuvra::depth::InferenceDevice> device_;
};

}  // namespace

std::unique_ptr<EstimatorBackend> make_onnx_backend() { return std::make_unique<OnnxBackend>(); }

}  // namespace nuvra::app::render_loop::depth

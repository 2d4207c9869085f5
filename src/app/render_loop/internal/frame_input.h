// How a picture enters the frame. A CPU-side RGBA picture (a still, a cover) is uploaded into
// the input texture "pipeline-rgba-in", in its 8-bit rendition or its 16-bit float one, with its
// colour description kept in step (`upload_rgba_picture`). A picture that already is an RGBA
// texture on the device (the uploaded input, a screen capture) is drawn by the "rgba-passthrough"
// pipeline, whose bind groups are cached per source texture so that no GPU object is made for a
// frame of an unchanged source and size (`attach_rgba_frame`). Render thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/media_time.h"
#include "core/result.h"
#include "gpu/gpu.h"
#include "gpu/queue_gate/queue_gate.h"

namespace nuvra::app::render_loop::internal {

using InputClock = std::chrono::steady_clock;

// How the picture's high-range rendition is to be read.
struct ColourDescription {
    std::uint8_t kind = 0;
    float level = 0;                        // a brightness figure of the description
    std::array<std::uint8_t, 4> codes{};    // primaries, transfer, matrix, range
    bool operator==(const ColourDescription&) const = default;
};

// One RGBA picture: 8 bits a channel always; 16-bit float channels (binary16) as its high-range
// rendition when it has one. Rows top to bottom without padding.
struct RgbaPicture {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba8;
    std::shared_ptr<const std::vector<std::uint16_t>> rgba16;
    std::optional<ColourDescription> colour;
    std::int64_t stamp = 0;  // the picture's own stamp
    std::uint32_t width = 0, height = 0;
};

// A picture that lives on the device as an RGBA texture.
class GpuPicture {
public:
    virtual ~GpuPicture() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    virtual const gpu::Texture& texture() const = 0;
    virtual const gpu::TextureView& view() const = 0;
};

// The input texture of uploaded pictures and what the upload keeps beside it.
class RgbaInput final : public GpuPicture {
public:
    // Set by the owner: stamp arrivals with nothing, with the upload's instant, or (neither) with
    // the picture's own stamp; ignore colour descriptions; the display's headroom (above 1.0, the
    // 16-bit rendition is shown through the high-range path instead).
    bool suppress_stamp = false, stamp_with_instant = false, colour_override = false;
    float display_headroom = 1.0f;

    struct Suppressed {};
    using Arrival = std::variant<Suppressed, InputClock::time_point, std::int64_t>;
    Arrival arrival = Suppressed{};
    std::shared_ptr<const RgbaPicture> high_range;  // kept while the picture has both renditions
    std::optional<ColourDescription> colour;        // the description in use
    bool input_changed = false, rgba_present = false;
    std::uint64_t generation = 0;
    std::shared_ptr<const void> other_input;  // another input the pipeline holds, released on upload

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    const gpu::Texture& texture() const override { return texture_; }
    const gpu::TextureView& view() const override { return view_; }
    gpu::Format format() const { return format_; }
    const std::shared_ptr<const std::vector<std::uint8_t>>& last_uploaded() const { return last_uploaded_; }

    // Keeps "pipeline-rgba-in" at this size and format; true when it was made anew.
    Result<bool> ensure_texture(gpu::Device& device, std::uint32_t width, std::uint32_t height, gpu::Format format);

private:
    friend struct RgbaUpload;
    gpu::Texture texture_;
    gpu::TextureView view_;
    std::uint32_t width_ = 0, height_ = 0;
    gpu::Format format_ = gpu::Format::Undefined;
    std::shared_ptr<const std::vector<std::uint8_t>> last_uploaded_;
};

struct UploadOutcome {
    bool upload_queued = false;   // a texture write went into the queue
    bool colour_changed = false;  // the filter uniforms must be written again
};

// Uploads `picture` (at most one texture write): the 8-bit rendition when there is no 16-bit one
// or a colour description is in use, else the 16-bit one as Rgba16Float. The same 8-bit buffer is
// never copied twice in a row (compared by identity).
Result<UploadOutcome> upload_rgba_picture(RgbaInput& input, gpu::Device& device, const gpu::queue_gate::GatedQueue& queue,
                                          std::shared_ptr<const RgbaPicture> picture, InputClock::time_point now);

// The "rgba-passthrough" drawing of GPU pictures, with its bind groups cached per source.
class RgbaPassthrough {
public:
    // Set by the owner: record no timestamp, or the local arrival time, instead of the producer's.
    bool no_timestamp = false, local_clock = false;

    using Timestamp = std::variant<std::monostate, MediaTime, InputClock::time_point>;
    Timestamp timestamp;
    bool frame_received = false;
    std::uint64_t frame_count = 0;

    // Makes `source` the picture drawn: a new size rebuilds the pipeline and empties the cache; a
    // new texture of the same size reuses its cached bind group or makes one.
    Result<void> attach(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue, const std::shared_ptr<GpuPicture>& source,
                        std::optional<MediaTime> producer_timestamp, InputClock::time_point now);
    // Draws the current picture into `target_view` (format `format`), keeping what the target
    // holds outside the picture's rectangle. Nothing without a picture.
    Result<void> draw(gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::TextureView& target_view,
                      gpu::Format format);

    bool has_picture() const { return current_ != nullptr; }
    std::size_t cached_bind_groups() const { return cache_.size(); }
    std::uint64_t pipeline_builds() const { return pipeline_builds_; }

private:
    struct CacheEntry {
        std::weak_ptr<GpuPicture> source;
        const GpuPicture* identity = nullptr;
        gpu::BindGroup group;
    };
    Result<void> ensure_shared(gpu::Device& device, const gpu::queue_gate::GatedQueue& queue);
    Result<void> build_pipeline(gpu::Device& device, gpu::Format format);
    Result<gpu::BindGroup> bind(gpu::Device& device, const GpuPicture& source);

    std::shared_ptr<GpuPicture> current_;
    std::uint32_t last_width_ = 0, last_height_ = 0;
    std::vector<CacheEntry> cache_;
    gpu::BindGroupLayout layout_;
    gpu::PipelineLayout pipeline_layout_;
    gpu::ShaderModule module_;
    gpu::Sampler sampler_;
    gpu::Buffer framing_, filter_, output_;  // the three uniform blocks
    gpu::RenderPipeline pipeline_;
    gpu::Format pipeline_format_ = gpu::Format::Undefined;
    bool pipeline_stale_ = true;
    std::uint64_t pipeline_builds_ = 0;
};

}  // namespace nuvra::app::render_loop::internal

// The render loop's depth phase: the worker's start and stop, the kicks of flat pictures, the
// hand-over of their model input, the results into the pipeline, and a still's fine depth.
#include "app/render_loop/depth/depth_loop.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/controllers/depth_model_settings.h"
#include "app/render_loop/depth/residency.h"
#include "depth/catalogue/depth_models.h"
#include "i18n/i18n.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::depth {
namespace {

constexpr const char* kLog = "nuvra::app::render_loop::depth";
constexpr const char* kFineLog = "nuvra::app::render_loop::depth::fine";

namespace cat = nuvra::depth::catalogue;
namespace pipeline = video::pipeline;
using playback::PlayingMedia;

std::uint8_t row_of_id(std::string_view id, std::uint8_t fallback) {
    const auto row = cat::depth_model_by_id(id);
    return row ? static_cast<std::uint8_t>(*row) : fallback;
}

// The settings' model choices into the wish the worker follows.
void update_wish(depth::DepthShared& shared, const settings::DepthSettings& s) {
    depth::DepthModelWish& w = shared.wish;
    w.video_model = row_of_id(s.depth_model_id, static_cast<std::uint8_t>(cat::kDefaultDepthModelRow));
    w.stills_model = row_of_id(s.stills_depth_model_id, 255);
    w.video_size = s.inference_resolution;
    w.stills_size = s.stills_inference_resolution;
}

// The model and input edge the worker runs for the current wish.
view::DepthChoice wanted_model(const depth::DepthShared& shared) {
    view::DepthChoiceInputs in;
    in.depth_model = shared.wish.video_model.load();
    in.stills_depth_model = shared.wish.stills_model.load();
    in.inference_resolution = shared.wish.video_size.load();
    in.stills_inference_resolution = shared.wish.stills_size.load();
    in.fp32_models_only = shared.wish.fp32_only.load();
    in.source_is_still = shared.still_source.load();
    return view::active_depth_model(in, depth::depth_model_vram_estimate);
}

// The still's pixels, when the source is a still with an 8-bit copy.
const input::image::GpuUploadSet* still_pixels(const PlayingMedia& playing) {
    const auto* still = std::get_if<load_file::OpenedStill>(&playing.media.source);
    if (!still || !still->picture.upload || still->picture.upload->rgba8.empty()) return nullptr;
    return still->picture.upload.get();
}

// The model input of a square of the still (x, y, side in pixels; side 0: the whole picture),
// sampled bilinearly at S x S and normalised with the model's mean and deviation.
std::vector<float> still_input(const input::image::GpuUploadSet& pixels, const view::FineDepthTile& tile, std::uint32_t size,
                               const cat::DepthModelEntry& row) {
    const std::uint32_t w = pixels.width, h = pixels.height;
    const float x0 = static_cast<float>(tile.x), y0 = static_cast<float>(tile.y);
    const float span_x = tile.edge ? static_cast<float>(tile.edge) : static_cast<float>(w);
    const float span_y = tile.edge ? static_cast<float>(tile.edge) : static_cast<float>(h);
    const std::size_t plane = std::size_t{size} * size;
    std::vector<float> values(3 * plane);
    for (std::uint32_t r = 0; r < size; ++r) {
        const float sy = std::clamp(y0 + (r + 0.5f) * span_y / size - 0.5f, 0.0f, static_cast<float>(h - 1));
        const auto ya = static_cast<std::uint32_t>(sy);
        const std::uint32_t yb = std::min(ya + 1, h - 1);
        const float fy = sy - static_cast<float>(ya);
        for (std::uint32_t c = 0; c < size; ++c) {
            const float sx = std::clamp(x0 + (c + 0.5f) * span_x / size - 0.5f, 0.0f, static_cast<float>(w - 1));
            const auto xa = static_cast<std::uint32_t>(sx);
            const std::uint32_t xb = std::min(xa + 1, w - 1);
            const float fx = sx - static_cast<float>(xa);
            for (std::uint32_t ch = 0; ch < 3; ++ch) {
                const auto p = [&](std::uint32_t y, std::uint32_t x) {
                    return static_cast<float>(pixels.rgba8[(std::size_t{y} * w + x) * 4 + ch]) / 255.0f;
                };
                const float v = (1 - fy) * ((1 - fx) * p(ya, xa) + fx * p(ya, xb)) + fy * ((1 - fx) * p(yb, xa) + fx * p(yb, xb));
                values[ch * plane + std::size_t{r} * size + c] = (v - row.mean[ch]) / row.std[ch];
            }
        }
    }
    return values;
}

bool shows_depth(const presenter::VideoOutput& video) {
    const auto& pipe = video.pipeline;
    return pipe && pipe->view_mode() == pipeline::ViewMode::DepthDriven;
}

// Where a depth map goes: the pipeline that draws the picture from it, and the frame it changes.
struct DepthTarget {
    presenter::VideoOutput& video;
    presenter::FrameFacts& frame;
};

void install(DepthTarget target, std::span<const std::uint8_t> map, std::uint32_t width, std::uint32_t height,
             bool from_source = false, const pipeline::DepthMapExtras& extras = {}) {
    if (auto installed = target.video.pipeline->install_depth_map(map, width, height, from_source, extras); !installed)
        NUVRA_LOG_ERROR(kLog, "{}", installed.error().text());
    target.video.frame_due = true;
    target.frame.picture_changed = true;
}

// A new source: a new generation, the slots emptied, a still's order dropped.
void follow_source(DepthLoop& d, const PlayingMedia* playing) {
    const std::string path = playing ? playing->path : std::string();
    const std::uint64_t opened_by = playing ? playing->open_generation : 0;
    if (!d.source.follow(path, opened_by)) return;
    d.shared->still_source = playing && load_file::kind_of(playing->media.source) == load_file::SourceKind::Still;
    d.still.reset();
    d.carried_installed = false;
    d.last_kicked_time = INT64_MIN;
    d.last_shown_time = INT64_MIN;
    break_depth_stream(d);
}

void send_still_frame(DepthLoop& d, const PlayingMedia& playing, const view::FineDepthTile& tile, const depth::StillPass& pass) {
    const input::image::GpuUploadSet* pixels = still_pixels(playing);
    if (!pixels) return;
    const cat::DepthModelEntry& row = cat::depth_models()[wanted_model(*d.shared).row];
    d.link->store_frame({.generation = d.shared->generation.load(), .size = d.still->size, .still = pass,
                         .values = still_input(*pixels, tile, d.still->size, row)});
}

void send_next_tile(DepthLoop& d, const PlayingMedia& playing) {
    StillDepthOrder& order = *d.still;
    const input::image::GpuUploadSet* pixels = still_pixels(playing);
    if (!pixels || order.next_tile >= order.tiles.size()) return;
    const view::FineDepthTile& tile = order.tiles[order.next_tile++];
    const std::uint32_t density = std::max<std::uint32_t>(1, (std::max(pixels->width, pixels->height) + 2047) / 2048);
    send_still_frame(d, playing, tile,
                     {.kind = 1, .still_id = order.still_id, .tile = {tile.x, tile.y, tile.edge}, .picture_width = pixels->width,
                      .picture_height = pixels->height, .cell = density, .last_tile = order.next_tile == order.tiles.size(),
                      .wants_intermediate = true});
}

// The fine depth's sampling density: one cell per 2048 pixels of the longer side, at least one.
std::uint32_t fine_density(const input::image::GpuUploadSet& pixels) {
    return std::max<std::uint32_t>(1, (std::max(pixels.width, pixels.height) + 2047) / 2048);
}

// A still's order: its whole-picture pass now, and its tiles when tiled depth is on.
void start_still_order(DepthLoop& d, const PlayingMedia& playing, const input::image::GpuUploadSet& pixels,
                       const settings::DepthSettings& settings) {
    const view::DepthChoice choice = wanted_model(*d.shared);
    StillDepthOrder order{.still_id = ++d.still_ids, .size = choice.size};
    if (settings.stills_tiled_depth)
        order.tiles = view::plan_fine_depth_tiles(pixels.width, pixels.height, choice.size, fine_density(pixels));
    d.still = std::move(order);
    send_still_frame(d, playing, {}, {.kind = 2, .still_id = d.still->still_id});
}

// One answer of the worker for the still: the whole estimate (then the first tile), a tile's
// result (the next tile, or the finished fine depth), or a failure.
void take_still_outcome(DepthLoop& d, const PlayingMedia& playing, DepthTarget target, const input::image::GpuUploadSet& pixels,
                        depth::StillDepthOutcome& outcome) {
    StillDepthOrder& order = *d.still;
    using Kind = depth::StillDepthOutcome::Kind;
    if (outcome.kind == Kind::WholePicture && outcome.whole_map) {
        install(target, *outcome.whole_map, outcome.size, outcome.size);
        order.whole_landed = true;
        NUVRA_LOG_INFO(kFineLog, "still depth estimated whole: {}x{}", outcome.size, outcome.size);
        if (order.tiles.empty()) return;
        NUVRA_LOG_INFO_F(kFineLog,
                         ({{"width", pixels.width}, {"height", pixels.height}, {"edge", order.size}, {"density", fine_density(pixels)},
                           {"crops", order.tiles.size()}, {"other_eye_whole", false}, {"other_eye_crops", 0}}),
                         "fine depth for the still started");
        send_next_tile(d, playing);
    } else if (outcome.kind == Kind::FineImage && outcome.fine) {
        if (!outcome.is_final) return send_next_tile(d, playing);
        install(target, outcome.fine->bytes, outcome.fine->width, outcome.fine->height);
        order.landed = true;
        NUVRA_LOG_INFO_F(kFineLog, ({{"width", outcome.fine->width}, {"height", outcome.fine->height},
                                     {"density", (std::max(pixels.width, pixels.height) + 2047) / 2048}}),
                         "fine depth for the still landed");
    } else if (outcome.kind == Kind::Failed) {
        if (order.whole_landed) NUVRA_LOG_WARN(kFineLog, "fine depth for the still abandoned; the estimate stands in");
        order.tiles.clear();
    }
}

// A still: its whole-picture estimate first, then its tiles one by one, each sent once the
// previous one came back.
void still_step(DepthLoop& d, const PlayingMedia& playing, DepthTarget target, const settings::DepthSettings& settings) {
    const input::image::GpuUploadSet* pixels = still_pixels(playing);
    if (!pixels) return;
    if (!d.still) start_still_order(d, playing, *pixels, settings);
    while (auto outcome = d.link->take_still_outcome()) {
        if (outcome->still_id != d.still->still_id) continue;
        take_still_outcome(d, playing, target, *pixels, *outcome);
    }
}

// A still that carries its own depth (a depth side file, a disparity map inside the file): the map
// goes into the pipeline once, and the depth model is not asked.
void install_carried_still_depth(DepthLoop& d, const load_file::EmbeddedMap& map, DepthTarget target) {
    if (d.carried_installed || !map.bytes) return;
    install(target, *map.bytes, map.width, map.height, true);
    d.carried_installed = true;
    NUVRA_LOG_INFO(kFineLog, "still depth carried by the source: {}x{}", map.width, map.height);
}

// A video: the input asked for every stride pictures, handed to the worker once the GPU made it.
void video_step(DepthLoop& d, presenter::Presenter& presenter, std::int64_t shown) {
    pipeline::VideoPipeline& pipe = *presenter.video.pipeline;
    presenter::GpuSetup& gpu = *presenter.gpu;
    const gpu::Queue& queue = gpu.queue.queue();
    if (d.kick) {
        if (auto input = pipe.take_model_input(*d.kick)) {
            d.kicked.size = input->size;
            d.kicked.values = std::move(input->values);
            d.link->store_frame(std::move(d.kicked));
            d.kick.reset();
        } else if (queue.completed() >= *d.kick) {
            d.kick.reset();  // the pipeline declined the request
        }
    }
    // The stride counts displayed frames; a due estimate waits for a picture it has not seen.
    const std::uint32_t stride = std::max(d.shared->timing.stride.load(), 1u);
    if (d.frames_since_generation++ % stride == 0) d.estimate_due = true;
    if (!d.estimate_due || shown == d.last_kicked_time || d.kick) return;
    d.estimate_due = false;
    d.last_kicked_time = shown;
    const view::DepthChoice choice = wanted_model(*d.shared);
    const cat::DepthModelEntry& row = cat::depth_models()[choice.row];
    pipe.request_depth_input({.frame_key = static_cast<std::uint64_t>(shown), .model_id = static_cast<std::uint32_t>(choice.row),
                              .input_size = choice.size, .mean = row.mean, .deviation = row.std});
    auto encoder = gpu.device.create_command_encoder({.label = "depth-preprocess-kick"});
    if (!encoder) return;
    if (!pipe.depth_driven_frame_step(*encoder)) return;
    auto commands = encoder->finish();
    if (!commands) return;
    d.kicked = {.generation = d.shared->generation.load(), .presentation_time = shown, .size = choice.size};
    d.kick = gpu.queue.submit(std::move(*commands));
}

void take_results(DepthLoop& d, DepthTarget target, std::int64_t shown, bool video) {
    const std::uint64_t generation = d.shared->generation.load();
    if (generation != d.generation_seen) {
        d.generation_seen = generation;
        d.frames_since_generation = 0;
    }
    d.hand_off.follow_generation(generation);
    while (auto result = d.link->take_result()) d.hand_off.push(std::move(*result), generation);
    if (!video) return;
    if (const depth::DepthResult* result = d.hand_off.swap(shown)) {
        pipeline::DepthMapExtras extras{.guide = result->guide, .frame_time = result->presentation_time, .segments = result->segments};
        if (result->range) extras.range = std::array<float, 2>{result->range->lo, result->range->hi};
        install(target, *result->depth_map, result->size, result->size, false, extras);
        NUVRA_LOG_DEBUG(kLog, "depth-handoff: swap at {} ms (depth_pts {} ms)", shown / 10'000, result->presentation_time / 10'000);
    }
}

void show_start_failures(DepthLoop& d, native::shell::SharedWindowState& state) {
    for (auto& failure : d.shared->take_start_failures())
        state.toast_queue.push({.text = i18n::tr_with_args("error.modelStartFailed", {{"model", failure.model}}).str(),
                                .detail = std::move(failure.detail), .id = "model-error", .kind = ui::toasts::ToastKind::Long});
}

// The picture is drawn flat while no model can run; the user is told why, once per reason.
void tell_model_unavailable(DepthLoop& d, native::shell::SharedWindowState& state) {
    if (!d.shared->status_valid.load()) {
        d.unavailable_told.reset();
        return;
    }
    const std::pair<std::uint8_t, std::uint8_t> reason{d.shared->status_row.load(), d.shared->status_code.load()};
    if (d.unavailable_told == reason) return;
    d.unavailable_told = reason;
    const auto rows = cat::depth_models();
    const std::string model(rows[std::min<std::size_t>(reason.first, rows.size() - 1)].display_name);
    static constexpr std::array<std::pair<const char*, const char*>, 5> kKeys{{
        {"depthUnavailable.titleOffline", "depthUnavailable.introOffline"},
        {"depthUnavailable.titleFailed", "depthUnavailable.introFailed"},
        {"depthUnavailable.titleCorrupted", "depthUnavailable.introCorrupted"},
        {"depthUnavailable.titleVideoMemory", "depthUnavailable.introVideoMemory"},
        {"depthUnavailable.titleAttemptFailed", "depthUnavailable.introAttemptFailed"},
    }};
    const auto& [title, intro] = kKeys[reason.second < kKeys.size() ? reason.second : 0];
    const std::string needed = std::to_string(d.shared->needed_mib.load()), free = std::to_string(d.shared->free_mib.load());
    const std::array<i18n::Arg, 3> args{{{"model", model}, {"needed", needed}, {"free", free}}};
    NUVRA_LOG_INFO(kLog, "2D-to-3D shows the picture flat: the depth model {} is not usable (status {})", model, reason.second);
    state.toast_queue.push({.text = i18n::tr(title).str(), .detail = i18n::tr_with_args(intro, args).str(),
                            .id = "depth-unavailable", .kind = ui::toasts::ToastKind::Long});
}

// The model download is the program's long job: its progress goes to the launcher button, sent
// only when it changes.
void keep_taskbar_progress(DepthLoop& d, native::shell::Win32Shell& shell) {
    const auto progress = download_taskbar_progress(d.shared->download->read());
    if (progress == d.taskbar_sent) return;
    d.taskbar_sent = progress;
    shell.set_taskbar_progress(progress.first, progress.second);
}

// The worker's pace and model follow the settings and the display.
void keep_worker_wishes(DepthLoop& d, const settings::DepthSettings& settings, const presenter::FrameClock& clock) {
    update_wish(*d.shared, settings);
    if (clock.frame_cap_hz) d.shared->timing.display_interval_ms = 1000.0f / *clock.frame_cap_hz;
    d.shared->timing.frame_interval_ms = clock.last_frame_ms;
}

}  // namespace

std::pair<std::uint8_t, std::int64_t> download_taskbar_progress(const std::optional<nuvra::depth::DownloadProgress>& download) {
    using Phase = nuvra::depth::DownloadPhase;
    if (!download || download->phase == Phase::Paused) return {0, 0};
    if (download->phase == Phase::Transferring && download->total && *download->total > 0) {
        const std::uint64_t bytes = std::min(download->bytes, *download->total);
        return {2, static_cast<std::int64_t>(bytes * 1000 / *download->total)};
    }
    return {1, 0};
}

bool has_usable_model(const depth::DepthShared& shared) {
    return shared.active_estimator.load() != 0 || shared.estimator_preparing.load();
}

std::uint16_t video_depth_input_size(const settings::DepthSettings& settings) {
    const auto rows = cat::depth_models();
    const std::size_t row = controllers::apply_depth_model_settings(settings).video_row.value_or(cat::kDefaultDepthModelRow);
    return static_cast<std::uint16_t>(cat::pick_depth_resolution(rows[row], settings.inference_resolution));
}

Result<void> start_depth_worker(DepthLoop& d, const control::SettingsInForce& settings) {
    update_wish(*d.shared, settings.current().depth);
    auto worker = depth::start_depth_worker(d.link, d.shared, std::shared_ptr<depth::EstimatorBackend>(depth::make_onnx_backend()));
    if (!worker) return std::unexpected(Error(ErrorKind::Other, "the depth worker could not start: " + worker.error().text()));
    d.worker = std::move(*worker);
    return {};
}

void run_depth(DepthLoop& d, const playback::MediaState& media, presenter::Presenter& presenter, presenter::FrameFacts& frame,
               const control::SettingsInForce& settings, native::shell::Win32Shell& shell,
               native::shell::SharedWindowState& state) {
    if (!d.worker) return;
    keep_taskbar_progress(d, shell);
    keep_worker_wishes(d, settings.current().depth, presenter.clock());
    show_start_failures(d, state);
    const PlayingMedia* playing = media.current ? &*media.current : nullptr;
    follow_source(d, playing);
    const auto kind = playing ? load_file::kind_of(playing->media.source) : load_file::SourceKind::AudioOnly;
    // A splat scene's eyes are drawn in 3D already: no depth is estimated for them.
    const bool wanted = playing && kind != load_file::SourceKind::SplatScene && shows_depth(presenter.video);
    const std::int64_t shown = playing ? playing->shown_time.count() : 0;
    // A picture older than the last one shown is a jump back (a seek, a loop): a new generation.
    if (kind == load_file::SourceKind::Video && d.last_shown_time != INT64_MIN && shown < d.last_shown_time) break_depth_stream(d);
    d.last_shown_time = kind == load_file::SourceKind::Video ? shown : INT64_MIN;
    const DepthTarget target{presenter.video, frame};
    take_results(d, target, shown, wanted && kind == load_file::SourceKind::Video);
    if (!wanted) return;
    if (kind == load_file::SourceKind::Still && playing->media.side.embedded_depth)
        return install_carried_still_depth(d, *playing->media.side.embedded_depth, target);
    if (!d.shared->active_estimator.load() && !d.link->preload_request.exchange(true)) {
        d.link->frame_signal.notify_one();  // the estimator is built while the first input is made
    }
    if (!has_usable_model(*d.shared)) return tell_model_unavailable(d, state);
    d.unavailable_told.reset();
    if (kind == load_file::SourceKind::Video) video_step(d, presenter, shown);
    else if (kind == load_file::SourceKind::Still) still_step(d, *playing, target, settings.current().depth);
}

void break_depth_stream(DepthLoop& d) {
    ++d.shared->reset_counter;
    ++d.shared->generation;
    d.link->clear_slots();
}

void stop_depth_worker(DepthLoop& d) {
    if (!d.worker) return;
    d.link->stop = true;
    d.link->frame_signal.notify_all();
    d.worker->join();
    d.worker.reset();
}

}  // namespace nuvra::app::render_loop::depth

#include "native/display/katanga.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "core/fd.h"
#include "core/thread.h"
#include "gpu/commands.h"
#include "gpu/resources.h"
#include "logging/logging.h"
#include "native/display/publisher_error.h"

namespace nuvra::native::display {
namespace {

constexpr const char* kLogTarget = "nuvra::native::display::katanga";
constexpr auto kIdleWait = std::chrono::milliseconds(33);
constexpr auto kWarningGap = std::chrono::seconds(5);
// How long the copy of one frame may wait for its rendering and for the card.
constexpr std::uint64_t kCopyWaitMs = 1000;

std::string copy_failed(const std::string& error) {
    return "katanga: " + PublisherError{PublisherError::Failed{"frame copy", error}}.text();
}

bool is_bgra(gpu::Format format) {
    return format == gpu::Format::Bgra8Unorm || format == gpu::Format::Bgra8UnormSrgb;
}
bool is_rgba(gpu::Format format) {
    return format == gpu::Format::Rgba8Unorm || format == gpu::Format::Rgba8UnormSrgb;
}

// The shared-memory object: opened when the viewer made it, else created; never one of another user.
Result<UniqueFd> open_or_create_mapping(const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFd fd(shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0));
        if (!fd && errno == ENOENT) fd.reset(shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;  // the viewer made it between the two calls
            return std::unexpected(system_error(errno, "shm_open " + name));
        }
        struct stat facts {};
        if (fstat(fd.get(), &facts) != 0) return std::unexpected(system_error(errno, "fstat " + name));
        if (facts.st_uid != geteuid()) return fail(ErrorKind::PermissionDenied, "the mapping " + name + " belongs to another user");
        if ((facts.st_mode & 0077) != 0 && fchmod(fd.get(), 0600) != 0)
            return std::unexpected(system_error(errno, "fchmod " + name));
        return fd;
    }
    return fail("shm_open " + name + ": it keeps changing");
}

}  // namespace

namespace katanga {

EyePlacement place_eye(std::uint32_t rendered_width, std::uint32_t rendered_height, std::uint32_t eye_width,
                       std::uint32_t eye_height) {
    const std::uint32_t w = rendered_width < 2 ? 1 : std::min(rendered_width / 2, eye_width);
    const std::uint32_t h = rendered_height == 0 ? 1 : std::min(rendered_height, eye_height);
    return {w, h, (eye_width - std::min(w, eye_width)) / 2, (eye_height - std::min(h, eye_height)) / 2};
}

}  // namespace katanga

struct KatangaPublisher::State {
    KatangaStart config;
    std::uint32_t width = 0, height = 0;  // the published picture
    void* mapping = MAP_FAILED;
    std::size_t mapping_size = 0;
    sem_t* frame_ready = SEM_FAILED;
    gpu::Buffer staging;  // the ring texture's bytes, read back

    std::atomic<std::uint64_t> rendered_size{0};
    std::atomic<std::uint64_t> frames{0};
    std::mutex wake_mutex;  // leaf lock, guards nothing but the wait
    std::condition_variable_any wake;
    std::optional<std::chrono::steady_clock::time_point> last_warning;
    katanga::EyePlacement drawn{};
    bool cleared = false;
    NamedThread thread;

    ~State() {
        if (mapping != MAP_FAILED) munmap(mapping, mapping_size);
        if (frame_ready != SEM_FAILED) sem_close(frame_ready);
    }
    katanga::Header& header() { return *static_cast<katanga::Header*>(mapping); }
    std::uint8_t* pixels() { return static_cast<std::uint8_t*>(mapping) + katanga::kHeaderBytes; }

    void warn(const std::string& text) {
        const auto now = std::chrono::steady_clock::now();
        if (last_warning && now - *last_warning < kWarningGap) return;
        last_warning = now;
        NUVRA_LOG_WARN(kLogTarget, "{}", text);
    }
    void idle(std::stop_token stop) {
        std::unique_lock lock(wake_mutex);
        wake.wait_for(lock, stop, kIdleWait, [] { return false; });
    }
    void run(std::stop_token stop);
    bool copy_frame(const PublishedFrame& frame);
    void write_picture();
};

bool KatangaPublisher::State::copy_frame(const PublishedFrame& frame) {
    RingConsumer& ring = config.ring;
    if (!ring.wait_rendered(frame, 1)) {
        warn(copy_failed(fmt::format("the frame was not rendered within {} ms", kCopyWaitMs)));
        return false;
    }
    auto encoder = config.device->create_command_encoder({.label = "katanga-copy"});
    if (!encoder) {
        warn(copy_failed(encoder.error().text()));
        return false;
    }
    encoder->copy_texture_to_buffer({.texture = &ring.texture(frame.slot)}, staging,
                                    {.bytes_per_row = ring.width() * 4}, {ring.width(), ring.height(), 1});
    auto commands = encoder->finish();
    if (!commands) {
        warn(copy_failed(commands.error().text()));
        return false;
    }
    config.queue.submit(std::move(*commands));
    if (auto released = ring.release(frame, config.queue.queue()); !released) {
        warn(copy_failed(released.error().text()));
        return false;
    }
    if (!ring.wait_released(frame, 1)) {
        warn("katanga: frame-ready signal skipped: " + PublisherError{PublisherError::CopyTimeout{kCopyWaitMs}}.text());
        return true;  // handed on: the next frame comes instead
    }
    write_picture();
    frames.fetch_add(1);
    int pending = 0;
    if (sem_getvalue(frame_ready, &pending) == 0 && pending == 0) sem_post(frame_ready);
    return true;
}

// The copied frame into the shared picture, each eye centred in its half.
void KatangaPublisher::State::write_picture() {
    const RingConsumer& ring = config.ring;
    const std::uint64_t size = rendered_size.load();
    const std::uint32_t rendered_w = std::min(static_cast<std::uint32_t>(size >> 32), ring.width());
    const std::uint32_t rendered_h = std::min(static_cast<std::uint32_t>(size), ring.height());
    const katanga::EyePlacement eye = katanga::place_eye(rendered_w, rendered_h, config.eye_width, config.eye_height);
    katanga::Header& h = header();
    h.sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: the picture changes
    std::uint8_t* out = pixels();
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (!cleared || eye != drawn) {
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                std::uint8_t* px = out + y * stride + x * 4;
                px[0] = px[1] = px[2] = 0;
                px[3] = 255;
            }
        cleared = true;
        drawn = eye;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(staging.mapped().data());
    const std::size_t in_stride = static_cast<std::size_t>(ring.width()) * 4;
    const bool swap = is_rgba(ring.format());
    const std::uint32_t copy_w = eye.width, copy_h = eye.height;
    for (std::uint32_t side = 0; side < 2; ++side)
        for (std::uint32_t y = 0; y < copy_h; ++y) {
            const std::uint8_t* src = in + y * in_stride + static_cast<std::size_t>(side * eye.width) * 4;
            std::uint8_t* dst = out + (y + eye.y0) * stride + static_cast<std::size_t>(side * config.eye_width + eye.x0) * 4;
            if (!swap) {
                std::memcpy(dst, src, static_cast<std::size_t>(copy_w) * 4);
                continue;
            }
            for (std::uint32_t x = 0; x < copy_w; ++x) {
                dst[x * 4 + 0] = src[x * 4 + 2];
                dst[x * 4 + 1] = src[x * 4 + 1];
                dst[x * 4 + 2] = src[x * 4 + 0];
                dst[x * 4 + 3] = src[x * 4 + 3];
            }
        }
    h.frames_published = frames.load() + 1;
    h.sequence.fetch_add(1, std::memory_order_acq_rel);  // even: a whole frame
}

void KatangaPublisher::State::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        const auto frame = config.ring.poll();
        if (!frame || !copy_frame(*frame)) idle(stop);
    }
}

KatangaPublisher::KatangaPublisher(std::unique_ptr<State> state) : state_(std::move(state)) {}
KatangaPublisher::KatangaPublisher(KatangaPublisher&&) noexcept = default;
KatangaPublisher& KatangaPublisher::operator=(KatangaPublisher&&) noexcept = default;

KatangaPublisher::~KatangaPublisher() {
    if (!state_) return;
    state_->thread.request_stop();
    state_->wake.notify_all();
    if (state_->thread.joinable()) state_->thread.join();
}

Result<KatangaPublisher> KatangaPublisher::start(KatangaStart start) {
    if (!start.ring.valid() || !start.device) return fail("katanga: the publisher has no ring");
    const gpu::Format format = start.ring.format();
    if (!is_bgra(format) && !is_rgba(format))
        return fail(fmt::format("katanga: the ring's format {} is not 8-bit colour", gpu::format_name(format)));
    auto state = std::make_unique<State>();
    state->width = std::max(start.eye_width, 1u) * 2;
    state->height = std::max(start.eye_height, 1u);
    start.eye_width = state->width / 2;
    start.eye_height = state->height;
    state->mapping_size = katanga::mapping_bytes(state->width, state->height);
    auto staging = start.device->create_buffer({.label = "katanga-readback",
                                                .size = static_cast<std::uint64_t>(start.ring.width()) * start.ring.height() * 4,
                                                .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    if (!staging) return fail_with_context("katanga: read-back buffer", staging.error());
    state->staging = std::move(*staging);

    auto fd = open_or_create_mapping(start.mapping_name);
    if (!fd) return fail_with_context("no shared memory for the hand-off", fd.error());
    if (ftruncate(fd->get(), static_cast<off_t>(state->mapping_size)) != 0)
        return std::unexpected(system_error(errno, "ftruncate " + start.mapping_name));
    state->mapping = mmap(nullptr, state->mapping_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd->get(), 0);
    if (state->mapping == MAP_FAILED) return std::unexpected(system_error(errno, "mmap " + start.mapping_name));
    state->frame_ready = sem_open(start.frame_ready_name.c_str(), O_CREAT, 0600, 0);
    if (state->frame_ready == SEM_FAILED) return std::unexpected(system_error(errno, "sem_open " + start.frame_ready_name));

    katanga::Header* header = new (state->mapping) katanga::Header{};
    std::memcpy(header->magic, katanga::kMagic, sizeof katanga::kMagic);
    header->version = katanga::kVersion;
    header->width = state->width;
    header->height = state->height;
    header->stride_bytes = state->width * 4;
    header->format = katanga::kFormatBgra8;
    state->rendered_size = (static_cast<std::uint64_t>(start.ring.width()) << 32) | start.ring.height();
    state->config = std::move(start);

    NUVRA_LOG_INFO(kLogTarget, "katanga: publishing {}x{} side by side as {}", state->width, state->height,
                   state->config.mapping_name);
    State* raw = state.get();
    auto thread = NamedThread::start("katanga-publisher", [raw](std::stop_token stop) { raw->run(stop); });
    if (!thread) return fail(PublisherError{PublisherError::Thread{}}.text());
    state->thread = std::move(*thread);
    return KatangaPublisher(std::move(state));
}

void KatangaPublisher::set_rendered_size(std::uint32_t width, std::uint32_t height) {
    state_->rendered_size = (static_cast<std::uint64_t>(width) << 32) | height;
}

std::uint64_t KatangaPublisher::frames_published() const { return state_->frames.load(); }

}  // namespace nuvra::native::display

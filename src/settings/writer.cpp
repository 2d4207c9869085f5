// The "settings-writer" thread and the render loop's autosave rule.
#include "settings/writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "logging/logging.h"
#include "settings/internal/save.h"
#include "settings/internal/snapshot_json.h"

namespace nuvra::settings {
namespace {
constexpr const char* kLogTarget = "nuvra::settings";
}

// One sender (the render thread), one receiver (the writer thread); snapshots cross by move.
struct SettingsWriter::Channel {
    std::mutex mutex;  // leaf lock: guards queue and sender_gone
    std::condition_variable ready;
    std::deque<SettingsSnapshot> queue;
    bool sender_gone = false;

    // Waits for a snapshot and takes the newest queued one, dropping older ones; nullopt once the
    // queue is empty and the sender gone.
    std::optional<SettingsSnapshot> receive_newest() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !queue.empty() || sender_gone; });
        if (queue.empty()) return std::nullopt;
        SettingsSnapshot newest = std::move(queue.back());
        queue.clear();
        return newest;
    }
};

namespace {

void settings_writer_loop(SettingsWriter::Channel& channel, internal::Json last_saved,
                          const SettingsLocator& locate) {
    pthread_setname_np(pthread_self(), "settings-writer");
    while (std::optional<SettingsSnapshot> settings = channel.receive_newest()) {
        auto saved = internal::save_settings_merged(locate(), *settings, last_saved);
        if (saved) last_saved = std::move(*saved);
        else NUVRA_LOG_WARN(kLogTarget, "settings save: {}", saved.error().text());
    }
}

}  // namespace

SettingsWriter::SettingsWriter(std::shared_ptr<Channel> channel, std::jthread thread)
    : channel_(std::move(channel)), thread_(std::move(thread)) {}

SettingsWriter::SettingsWriter(SettingsWriter&&) noexcept = default;

SettingsWriter& SettingsWriter::operator=(SettingsWriter&& other) noexcept {
    if (this != &other) {
        stop();
        channel_ = std::move(other.channel_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

SettingsWriter::~SettingsWriter() { stop(); }

void SettingsWriter::send(SettingsSnapshot settings) {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        if (channel_->sender_gone) return;
        channel_->queue.push_back(std::move(settings));
    }
    channel_->ready.notify_one();
}

void SettingsWriter::stop() {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        channel_->sender_gone = true;
    }
    channel_->ready.notify_one();
    if (thread_.joinable()) thread_.join();
    channel_.reset();
}

std::optional<SettingsWriter> start_settings_writer(const SettingsSnapshot& saved, SettingsLocator locate) {
    auto baseline = internal::settings_to_json_object(saved);
    auto channel = std::make_shared<SettingsWriter::Channel>();
    try {
        std::jthread thread(
            [channel, locate = std::move(locate), last = baseline ? std::move(*baseline) : internal::Json::object()]() mutable {
                settings_writer_loop(*channel, std::move(last), locate);
            });
        return SettingsWriter(std::move(channel), std::move(thread));
    } catch (const std::system_error& error) {
        NUVRA_LOG_WARN(kLogTarget, "settings-writer thread spawn failed ({}); settings will not persist this session",
                       error.what());
        return std::nullopt;
    }
}

SettingsAutosave SettingsAutosave::start(const SettingsSnapshot& captured, bool is_gpu_performance_test,
                                         SettingsLocator locate) {
    if (is_gpu_performance_test) {
        NUVRA_LOG_INFO(kLogTarget, "performance test on another GPU: settings will not persist this session");
        return SettingsAutosave(std::nullopt, captured);
    }
    return SettingsAutosave(start_settings_writer(captured, std::move(locate)), captured);
}

SettingsAutosave::SettingsAutosave(std::optional<SettingsWriter> writer, SettingsSnapshot captured)
    : writer_(std::move(writer)), last_sent_(std::move(captured)) {}

bool SettingsAutosave::on_frame(const SettingsSnapshot& current, Clock::time_point now) {
    if (current == last_sent_) {
        pending_.reset();
        return false;
    }
    if (!pending_ || !(*pending_ == current)) {
        pending_ = current;
        pending_since_ = now;
    }
    if (now - pending_since_ < kQuietPeriod) return false;
    send(current);
    return true;
}

void SettingsAutosave::stop(const SettingsSnapshot& current) {
    if (!(current == last_sent_)) send(current);
    if (!writer_) return;
    NUVRA_LOG_DEBUG(kLogTarget, "render thread: draining + joining settings writer");
    writer_->stop();
    writer_.reset();
    NUVRA_LOG_DEBUG(kLogTarget, "render thread: settings writer done");
}

void SettingsAutosave::send(const SettingsSnapshot& current) {
    if (writer_) writer_->send(current);
    last_sent_ = current;
    pending_.reset();
}

}  // namespace nuvra::settings

// The "settings-writer" thread and the render loop's autosave rule.
#include "settings/writer.h"

#include "logging/logging.h"
#include "settings/internal/save.h"
#include "settings/internal/snapshot_json.h"

namespace nuvra::settings {
namespace {

constexpr const char* kLogTarget = "nuvra::settings";

// Waits for a snapshot and takes the newest queued one, dropping older ones; nullopt once the
// render thread's end is gone and everything was taken.
std::optional<SettingsSnapshot> receive_newest(Receiver<SettingsSnapshot>& receiver) {
    std::optional<SettingsSnapshot> newest = receiver.receive();
    while (newest) {
        auto later = receiver.try_receive();
        if (!later) break;
        newest = std::move(later);
    }
    return newest;
}

void settings_writer_loop(Receiver<SettingsSnapshot> receiver, internal::Json last_saved,
                          const SettingsLocator& locate) {
    while (std::optional<SettingsSnapshot> settings = receive_newest(receiver)) {
        auto saved = internal::save_settings_merged(locate(), *settings, last_saved);
        if (saved) last_saved = std::move(*saved);
        else NUVRA_LOG_WARN(kLogTarget, "settings save: {}", saved.error().text());
    }
}

}  // namespace

SettingsWriter::SettingsWriter(Sender<SettingsSnapshot> sender, NamedThread thread)
    : sender_(std::move(sender)), thread_(std::move(thread)) {}

SettingsWriter::SettingsWriter(SettingsWriter&&) noexcept = default;

SettingsWriter& SettingsWriter::operator=(SettingsWriter&& other) noexcept {
    if (this != &other) {
        stop();
        sender_ = std::move(other.sender_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

SettingsWriter::~SettingsWriter() { stop(); }

void SettingsWriter::send(SettingsSnapshot settings) {
    if (sender_) sender_->send(std::move(settings));  // unbounded: never waits
}

void SettingsWriter::stop() {
    sender_.reset();  // the thread saves what is queued, then ends
    if (thread_.joinable()) thread_.join();
}

std::optional<SettingsWriter> start_settings_writer(const SettingsSnapshot& saved, SettingsLocator locate) {
    auto baseline = internal::settings_to_json_object(saved);
    auto [sender, receiver] = make_channel<SettingsSnapshot>();
    auto thread = NamedThread::start(
        "settings-writer", [receiver = std::move(receiver), locate = std::move(locate),
                            last = baseline ? std::move(*baseline) : internal::Json::object()]() mutable {
            settings_writer_loop(std::move(receiver), std::move(last), locate);
        });
    if (!thread) {
        NUVRA_LOG_WARN(kLogTarget, "settings-writer thread spawn failed ({}); settings will not persist this session",
                       thread.error().text());
        return std::nullopt;
    }
    return SettingsWriter(std::move(sender), std::move(*thread));
}

bool same_settings(const SettingsSnapshot& a, const SettingsSnapshot& b) {
    if (a == b) return true;
    // A snapshot unequal to itself holds a NaN; only then is the slower written form compared,
    // in which a NaN is written as null on both sides.
    if (a == a && b == b) return false;
    const auto a_json = internal::settings_to_json_object(a);
    const auto b_json = internal::settings_to_json_object(b);
    return a_json && b_json && a_json->dump() == b_json->dump();
}

bool SettingsAutosave::on_frame(const SettingsSnapshot& current, Clock::time_point now, SettingsWriter* writer) {
    if (same_settings(current, saved_)) {
        pending_.reset();
        return false;
    }
    if (!pending_ || !same_settings(*pending_, current)) {
        pending_ = current;
        pending_since_ = now;
    }
    if (now - pending_since_ < kQuietPeriod) return false;
    if (writer) writer->send(current);
    saved_ = current;
    pending_.reset();
    return true;
}

}  // namespace nuvra::settings

// Saving settings without making the render thread wait for the disk: the "settings-writer"
// thread, and the render loop's rule of when to hand it a snapshot (after 500 ms without change,
// and at stop). Only the owning thread calls a SettingsWriter or a SettingsAutosave.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/channel.h"
#include "core/thread.h"
#include "settings/settings.h"

namespace nuvra::settings {

// Where each save finds the settings file; `settings_path` unless a test says otherwise.
using SettingsLocator = std::function<SettingsResult<std::filesystem::path>()>;

// The sending end of the writer thread. Moving a snapshot in never blocks; the thread saves the
// newest of what is queued, writing only the keys changed since its last successful save, so a
// failed save's changes go out with the next one.
class SettingsWriter {
public:
    SettingsWriter(SettingsWriter&&) noexcept;
    SettingsWriter& operator=(SettingsWriter&&) noexcept;
    ~SettingsWriter();  // stop()

    void send(SettingsSnapshot settings);
    // Drops the sending end and waits until the thread has saved what was queued and ended.
    void stop();

private:
    friend std::optional<SettingsWriter> start_settings_writer(const SettingsSnapshot&, SettingsLocator);
    SettingsWriter(Sender<SettingsSnapshot> sender, NamedThread thread);

    std::optional<Sender<SettingsSnapshot>> sender_;
    NamedThread thread_;
};

// Starts "settings-writer" with `saved`, the settings the file is taken to hold. When the thread
// cannot start, logs a warning and gives nullopt: settings then last for this session only.
std::optional<SettingsWriter> start_settings_writer(const SettingsSnapshot& saved,
                                                    SettingsLocator locate = settings_path);

// The render loop's side: compares the running settings with what was last sent once per frame,
// and sends them once they have stayed the same for kQuietPeriod, so that dragging a slider gives
// one save. A change undone within the quiet period is never sent.
class SettingsAutosave {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuietPeriod{500};

    // `captured`: the running state's settings at start. A performance test on another graphics
    // card starts no writer, so its settings are not persisted.
    static SettingsAutosave start(const SettingsSnapshot& captured, bool is_gpu_performance_test,
                                  SettingsLocator locate = settings_path);
    SettingsAutosave(std::optional<SettingsWriter> writer, SettingsSnapshot captured);

    // Once per frame, with the settings captured from the running state. True when this call
    // handed them to the writer.
    bool on_frame(const SettingsSnapshot& current, Clock::time_point now);
    // At stop: sends a change not yet sent at once, then waits for the writer to finish.
    void stop(const SettingsSnapshot& current);

private:
    void send(const SettingsSnapshot& current);

    std::optional<SettingsWriter> writer_;
    SettingsSnapshot last_sent_;
    std::optional<SettingsSnapshot> pending_;  // the changed settings, waiting for quiet
    Clock::time_point pending_since_{};
};

}  // namespace nuvra::settings

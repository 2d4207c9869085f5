// Saving settings without making the render thread wait for the disk: the "settings-writer"
// thread, and the render loop's rule of when to hand it a snapshot (after 500 ms without change).
// Only the owning thread calls a SettingsWriter or a SettingsAutosave.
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

// Equality for change detection: every member equal, where two floats that are both NaN count
// as equal (a value unset by being NaN), so that such a member does not look changed on every
// frame and keep the settings from ever being saved.
bool same_settings(const SettingsSnapshot& a, const SettingsSnapshot& b);

// The render loop's side: compares the running settings with what was last handed over once per
// frame, and hands them over once they have stayed the same for kQuietPeriod, so that dragging a
// slider gives one save. A change undone within the quiet period is never sent.
class SettingsAutosave {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuietPeriod{500};

    // `saved`: the settings the file holds, the snapshot the settings were loaded into, so that
    // starting the program writes nothing.
    explicit SettingsAutosave(SettingsSnapshot saved) : saved_(std::move(saved)) {}

    // Once per frame, with the settings as they stand. True when this call handed them over:
    // sent to `writer`, or dropped when there is no writer (settings then last this session
    // only); the loop carries on either way.
    bool on_frame(const SettingsSnapshot& current, Clock::time_point now, SettingsWriter* writer);

    const SettingsSnapshot& saved() const { return saved_; }
    bool is_pending() const { return pending_.has_value(); }

private:
    SettingsSnapshot saved_;                   // the last snapshot handed over
    std::optional<SettingsSnapshot> pending_;  // a changed snapshot waiting to settle
    Clock::time_point pending_since_{};
};

}  // namespace nuvra::settings

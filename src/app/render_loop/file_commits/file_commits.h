// The settle rule of the per-file choices: a choice that changes every frame while a slider is
// dragged or a key is held is written to the per-file store once, when it has kept its value for
// kSettleTime, and not once per frame. Each choice keeps the value last seen and the instant it
// last changed; a change that is too small to count leaves both alone, so a slow drift still
// counts once it adds up. Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "input/persist/persist.h"

namespace nuvra::app::render_loop::file_commits {

using Clock = std::chrono::steady_clock;

inline constexpr Clock::duration kSettleTime = std::chrono::milliseconds(300);

// Whether a new value counts as a change of the choice.
bool differs(float before, float now);  // convergence: more than 1e-4 apart
bool differs(const input::persist::ViewOverride& before, const input::persist::ViewOverride& now);

template <class T>
class SettledChoice {
public:
    // The value the choice starts from (a newly shown file's): nothing pending.
    void restart(const T& value) {
        seen_ = value;
        changed_at_.reset();
    }

    // This frame's value. Gives the value to write once it has been steady for kSettleTime after
    // a change; then nothing until the next change.
    std::optional<T> observe(const T& value, Clock::time_point now) {
        if (!seen_) {
            restart(value);
            return std::nullopt;
        }
        if (differs(*seen_, value)) {
            seen_ = value;
            changed_at_ = now;
            return std::nullopt;
        }
        if (!changed_at_ || now - *changed_at_ < kSettleTime) return std::nullopt;
        changed_at_.reset();
        return seen_;
    }

    bool is_pending() const { return changed_at_.has_value(); }

private:
    std::optional<T> seen_;
    std::optional<Clock::time_point> changed_at_;
};

// The pending commits of the file shown, tied to the open that installed it: a new open (even
// of the same path) starts them again from its own values.
struct FileCommits {
    std::string locator;
    std::uint64_t generation = 0;
    bool is_tracking = false;
    SettledChoice<float> convergence;
    SettledChoice<input::persist::ViewOverride> view;

    // True when `locator` and `generation` name another file than the one tracked (the caller
    // then restarts the choices with that file's values).
    bool follow(const std::string& file, std::uint64_t open_generation);
    // The file was closed: what had not settled is dropped.
    void forget() { is_tracking = false; }
};

}  // namespace nuvra::app::render_loop::file_commits

// The progress on the program's launcher button (for example during an export): the render
// thread asks for it with a private message, the window procedure keeps the state and sends a
// change to the launcher entry of the session bus. The attention state (a full bar that asks for
// the user) shows only while the program is not active. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace nuvra::native::shell {

struct SharedWindowState;

struct TaskbarProgress {
    enum class Kind : std::uint8_t { None, Indeterminate, Value, Attention };
    Kind kind = Kind::None;
    std::uint16_t per_mille = 0;  // with Value: 0..1000
    bool operator==(const TaskbarProgress&) const = default;
};

// The state a private message asks for: wParam 1 indeterminate, 2 the value lParam (per mille,
// clamped), 3 attention (none while the program is active), anything else none.
TaskbarProgress taskbar_progress_of(std::uint64_t wparam, std::int64_t lparam, const SharedWindowState* state);

class TaskbarButton {
public:
    using Apply = std::function<void(const TaskbarProgress&)>;
    // `apply` shows a state; none: the launcher entry of the session bus (when there is one).
    explicit TaskbarButton(Apply apply = {});
    // Shows `progress` when it differs from the state shown.
    void set(const TaskbarProgress& progress);
    // The program became active: an attention state goes.
    void clear_attention();

private:
    Apply apply_;
    TaskbarProgress current_;
};

}  // namespace nuvra::native::shell

#include "native/shell/shared_window_state.h"

#include <deque>
#include <iterator>

namespace nuvra::native::shell {

std::uint64_t pack_xy(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
}
std::int32_t unpack_x(std::uint64_t packed) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32)); }
std::int32_t unpack_y(std::uint64_t packed) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(packed)); }

std::uint64_t ui_key_entry(std::uint32_t value, bool shift, bool ctrl) {
    return (static_cast<std::uint64_t>(shift) << 40) | (static_cast<std::uint64_t>(ctrl) << 32) | value;
}

std::vector<OpenRequest> OpenRequestInbox::take_all() {
    std::deque<OpenRequest> taken = requests_.take_all();
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

bool SharedStateCell::publish(std::shared_ptr<SharedWindowState> state) {
    std::lock_guard lock(mutex_);
    if (owner_) return false;
    owner_ = std::move(state);
    published_.store(owner_.get(), std::memory_order_release);
    return true;
}

std::shared_ptr<SharedWindowState> SharedStateCell::share() const {
    std::lock_guard lock(mutex_);
    return owner_;
}

SharedStateCell& shared_window_state_cell() {
    static auto* cell = new SharedStateCell();  // lives until the process ends, like the record
    return *cell;
}

}  // namespace nuvra::native::shell

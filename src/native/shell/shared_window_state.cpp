#include "native/shell/shared_window_state.h"

#include <deque>
#include <iterator>

namespace nuvra::native::shell {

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

#include "playlist/entry/entry.h"

#include <atomic>

namespace nuvra::playlist {
namespace {

std::atomic<std::uint64_t> g_next_entry_id{1};

}  // namespace

std::uint64_t next_entry_id() {
    const std::uint64_t id = g_next_entry_id.fetch_add(1, std::memory_order_relaxed);
    return id == 0 ? 1 : id;
}

PlaylistEntry make_entry(std::string locator) {
    PlaylistEntry entry;
    entry.locator = std::move(locator);
    entry.entry_id = next_entry_id();
    return entry;
}

}  // namespace nuvra::playlist

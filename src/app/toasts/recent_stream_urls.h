// The stream addresses the user typed most recently, offered again by the stream dialog.
// Depends on core only; safe from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::app::toasts {

// Newest first, at most 10, each at most once. Safe from any thread.
class RecentStreamUrls {
public:
    static constexpr std::size_t kMaxEntries = 10;
    explicit RecentStreamUrls(std::vector<std::string> initial = {});
    // `remember_stream_url`: trims Unicode white space; ignores empty text and Jellyfin or DLNA links.
    void remember(std::string_view text);
    // `recent_stream_url_list`: a copy, newest first.
    std::vector<std::string> list() const;

private:
    mutable std::mutex mutex_;  // leaf lock, guards urls_
    std::vector<std::string> urls_;
};

}  // namespace nuvra::app::toasts

#include <gtest/gtest.h>

#include "app/toasts/recent_stream_urls.h"

namespace nuvra::app::toasts {
namespace {

TEST(RecentStreamUrls, TrimmedNewestFirstOnceAndCapped) {
    RecentStreamUrls recent;
    recent.remember("  https://a.example/live \t");
    recent.remember("\u3000https://b.example/x\u00A0");
    recent.remember("https://a.example/live");  // moves to the front, listed once
    for (auto ignored : {"", "   ", "DLNA://server/item", "jellyfin://host/item"}) recent.remember(ignored);
    EXPECT_EQ(recent.list(), (std::vector<std::string>{"https://a.example/live", "https://b.example/x"}));
    for (int i = 0; i < 11; ++i) recent.remember("rtsp://cam/" + std::to_string(i));
    const auto list = recent.list();
    ASSERT_EQ(list.size(), RecentStreamUrls::kMaxEntries);
    EXPECT_EQ(list.front(), "rtsp://cam/10");
    EXPECT_EQ(list.back(), "rtsp://cam/1");
}

}  // namespace
}  // namespace nuvra::app::toasts

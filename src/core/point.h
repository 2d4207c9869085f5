// Point and Extent: a place and a size in whole pixels (or UI units), as two named members
// instead of two integers packed into one word. Both are 8 bytes and trivially copyable, so a
// `std::atomic<Point>` stays lock-free and changes x and y together. Plain values, any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace nuvra {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Extent&) const = default;
};

static_assert(std::atomic<Point>::is_always_lock_free, "a shared point must not take a lock");
static_assert(std::atomic<Extent>::is_always_lock_free, "a shared extent must not take a lock");

}  // namespace nuvra

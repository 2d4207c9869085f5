// Named threads: the names the system and the program see, stopping, and a start that fails.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>

#include "core/thread.h"

namespace nuvra {
namespace {

std::string system_name() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(NamedThreadTest, SystemKeepsFifteenBytesAndTheProgramTheWholeName) {
    std::string seen_by_system, seen_by_program;
    auto thread = NamedThread::start("pointer-size-watch", [&] {
        seen_by_system = system_name();
        seen_by_program = current_thread_name();
    });
    ASSERT_TRUE(thread) << thread.error().text();
    thread->join();
    EXPECT_EQ(seen_by_system, "pointer-size-wa");
    EXPECT_EQ(seen_by_program, "pointer-size-watch");
    EXPECT_EQ(current_thread_name(), "");  // the caller's own name is untouched
}

TEST(NamedThreadTest, DestroyingAsksTheThreadToStopAndJoinsIt) {
    std::atomic<bool> ended{false};
    {
        auto thread = NamedThread::start("waiter", [&](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::yield();
            ended = true;
        });
        ASSERT_TRUE(thread);
        NamedThread moved = std::move(*thread);
        EXPECT_FALSE(thread->joinable());
        EXPECT_TRUE(moved.joinable());
    }
    EXPECT_TRUE(ended.load());
}

TEST(NamedThreadTest, AStackTheSystemCannotGiveIsAnErrorNotTheEnd) {
    bool ran = false;
    auto thread = NamedThread::start("huge-stack", [&] { ran = true; }, {.stack_bytes = std::size_t{1} << 62});
    ASSERT_FALSE(thread);
    EXPECT_FALSE(thread.error().text().empty());
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace nuvra

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "ui/toasts/toasts.h"

namespace nuvra::ui::toasts {
namespace {

using std::chrono::milliseconds;
const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

ToastRequest request(std::string text, std::string_view id, bool urgent = false, milliseconds duration = milliseconds(3000)) {
    return {.text = std::move(text), .id = id, .duration = duration, .urgent = urgent};
}

constexpr int kThreads = 8, kPerThread = 200;

// Each thread queues "<thread>:<index>" for index 0..kPerThread-1, all with one id.
void push_from_threads(ToastQueue& queue) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < kPerThread; ++i)
                push_toast(queue, std::to_string(t) + ":" + std::to_string(i), 0, "same");
        });
    for (auto& thread : threads) thread.join();
}

int index_of(const std::string& text) { return std::stoi(text.substr(text.find(':') + 1)); }

TEST(ToastQueueTest, QueueKeepsEveryThreadsToastsInOrder) {
    ToastQueue queue;
    push_from_threads(queue);
    std::vector<QueuedToast> taken;
    queue.drain_into(taken);
    ASSERT_EQ(taken.size(), std::size_t{kThreads * kPerThread});
    std::map<int, int> last_per_thread;
    for (const auto& toast : taken) {
        const int thread = std::stoi(toast.text);
        EXPECT_EQ(index_of(toast.text), last_per_thread.contains(thread) ? last_per_thread[thread] + 1 : 0);
        last_per_thread[thread] = index_of(toast.text);
    }
    taken.clear();
    queue.drain_into(taken);
    EXPECT_TRUE(taken.empty());
}

TEST(ToastQueueTest, SameIdFromManyThreadsLeavesOneToastTheNewest) {
    ToastQueue queue;
    push_from_threads(queue);
    ToastList list;
    Clock::time_point now = t0;
    drain_toast_queue(queue, list, [&] { return now += milliseconds(1); });
    ASSERT_EQ(list.entries().size(), 1u);
    // The survivor is the last toast of its thread: any later one would have replaced it.
    EXPECT_EQ(index_of(list.entries()[0].toast.text), kPerThread - 1);
    // Arriving in one frame, each replacement restarts fully visible.
    EXPECT_EQ(list.entries()[0].start, now - milliseconds(200));
}

TEST(ToastQueueTest, DrainGivesKindsTheirDurations) {
    ToastQueue queue;
    push_toast(queue, "short", 0, "a");
    push_toast(queue, "odd kind", 7, "b");  // any byte but 1 is short
    push_toast_owned(queue, "long", "c");
    queue.push({.text = "urgent", .detail = "why", .id = "d", .kind = ToastKind::Long, .urgent = true});
    ToastList list;
    drain_toast_queue(queue, list, [] { return t0; });
    const auto& e = list.entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].toast.duration, milliseconds(3000));
    EXPECT_EQ(e[1].toast.kind, ToastKind::Short);
    EXPECT_EQ(e[1].toast.duration, milliseconds(3000));
    EXPECT_EQ(e[2].toast.kind, ToastKind::Long);
    EXPECT_EQ(e[2].toast.duration, milliseconds(8000));
    EXPECT_TRUE(e[3].toast.urgent);
    EXPECT_EQ(e[3].toast.detail, "why");
    EXPECT_FALSE(e[3].toast.second_surface_only);
}

TEST(ToastListTest, SameIdReplacesByWhereTheOldToastIs) {
    ToastList list;
    list.push(request("first", "x"), t0);
    list.push(request("second", "x"), t0 + milliseconds(1000));  // showing: restarted, fully visible
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.entries()[0].toast.text, "second");
    EXPECT_EQ(list.entries()[0].start, t0 + milliseconds(800));
    EXPECT_FLOAT_EQ(toast_look(list.entries()[0], t0 + milliseconds(1000)).alpha, 1.0f);
    // Fading out (more than duration + 200 ms after its start): the old one finishes, a new one joins.
    list.push(request("third", "x"), t0 + milliseconds(800 + 3300));
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries()[1].toast.text, "third");
}

TEST(ToastListTest, AFourthToastWaitsAndUrgentOnesDoNot) {
    ToastList list;
    list.push(request("a", "a"), t0);
    list.push(request("b", "b"), t0 + milliseconds(100));
    list.push(request("c", "c"), t0 + milliseconds(200));
    list.push(request("d", "d"), t0 + milliseconds(300));
    const auto& e = list.entries();
    EXPECT_EQ(e[3].start, t0 + milliseconds(3200));  // when "a" ends its full time
    list.push(request("d2", "d"), t0 + milliseconds(400));  // waiting: new text, same place in line
    EXPECT_EQ(e[3].toast.text, "d2");
    EXPECT_EQ(e[3].start, t0 + milliseconds(3200));
    list.push(request("u", "u", true), t0 + milliseconds(500));
    EXPECT_EQ(e[4].start, t0 + milliseconds(500));
}

TEST(ToastListTest, AQueuedToastStartsAtTheThirdLatestFadeOutNotTheThirdInOrder) {
    ToastList list;
    list.push(request("long", "a", false, milliseconds(8000)), t0);  // fades out at 8200
    list.push(request("b", "b"), t0);                                   // 3200
    list.push(request("c", "c"), t0 + milliseconds(1000));              // 4200
    list.push(request("d", "d"), t0 + milliseconds(1000));
    // Sorted fade-outs 3200, 4200, 8200: the third latest is 3200, when "b" starts to fade.
    EXPECT_EQ(list.entries()[3].start, t0 + milliseconds(3200));
}

TEST(ToastListTest, ADismissedToastFadesOutAtOnce) {
    ToastList list;
    list.push(request("t", "t"), t0);
    list.dismiss(0, t0 + milliseconds(1000));
    const ToastLook look = toast_look(list.entries()[0], t0 + milliseconds(1100));
    EXPECT_TRUE(look.is_fading_out);
    EXPECT_NEAR(look.alpha, 0.5f, 1e-3);
    EXPECT_NEAR(look.slide, -0.5f, 1e-3);
    list.prune(t0 + milliseconds(1200));
    EXPECT_TRUE(list.entries().empty());
}

TEST(ToastListTest, FadesAndPruning) {
    ShownToast toast{request("t", "t"), t0};
    // Eased in and out: a quarter of the fade gives 2 x 0.25^2.
    const std::pair<int, float> alpha_at[] = {{-1, 0}, {0, 0}, {50, 0.125f}, {100, 0.5f}, {200, 1}, {3199, 1},
                                              {3200, 1}, {3300, 0.5f}, {3350, 0.125f}, {3400, 0}, {5000, 0}};
    for (const auto& [ms, alpha] : alpha_at)
        EXPECT_NEAR(toast_look(toast, t0 + milliseconds(ms)).alpha, alpha, 1e-3) << ms;

    ToastList list;
    list.push(request("old", "a"), t0);
    list.push(request("long", "b", false, milliseconds(8000)), t0);
    list.prune(t0 + milliseconds(3399));
    EXPECT_EQ(list.entries().size(), 2u);
    list.prune(t0 + milliseconds(3400));
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.entries()[0].toast.text, "long");
}

}  // namespace
}  // namespace nuvra::ui::toasts

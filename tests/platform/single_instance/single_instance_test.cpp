// The first instance across holders and processes, and the hand-over between listener and sender:
// delivery, an instance that is still starting or already ending, time-outs, size cap, stale
// sockets and foreign users.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/single_instance/single_instance.h"
#include "support/temp_dir.h"

namespace nuvra::platform::single_instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr std::string_view kName = "test.single-instance";

// Collects what a listener received.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<HandoverMessage> messages;

    HandoverListener::Handler handler() {
        return [this](HandoverMessage message) {
            std::lock_guard lock(mutex);
            messages.push_back(std::move(message));
            arrived.notify_all();
            return true;
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
};

fs::path socket_file(const fs::path& folder) { return folder / (std::string(kName) + ".sock"); }

// A raw client that connects and writes `bytes` without waiting for an answer.
void send_raw(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(PrivateRuntimeFolder, IsCreatedOwnerOnlyAndRefusedWhenOpenToOthers) {
    test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const auto folder = private_runtime_folder();
    ASSERT_TRUE(folder) << folder.error().text();
    EXPECT_EQ(*folder, dir.path() / "nuvra");
    EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);

    fs::permissions(*folder, fs::perms::owner_all | fs::perms::others_exec);
    EXPECT_FALSE(private_runtime_folder());
    fs::remove(*folder);
    fs::create_directory(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", *folder);
    EXPECT_FALSE(private_runtime_folder());
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(FirstInstance, OneAtATimeAndTheNextAfterItStops) {
    test::TempDir dir;
    Inbox inbox;
    auto first = FirstInstance::claim(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(*first);
    EXPECT_TRUE(fs::exists(socket_file(dir.path()))) << "listening from the moment it is first";
    auto second = FirstInstance::claim(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    (*first)->stop();
    EXPECT_FALSE(fs::exists(socket_file(dir.path())));
    auto next = FirstInstance::claim(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(next);
    EXPECT_TRUE(*next);
}

TEST(FirstInstance, AKilledHolderLeavesItsPlaceFree) {
    test::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto first = FirstInstance::claim(dir.path(), kName, [](HandoverMessage) { return true; });
        const char answer = first && *first ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    Inbox inbox;
    auto while_running = FirstInstance::claim(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(while_running);
    EXPECT_FALSE(*while_running);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Its socket is left behind; the next first instance replaces it.
    auto after = FirstInstance::claim(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(after) << after.error().text();
    ASSERT_TRUE(*after);
    EXPECT_TRUE(hand_over_or_claim(dir.path(), kName, {1, {5}}, inbox.handler()));
    EXPECT_EQ(inbox.count(), 1u);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A first instance takes requests from the moment it is first, long before its window exists:
// they wait in the relay and reach the window in order once it is there.
TEST(FirstInstance, RequestsWaitForTheWindowInOrder) {
    test::TempDir dir;
    HandoverRelay relay;
    auto first = FirstInstance::claim(dir.path(), kName, relay.handler());
    ASSERT_TRUE(first && *first);
    Inbox other_start;  // what a later start would use if it became first itself
    for (std::uint8_t i = 1; i <= 3; ++i) {
        auto handed = hand_over_or_claim(dir.path(), kName, {7, {i}}, other_start.handler(), {.patience = 1s});
        ASSERT_TRUE(handed) << handed.error().text();
        EXPECT_FALSE(*handed) << "delivered, not claimed";
    }
    Inbox window;
    EXPECT_TRUE(relay.attach(window.handler()));
    ASSERT_TRUE(hand_over_or_claim(dir.path(), kName, {7, {4}}, other_start.handler()));
    ASSERT_EQ(window.count(), 4u);
    for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(window.messages[i].data, std::vector<std::uint8_t>{std::uint8_t(i + 1)});
    EXPECT_EQ(other_start.count(), 0u);
}

// A first instance that is ending refuses requests (its window is gone) and then gives up its
// place: a later start that came meanwhile becomes the first instance and keeps its request.
TEST(FirstInstance, AStartDuringTheEndOfTheFirstTakesItsPlace) {
    test::TempDir dir;
    HandoverRelay relay;
    auto first = FirstInstance::claim(dir.path(), kName, relay.handler());
    ASSERT_TRUE(first && *first);
    Inbox window;
    relay.attach(window.handler());
    relay.close();  // the window closed; the instance is ending
    std::thread ending([&] {
        std::this_thread::sleep_for(300ms);
        (*first)->stop();
    });
    Inbox later;
    auto handed = hand_over_or_claim(dir.path(), kName, {7, {1}}, later.handler(), {.patience = 5s, .answer = 1s});
    ending.join();
    ASSERT_TRUE(handed) << handed.error().text();
    ASSERT_TRUE(*handed) << "the later start is the first instance now";
    EXPECT_EQ(window.count(), 0u);
    // ... and receives the next start's request.
    Inbox third;
    auto next = hand_over_or_claim(dir.path(), kName, {7, {2}}, third.handler());
    ASSERT_TRUE(next);
    EXPECT_FALSE(*next);
    EXPECT_EQ(later.count(), 1u);
}

TEST(Handover, DeliversTheMessageAndItsTag) {
    test::TempDir dir;
    Inbox inbox;
    auto listener = HandoverListener::start(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(listener) << listener.error().text();
    const HandoverMessage message{0x4E757672u, {'a', 0, 'b', 0}};
    const auto sent = send_handover(dir.path(), kName, message, 1s);
    ASSERT_TRUE(sent) << sent.error().text();
    ASSERT_EQ(inbox.count(), 1u);
    EXPECT_EQ(inbox.messages[0].tag, message.tag);
    EXPECT_EQ(inbox.messages[0].data, message.data);
    // An empty message (a start without a request) still reaches the instance.
    ASSERT_TRUE(send_handover(dir.path(), kName, {0x4E757672u, {}}, 1s));
    EXPECT_EQ(inbox.count(), 2u);
}

// A lock held by something that never listens (nor ends): the start gives up after its patience
// instead of waiting forever, and says so.
TEST(Handover, AHolderThatNeverListensIsGivenUpOn) {
    test::TempDir dir;
    const int holder = ::open((dir.path() / (std::string(kName) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    Inbox inbox;
    const auto start = std::chrono::steady_clock::now();
    const auto handed = hand_over_or_claim(dir.path(), kName, {1, {1}}, inbox.handler(), {.patience = 500ms});
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error().kind, ErrorKind::NotFound);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    const auto refused = send_handover(dir.path(), kName, {1, {1}}, 1s);
    EXPECT_EQ(refused.error().kind, ErrorKind::NotFound);
    ::close(holder);
}

TEST(Handover, AHungInstanceCannotHangTheSender) {
    test::TempDir dir;
    // Listens but never answers, like an instance whose listener is stuck.
    const int hung = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_file(dir.path()).c_str());
    ASSERT_EQ(::bind(hung, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(hung, 4), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto sent = hand_over_or_claim(dir.path(), kName, {1, {1}}, [](HandoverMessage) { return true; },
                                         {.patience = 1s, .answer = 300ms});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, ErrorKind::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ::close(hung);
}

TEST(Handover, OversizedAndBrokenMessagesAreDroppedAndServingGoesOn) {
    test::TempDir dir;
    Inbox inbox;
    auto listener = HandoverListener::start(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(listener);
    const HandoverMessage huge{1, std::vector<std::uint8_t>(kMaxMessageBytes + 1)};
    EXPECT_FALSE(send_handover(dir.path(), kName, huge, 1s));
    // A header that announces more than the cap, and one cut short.
    send_raw(socket_file(dir.path()), {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    send_raw(socket_file(dir.path()), {1, 0, 0});
    ASSERT_TRUE(send_handover(dir.path(), kName, {7, {9}}, 1s));
    ASSERT_EQ(inbox.count(), 1u);
    EXPECT_EQ(inbox.messages[0].tag, 7u);
}

TEST(HandoverListener, OneLiveListenerOwnsTheSocketAndLeftoversAreReplaced) {
    test::TempDir dir;
    Inbox inbox;
    {
        auto first = HandoverListener::start(dir.path(), kName, inbox.handler());
        ASSERT_TRUE(first);
        EXPECT_FALSE(HandoverListener::start(dir.path(), kName, inbox.handler()));
    }
    EXPECT_FALSE(fs::exists(socket_file(dir.path())));
    // A socket file left by an instance that ended without cleaning up.
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_file(dir.path()).c_str());
    ASSERT_EQ(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(left);
    auto next = HandoverListener::start(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_TRUE(send_handover(dir.path(), kName, {1, {}}, 1s));
}

TEST(HandoverListener, RefusesSendersOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    Inbox inbox;
    auto listener = HandoverListener::start(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(listener);
    fs::permissions(socket_file(dir.path()), fs::perms::all);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0) _exit(3);
        const auto sent = send_handover(dir.path(), kName, {1, {1, 2}}, 1s);
        _exit(sent ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(inbox.count(), 0u);
}

}  // namespace
}  // namespace nuvra::platform::single_instance

// The instance lock across holders and processes, and the hand-over between listener and sender:
// delivery, waiting for a listener, time-outs, size cap, stale sockets and foreign users.
#include <gtest/gtest.h>

#include <signal.h>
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

TEST(SingleInstanceLock, ExistsWhileAnyHolderRuns) {
    test::TempDir dir;
    auto first = SingleInstanceLock::acquire(dir.path(), kName);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_FALSE(first->already_existed());
    auto second = SingleInstanceLock::acquire(dir.path(), kName);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->already_existed());
    { SingleInstanceLock gone = std::move(*first); }
    // The second holder keeps it alive, as every instance keeps its handle.
    auto third = SingleInstanceLock::acquire(dir.path(), kName);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->already_existed());
    { SingleInstanceLock gone = std::move(*second); }
    { SingleInstanceLock gone = std::move(*third); }
    auto fresh = SingleInstanceLock::acquire(dir.path(), kName);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->already_existed());
}

TEST(SingleInstanceLock, KilledHolderLeavesNothingBehind) {
    test::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto lock = SingleInstanceLock::acquire(dir.path(), kName);
        const char answer = lock && !lock->already_existed() ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    auto while_running = SingleInstanceLock::acquire(dir.path(), kName);
    ASSERT_TRUE(while_running);
    EXPECT_TRUE(while_running->already_existed());
    { SingleInstanceLock gone = std::move(*while_running); }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto after = SingleInstanceLock::acquire(dir.path(), kName);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->already_existed());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(Handover, DeliversTheMessageAndItsTag) {
    test::TempDir dir;
    Inbox inbox;
    auto listener = HandoverListener::start(dir.path(), kName, inbox.handler());
    ASSERT_TRUE(listener) << listener.error().text();
    const HandoverMessage message{0x4E757672u, {'a', 0, 'b', 0}};
    const auto sent = send_handover(dir.path(), kName, message);
    ASSERT_TRUE(sent) << sent.error().text();
    ASSERT_EQ(inbox.count(), 1u);
    EXPECT_EQ(inbox.messages[0].tag, message.tag);
    EXPECT_EQ(inbox.messages[0].data, message.data);
    // An empty message (a start without a request) still reaches the instance.
    ASSERT_TRUE(send_handover(dir.path(), kName, {0x4E757672u, {}}));
    EXPECT_EQ(inbox.count(), 2u);
}

TEST(Handover, WaitsForAListenerThatIsStillStartingAndGivesUpLater) {
    test::TempDir dir;
    const auto none = send_handover(dir.path(), kName, {1, {1, 2}}, {.find_listener = 300ms, .answer = 1s});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ErrorKind::NotFound);

    Inbox inbox;
    std::unique_ptr<HandoverListener> late;
    std::thread starter([&] {
        std::this_thread::sleep_for(400ms);
        late = std::move(*HandoverListener::start(dir.path(), kName, inbox.handler()));
    });
    const auto sent = send_handover(dir.path(), kName, {1, {1, 2}}, {.find_listener = 5s, .answer = 2s});
    starter.join();
    EXPECT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(inbox.count(), 1u);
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
    const auto sent = send_handover(dir.path(), kName, {1, {1}}, {.find_listener = 1s, .answer = 300ms});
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
    EXPECT_FALSE(send_handover(dir.path(), kName, huge));
    // A header that announces more than the cap, and one cut short.
    send_raw(socket_file(dir.path()), {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    send_raw(socket_file(dir.path()), {1, 0, 0});
    ASSERT_TRUE(send_handover(dir.path(), kName, {7, {9}}));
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
    EXPECT_TRUE(send_handover(dir.path(), kName, {1, {}}));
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
        const auto sent = send_handover(dir.path(), kName, {1, {1, 2}}, {.find_listener = 1s, .answer = 1s});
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

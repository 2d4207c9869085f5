// Chord presses shared between instances: which instance acts on a press, what the others are
// told, and how a render window answers what another instance tells or asks it.
#include <gtest/gtest.h>

#include "native/shell/instance_relay.h"
#include "shell_fakes.h"

namespace nuvra::native::shell::test {
namespace {

constexpr std::uint64_t kOwn = 0x10, kOther = 0x20, kThird = 0x30;
constexpr std::uint32_t kSet = message_id(AppMessage::SetClickThrough);
constexpr std::uint32_t kDiagnostics = message_id(AppMessage::DiagnosticsChord);

using Peer = pw::WindowOps::PeerWindow;
using PeerMessage = FakeWindow::PeerMessage;

TEST(InstanceRelay, TargetsFollowActiveThenTopmostVisibleWindow) {
    struct Case {
        const char* name;
        std::vector<RelayWindow> windows;
        std::vector<std::pair<std::size_t, bool>> click_through;  // index, on
        std::optional<std::size_t> diagnostics;
    };
    const std::vector<Case> cases{
        {"none active: the topmost shown one switches on", {{true, false, true}, {false, false, false}}, {{1, true}}, {}},
        {"none active, own on top and shown", {{true, false, false}, {false, false, false}}, {{0, true}}, {}},
        {"every active one switches off", {{false, true, false}, {true, false, false}, {false, true, true}},
         {{0, false}, {2, false}}, 0},
        {"none active and every one hidden: nobody", {{true, false, true}, {false, false, true}}, {}, {}},
        {"the diagnostics chord goes to the topmost active", {{false, false, false}, {true, true, false}}, {{1, false}}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::size_t, bool>> got;
        for (const RelayTarget& t : click_through_targets(c.windows)) got.emplace_back(t.index, t.on);
        EXPECT_EQ(got, c.click_through) << c.name;
        EXPECT_EQ(diagnostics_target(c.windows), c.diagnostics) << c.name;
    }
}

struct RelayFixture : ProcedureFixture {
    SharedWindowState& state = publish();
    RelayFixture() { state.output.screen_sharing = true; }
};

TEST(InstanceRelay, AloneThePressActsHereWithoutAnyMessage) {
    for (const bool known : {false, true}) {
        RelayFixture f;
        if (known) f.window.peers = {Peer{kOwn, 1, false, true}};
        f.send(pw::WM_HOTKEY, 1);
        EXPECT_TRUE(f.state.output.overlay_on);
        f.send(pw::WM_HOTKEY, 2);
        EXPECT_EQ(f.state.hotkeys.diagnostics_chord_count, 1u);
        EXPECT_TRUE(f.window.sent_to_peers.empty());
        EXPECT_TRUE(f.window.posted_to_peers.empty());
    }
}

TEST(InstanceRelay, TheClickThroughChordActsInTheRightInstances) {
    struct Case {
        const char* name;
        bool own_on, own_hidden, other_on;
        bool hung;  // the other does not answer
        bool own_on_after;
        std::vector<PeerMessage> posted;
    };
    const std::vector<Case> cases{
        {"own minimised, none on: the other switches on", false, true, false, false, false, {{kOther, kSet, 1}}},
        {"the other's overlay on: it switches off, own stays off", false, false, true, false, false, {{kOther, kSet, 0}}},
        // Switching the own overlay off also asks the others to take the chords over.
        {"both on: both switch off", true, false, true, false, false,
         {{kOther, message_id(AppMessage::RegisterHotkeys), 0}, {kOther, kSet, 0}}},
        {"other hung: counts as off, own (topmost shown) switches on", false, false, false, true, true, {}},
    };
    for (const Case& c : cases) {
        RelayFixture f;
        f.state.output.overlay_on = c.own_on;
        f.window.click_through = c.own_on;
        f.window.peers = {Peer{kOwn, 1, c.own_hidden, true}, Peer{kOther, 2, false, false}};
        if (!c.hung) f.window.peer_answers[kOther] = c.other_on ? 1 : 0;
        f.send(pw::WM_HOTKEY, 1);
        EXPECT_EQ(f.state.output.overlay_on, c.own_on_after) << c.name;
        EXPECT_EQ(f.window.sent_to_peers,
                  (std::vector<PeerMessage>{{kOther, message_id(AppMessage::QueryClickThrough), 0}}))
            << c.name;  // the own window is never asked
        EXPECT_EQ(f.window.posted_to_peers, c.posted) << c.name;
    }
}

TEST(InstanceRelay, NothingHappensWhenEveryWindowIsHiddenAndNoneIsOn) {
    RelayFixture f;
    f.window.peers = {Peer{kOther, 2, true, false}, Peer{kOwn, 1, true, true}};
    f.window.peer_answers[kOther] = 0;
    f.send(pw::WM_HOTKEY, 1);
    EXPECT_FALSE(f.state.output.overlay_on);
    EXPECT_TRUE(f.window.posted_to_peers.empty());
}

TEST(InstanceRelay, TheDiagnosticsChordGoesToTheTopmostInstanceWithItsOverlayOn) {
    {
        RelayFixture f;  // the other one is higher: it gets the press
        f.state.output.overlay_on = true;
        f.window.peers = {Peer{kOther, 2, false, false}, Peer{kOwn, 1, false, true}, Peer{kThird, 3, false, false}};
        f.window.peer_answers = {{kOther, 1}, {kThird, 1}};
        f.send(pw::WM_HOTKEY, 2);
        EXPECT_EQ(f.state.hotkeys.diagnostics_chord_count, 0u);
        EXPECT_EQ(f.window.posted_to_peers, (std::vector<PeerMessage>{{kOther, kDiagnostics, 0}}));
    }
    {
        RelayFixture f;  // the own one is higher: counted here
        f.state.output.overlay_on = true;
        f.window.peers = {Peer{kOwn, 1, false, true}, Peer{kOther, 2, false, false}};
        f.window.peer_answers = {{kOther, 1}};
        f.send(pw::WM_HOTKEY, 2);
        EXPECT_EQ(f.state.hotkeys.diagnostics_chord_count, 1u);
        EXPECT_TRUE(f.window.posted_to_peers.empty());
    }
}

TEST(InstanceRelay, AGoneTargetMissesThePressAndNothingElseHappens) {
    RelayFixture f;
    f.window.peers = {Peer{kOther, 2, false, false}, Peer{kOwn, 1, false, true}};
    f.window.peer_answers[kOther] = 0;
    f.window.gone_peers = {kOther};
    f.send(pw::WM_HOTKEY, 1);
    EXPECT_FALSE(f.state.output.overlay_on);
    EXPECT_TRUE(f.window.posted_to_peers.empty());
}

TEST(InstanceRelay, AWindowAnswersAndObeysOtherInstances) {
    RelayFixture f;
    EXPECT_EQ(f.send(message_id(AppMessage::QueryClickThrough)), 0);
    f.send(kSet, 1);
    EXPECT_TRUE(f.state.output.overlay_on);
    EXPECT_EQ(f.send(message_id(AppMessage::QueryClickThrough)), 1);
    f.window.calls.clear();
    f.send(kSet, 1);  // already on: a repeated or crossed message never toggles twice
    EXPECT_TRUE(f.window.calls.empty());
    f.send(kSet, 0);
    EXPECT_FALSE(f.state.output.overlay_on);

    f.send(kDiagnostics);
    EXPECT_EQ(f.state.hotkeys.diagnostics_chord_count, 1u);
    f.state.ui.ui_hidden = true;
    f.send(kDiagnostics);
    EXPECT_EQ(f.state.hotkeys.diagnostics_chord_count, 1u);
}

TEST(InstanceRelay, ClosingAsksTheOthersToTakeTheChordsOver) {
    RelayFixture f;
    f.window.peers = {Peer{kOther, 2, false, false}, Peer{kOwn, 1, false, true}, Peer{kThird, 3, true, false}};
    f.send(pw::WM_DESTROY);
    const std::uint32_t reregister = message_id(AppMessage::RegisterHotkeys);
    EXPECT_EQ(f.window.posted_to_peers, (std::vector<PeerMessage>{{kOther, reregister, 0}, {kThird, reregister, 0}}));
}

TEST(InstanceRelay, AChordHeldByAnotherInstanceIsNoFailure) {
    RelayFixture f;
    f.window.hotkey_results[1] = fail(ErrorKind::PermissionDenied, "held");
    f.window.peers = {Peer{kOther, 2, false, false}, Peer{kOwn, 1, false, true}};
    f.send(message_id(AppMessage::RegisterHotkeys));
    EXPECT_TRUE(take_toast_texts(f.state.toast_queue).empty());
    f.window.peers.clear();  // nobody else: a real failure
    f.send(message_id(AppMessage::RegisterHotkeys));
    EXPECT_EQ(take_toast_texts(f.state.toast_queue).size(), 1u);
}

}  // namespace
}  // namespace nuvra::native::shell::test

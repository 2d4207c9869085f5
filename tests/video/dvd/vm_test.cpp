// Navigation commands and the navigation machine: decoding, register arithmetic, command groups
// and the moves between chains, on small discs built in memory and on a dvdauthor disc whose
// first-play chain jumps to title 2.
#include <gtest/gtest.h>
#include <pthread.h>

#include "dvd_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "video/dvd/navigator.h"

namespace nuvra::video::dvd {
namespace {

namespace fs = std::filesystem;

Command bytes(std::initializer_list<int> list) {
    Command c{};
    std::size_t i = 0;
    for (int b : list) c[i++] = static_cast<std::uint8_t>(b);
    return c;
}

TEST(DvdCommands, DecodeTable) {
    struct Case {
        Command in;
        DvdCommand expected;
    };
    DvdCommand goto5;
    goto5.instruction = {.kind = DvdInstruction::Kind::Goto, .line = 5};
    DvdCommand brk;
    brk.instruction.kind = DvdInstruction::Kind::Break;
    DvdCommand pml;
    pml.instruction = {.kind = DvdInstruction::Kind::SetTmpPml, .line = 5, .level = 10};
    DvdCommand gated = goto5;
    gated.mode = ConditionMode::Gated;
    gated.comparison = {CompareOp::Eq, 0x12, Operand{true, 0x34}};
    DvdCommand top_program;
    top_program.link = LinkTo{DvdLink{LinkTarget::TopProgram, 0}, 3};
    DvdCommand chain;
    chain.link = LinkTo{DvdLink{LinkTarget::Chain, 4660}, std::nullopt};
    DvdCommand jump_tt;
    jump_tt.link = DvdJump{.kind = DvdJump::Kind::JumpTT, .title = 133};
    DvdCommand root_menu;
    root_menu.link = DvdJump{.kind = DvdJump::Kind::JumpSS, .target = ToSetMenu{7, 5, MenuKind::RootMenu}};
    DvdCommand call;
    call.link = DvdJump{.kind = DvdJump::Kind::CallSS, .target = ToSetMenu{0, 0, MenuKind::RootMenu}, .resume_cell = 7};
    DvdCommand streams;
    streams.instruction = {.kind = DvdInstruction::Kind::SetStreams, .audio = Operand{true, 1}, .subpicture = Operand{true, 2},
                           .angle = Operand{true, 3}};
    DvdCommand xor_set;
    xor_set.instruction = {.kind = DvdInstruction::Kind::Set, .op = SetOp::Xor, .gprm = 3, .source = Operand{true, 0x1234}};
    const DvdCommand nop;
    const Case cases[] = {
        {bytes({0, 0, 0, 0, 0, 0, 0, 0}), nop},
        {bytes({0x00, 0x01, 0, 0, 0, 0, 0, 0x05}), goto5},
        {bytes({0x00, 0x02, 0, 0, 0, 0, 0, 0}), brk},
        {bytes({0x00, 0x03, 0, 0, 0, 0, 0x0A, 0x05}), pml},
        {bytes({0x00, 0xA1, 0x00, 0x12, 0x00, 0x34, 0x00, 0x05}), gated},
        {bytes({0x20, 0x01, 0, 0, 0, 0, 0x0C, 0x05}), top_program},
        {bytes({0x20, 0x04, 0, 0, 0, 0, 0x92, 0x34}), chain},
        {bytes({0x30, 0x02, 0, 0, 0, 0x85, 0, 0}), jump_tt},
        {bytes({0x30, 0x06, 0x00, 0x05, 0x07, 0x83, 0, 0}), root_menu},
        {bytes({0x30, 0x08, 0x00, 0x00, 0x07, 0x83, 0, 0}), call},
        {bytes({0x51, 0x00, 0x00, 0x81, 0x82, 0x83, 0, 0}), streams},
        {bytes({0x7B, 0x00, 0x00, 0x03, 0x12, 0x34, 0, 0}), xor_set},
        // Undefined patterns decode as Nop.
        {bytes({0x00, 0x04, 0, 0, 0, 0, 0, 0}), nop},
        {bytes({0x20, 0x01, 0, 0, 0, 0, 0x00, 0x11}), nop},
        {bytes({0x30, 0x06, 0x00, 0x00, 0x00, 0x40, 0, 0}), nop},
        {bytes({0xE0, 0, 0, 0, 0, 0, 0, 0}), nop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_TRUE(dvd_decode_command(c.in) == c.expected);
    }
}

// A disc record with one title set of the given chains, and a video manager with its titles.
std::shared_ptr<DiscData> disc_of(std::vector<TitleSetChain> chains) {
    auto data = std::make_shared<DiscData>();
    data->vmg.title_set_count = 1;
    TitleSet set;
    set.chains = std::move(chains);
    data->title_sets.push_back(std::move(set));
    data->vmg.titles.push_back(TitleEntry{0, 1, 1, 1, 1});
    return data;
}

ProgramChain chain_of(unsigned cells) {
    ProgramChain chain;
    chain.cells.resize(cells);
    chain.program_map = {1};
    return chain;
}

TEST(DvdVmExec, ArithmeticSaturatesAndRandomFollowsItsGenerator) {
    DvdVm vm(disc_of({}));
    const auto set = [&](SetOp op, std::uint16_t a, std::uint16_t b) {
        vm.gprm[0].value = a;
        DvdCommand c;
        c.instruction = {.kind = DvdInstruction::Kind::Set, .op = op, .gprm = 0, .source = Operand{true, b}};
        dvd_vm_exec_command(vm, c);
        return vm.gprm[0].value;
    };
    EXPECT_EQ(set(SetOp::Add, 65000, 1000), 65535);
    EXPECT_EQ(set(SetOp::Sub, 5, 7), 0);
    EXPECT_EQ(set(SetOp::Mul, 256, 256), 65535);
    EXPECT_EQ(set(SetOp::Div, 9, 0), 65535);
    EXPECT_EQ(set(SetOp::Mod, 9, 0), 65535);
    vm.rng = 0x2545F491;
    EXPECT_EQ(set(SetOp::Rnd, 0, 6), 1);
    vm.rng = 0x2545F491;
    EXPECT_EQ(set(SetOp::Rnd, 0, 100), 47);

    // Counter mode: the register reads its value plus the whole seconds since the write.
    vm.gprm[1] = GeneralRegister{VmTime{100, 0}, 10};
    vm.now = VmTime{103, 500'000'000};
    EXPECT_EQ(dvd_read_register(vm, 1), 13);
    vm.now = VmTime{99, 0};
    EXPECT_EQ(dvd_read_register(vm, 1), 10);
    EXPECT_EQ(dvd_read_register(vm, 0x10), 0);
    EXPECT_EQ(dvd_read_register(vm, 0x80), vm.sprm[0]);
}

TEST(DvdVmExec, ALoopingPreCommandGroupStopsAfterTenThousandLinesAndTheChainPlays) {
    TitleSetChain looping{chain_of(3), true, 1};
    looping.chain.pre_commands = {bytes({0x71, 0x00, 0x00, 0x00, 0x00, 0x01, 0, 0}), bytes({0x00, 0x01, 0, 0, 0, 0, 0, 0x01})};
    DvdVm vm(disc_of({looping}));
    nuvra::test::LogCapture log;
    unsigned budget = kTransferBudget;
    const StepResult result = dvd_jump_title(vm, 1, 1, budget);
    EXPECT_TRUE(log.has("dvd: a command group ran 10000 lines without ending"));
    const auto* play = std::get_if<PlayStretch>(&result);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->first_cell, 1);
    EXPECT_EQ(play->last_cell, 3);
    EXPECT_EQ(vm.gprm[0].value, 1);
}

TEST(DvdVmExec, ChainsThatLinkToEachOtherStopWhenTheTransfersRunOut) {
    TitleSetChain one{chain_of(1), true, 1}, two{chain_of(1), false, 1};
    one.chain.pre_commands = {bytes({0x20, 0x04, 0, 0, 0, 0, 0, 2})};
    two.chain.pre_commands = {bytes({0x20, 0x04, 0, 0, 0, 0, 0, 1})};
    DvdVm vm(disc_of({one, two}));
    nuvra::test::LogCapture log;
    unsigned budget = kTransferBudget;
    EXPECT_TRUE(std::holds_alternative<StopPlayback>(dvd_jump_title(vm, 1, 1, budget)));
    EXPECT_EQ(vm.state, RunState::Stopped);
    EXPECT_FALSE(log.has("transfers without playing"));  // the last transfer was a chain entry
}

// Jumps that loop through pre-commands, or through empty chains' post-commands, run on a thread
// whose stack holds only a few dozen navigation steps: the steps must not nest once per transfer.
TEST(DvdVmExec, LoopingJumpsRunOutTheirTransfersOnASmallStack) {
    TitleSetChain one{chain_of(1), true, 1}, two{chain_of(1), false, 1};
    one.chain.pre_commands = {bytes({0x20, 0x04, 0, 0, 0, 0, 0, 2})};
    two.chain.pre_commands = {bytes({0x20, 0x04, 0, 0, 0, 0, 0, 1})};
    TitleSetChain empty_one{chain_of(0), true, 1}, empty_two{chain_of(0), false, 1};
    empty_one.chain.post_commands = {bytes({0x20, 0x04, 0, 0, 0, 0, 0, 2})};
    empty_two.chain.post_commands = {bytes({0x20, 0x04, 0, 0, 0, 0, 0, 1})};
    struct Run {
        std::shared_ptr<DiscData> disc;
        StepResult result;
        unsigned budget = kTransferBudget;
    };
    for (auto disc : {disc_of({one, two}), disc_of({empty_one, empty_two})}) {
        Run run{disc, PlayStretch{}};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 96 * 1024);
        pthread_t thread;
        const auto body = [](void* arg) -> void* {
            auto& r = *static_cast<Run*>(arg);
            DvdVm vm(r.disc);
            r.result = dvd_jump_title(vm, 1, 1, r.budget);
            return nullptr;
        };
        ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_TRUE(std::holds_alternative<StopPlayback>(run.result));
        EXPECT_EQ(run.budget, 0u);
    }
}

TEST(DvdVmExec, StretchesEndAtStillCellsAndAngleBlocksPickTheAngle) {
    ProgramChain chain = chain_of(6);
    chain.cells[2].still_time = 5;
    DvdVm vm(disc_of({TitleSetChain{chain, true, 1}}));
    unsigned budget = kTransferBudget;
    ASSERT_TRUE(std::holds_alternative<PlayStretch>(dvd_jump_title(vm, 1, 1, budget)));
    for (auto [cell, first, last] : {std::tuple{1, 1, 3}, std::tuple{4, 4, 6}}) {
        const auto play = std::get<PlayStretch>(dvd_play_cell(vm, cell, 0, budget));
        EXPECT_EQ(play.first_cell, first);
        EXPECT_EQ(play.last_cell, last);
    }
    ProgramChain angles = chain_of(5);
    angles.cells[2].block_mode = 1, angles.cells[3].block_mode = 2, angles.cells[4].block_mode = 3;
    DvdVm multi(disc_of({TitleSetChain{angles, true, 1}}));
    ASSERT_TRUE(std::holds_alternative<PlayStretch>(dvd_jump_title(multi, 1, 1, budget)));
    for (auto [angle, played] : {std::pair{2, 4}, std::pair{5, 3}, std::pair{0, 3}}) {
        multi.sprm[3] = static_cast<std::uint16_t>(angle);
        EXPECT_EQ(std::get<PlayStretch>(dvd_play_cell(multi, 4, 0, budget)).first_cell, played) << "angle " << angle;
    }
}

TEST(DvdVmExec, CallToAMenuAndResumeReturnToTheTitle) {
    ProgramChain title = chain_of(6);
    auto data = disc_of({TitleSetChain{title, true, 1}});
    MenuLanguageUnit unit;
    unit.language = {'e', 'n'};
    ProgramChain menu = chain_of(1);
    menu.still_time = 255;
    unit.chains.push_back(MenuChain{menu, MenuKind::RootMenu});
    data->title_sets[0]->menus.push_back(unit);
    DvdVm vm(data);
    unsigned budget = kTransferBudget;
    ASSERT_TRUE(std::holds_alternative<PlayStretch>(dvd_jump_title(vm, 1, 1, budget)));
    ASSERT_TRUE(std::holds_alternative<PlayStretch>(dvd_play_cell(vm, 5, 120'000'000, budget)));
    const DvdJump call{.kind = DvdJump::Kind::CallSS, .target = ToSetMenu{0, 0, MenuKind::RootMenu}};
    const auto in_menu = std::get<PlayStretch>(dvd_follow_jump(vm, call, budget));
    EXPECT_EQ(in_menu.domain, DvdDomain::SetMenu);
    ASSERT_TRUE(vm.resume);
    EXPECT_EQ(vm.resume->cell, 5);
    EXPECT_EQ(vm.resume->start_100ns, 120'000'000u);
    const auto back = std::get<PlayStretch>(dvd_resume(vm, budget));
    EXPECT_EQ(back.domain, DvdDomain::Title);
    EXPECT_EQ(back.first_cell, 5);
    EXPECT_EQ(back.start_100ns, 120'000'000u);
    EXPECT_FALSE(vm.resume);
}

// Playback running from cell 1 into cell 3 runs the command of cell 2, which links to chain 2; a
// jump of playback only notes the cell.
TEST(DvdVmExec, CellsCrossedRunTheCommandsOfTheCellsLeft) {
    TitleSetChain one{chain_of(3), true, 1}, two{chain_of(2), false, 1};
    one.chain.cells[1].cell_command = 1;
    one.chain.cell_commands = {bytes({0x20, 0x04, 0, 0, 0, 0, 0, 2})};
    DvdVm vm(disc_of({one, two}));
    unsigned budget = kTransferBudget;
    ASSERT_EQ(std::get<PlayStretch>(dvd_jump_title(vm, 1, 1, budget)).last_cell, 3);
    dvd_vm_cell_progress(vm, 3, 500);
    EXPECT_EQ(vm.cell, 3);
    EXPECT_EQ(vm.start_100ns, 500u);
    EXPECT_FALSE(dvd_vm_cells_crossed(vm, 1, 0));  // back to cell 1: nothing runs
    EXPECT_EQ(vm.cell, 1);
    const auto moved = dvd_vm_cells_crossed(vm, 3, 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(std::get<PlayStretch>(*moved).chain, 2);
}

// A disc with menus whose first-play chain jumps to title 2 (red) while title 1 (blue) is longer.
TEST(DvdNavigation, FirstPlayJumpingToTitleTwoPlaysTitleTwo) {
    nuvra::test::TempDir dir;
    ASSERT_TRUE(test::make_dvd_mpeg(dir.path() / "menu.mpg", 1, "green"));
    ASSERT_TRUE(test::make_dvd_mpeg(dir.path() / "long.mpg", 4, "blue"));
    ASSERT_TRUE(test::make_dvd_mpeg(dir.path() / "red.mpg", 2, "red"));
    ASSERT_TRUE(test::author_dvd(dir.path(), R"(<dvdauthor dest="disc">
<vmgm><fpc>jump title 2;</fpc><menus><pgc entry="title"><vob file="menu.mpg"/><post>jump title 1;</post></pgc></menus></vmgm>
<titleset><titles><pgc><vob file="long.mpg"/></pgc><pgc><vob file="red.mpg"/></pgc></titles></titleset></dvdauthor>)"));
    auto disc = read_vmg_ifo(dir.path() / "disc");
    ASSERT_TRUE(disc) << disc.error().text();
    ASSERT_TRUE(disc->data->vmg.first_play);
    const auto resolved = dvd_resolve_request(*disc, TitleRequest{});
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->title_known);
    EXPECT_EQ(resolved->title, 2u);
    EXPECT_NEAR(static_cast<double>(resolved->position.duration), 2e7, 1e6);
    // Without a number but named: title 1; a missing number falls back to the longest.
    EXPECT_EQ(dvd_resolve_request(*disc, TitleRequest{1})->title, 1u);
    nuvra::test::LogCapture log;
    EXPECT_EQ(dvd_resolve_request(*disc, TitleRequest{9})->title, 1u);
    EXPECT_TRUE(log.has("dvd: title 9 is not on the disc; playing the longest"));
}

}  // namespace
}  // namespace nuvra::video::dvd

namespace nuvra::video::dvd {
namespace {

// The title menu's buttons come from its NAV pack; the highlight moves to a neighbour and the
// activated button's command jumps to its title.
TEST(DvdNavigation, TitleMenuButtonsMoveAndActivate) {
    nuvra::test::TempDir dir;
    const fs::path root = test::make_menu_disc(dir.path(), "red", "blue", 2);
    ASSERT_FALSE(root.empty());
    auto disc = read_vmg_ifo(root);
    ASSERT_TRUE(disc) << disc.error().text();
    DvdNavigator nav;
    nav.disc = std::move(*disc);
    nav.disc_path = root;
    const auto first = std::get<PlayStretch>(dvd_start_navigation(nav));
    EXPECT_EQ(first.domain, DvdDomain::ManagerMenu);
    const auto action = std::get<PlayAction>(dvd_apply_vm_result(nav, first));
    dvd_enter_stretch(nav, action.request);
    ASSERT_TRUE(nav.buttons);
    ASSERT_EQ(nav.buttons->size(), 2u);
    EXPECT_EQ((*nav.buttons)[0].x0, 100);
    EXPECT_EQ((*nav.buttons)[0].y0, 100);
    EXPECT_EQ((*nav.buttons)[1].y1, 360);
    EXPECT_EQ((*nav.buttons)[0].down, 2);
    // The menu's last cell holds its picture without end.
    EXPECT_TRUE(std::holds_alternative<NothingAction>(dvd_apply_vm_result(nav, dvd_vm_stretch_end(nav))));
    EXPECT_EQ(nav.still, DvdNavigator::Still::Forever);

    EXPECT_EQ(dvd_highlighted_button(nav), 1u);
    EXPECT_FALSE(dvd_move_highlight(nav, 0));  // nothing above the first button
    EXPECT_TRUE(dvd_move_highlight(nav, 1));
    EXPECT_EQ(dvd_highlighted_button(nav), 2u);
    EXPECT_EQ(nav.vm->sprm[8], 2048);
    const auto title = std::get<PlayAction>(dvd_activate_button(nav, dvd_highlighted_button(nav)));
    EXPECT_TRUE(title.title_known);
    EXPECT_EQ(title.title, 2u);
    EXPECT_EQ(title.request.domain, DvdDomain::Title);
    EXPECT_EQ(dvd_activate_button(nav, 3).index(), NavAction(NothingAction{}).index());
}

}  // namespace
}  // namespace nuvra::video::dvd

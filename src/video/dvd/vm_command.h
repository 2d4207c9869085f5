// The 8-byte navigation commands of program chains and menu buttons: decoding into a condition,
// an instruction and a link, and evaluating one command against the machine's registers. Undefined
// bit patterns decode as Nop (logged at debug level); arithmetic saturates; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "video/dvd/ifo.h"

namespace nuvra::video::dvd {

struct DvdVm;

enum class LinkTarget : std::uint8_t {
    None, TopCell, NextCell, PreviousCell, TopProgram, NextProgram, PreviousProgram, TopChain, NextChain,
    PreviousChain, GoUp, ChainTail, Resume, Chain, Chapter, Program, Cell,
};
const char* link_target_name(LinkTarget target);

struct DvdLink {
    LinkTarget target = LinkTarget::None;
    std::uint16_t number = 0;  // Chain, Chapter, Program, Cell
    bool operator==(const DvdLink&) const = default;
};

struct ToFirstPlay {
    bool operator==(const ToFirstPlay&) const = default;
};
struct ToManagerMenu {
    MenuKind menu = MenuKind::TitleMenu;
    bool operator==(const ToManagerMenu&) const = default;
};
struct ToSetMenu {
    std::uint8_t title_set = 0;  // 0: the current title set
    std::uint8_t title = 0;      // 0: none
    MenuKind menu = MenuKind::RootMenu;
    bool operator==(const ToSetMenu&) const = default;
};
struct ToManagerChain {
    std::uint16_t chain = 0;
    bool operator==(const ToManagerChain&) const = default;
};
using SystemTarget = std::variant<ToFirstPlay, ToManagerMenu, ToSetMenu, ToManagerChain>;

struct DvdJump {
    enum class Kind : std::uint8_t { JumpSS, CallSS, Exit, JumpTT, JumpVtsTt, JumpVtsPtt };
    Kind kind = Kind::Exit;
    SystemTarget target;
    std::uint8_t resume_cell = 0;  // CallSS
    std::uint8_t title = 0;        // JumpTT, JumpVTS_TT, JumpVTS_PTT
    std::uint16_t part = 0;        // JumpVTS_PTT
    bool operator==(const DvdJump&) const = default;
};

struct NoLink {
    bool operator==(const NoLink&) const = default;
};
struct LinkTo {
    DvdLink target;
    std::optional<std::uint8_t> button;
    bool operator==(const LinkTo&) const = default;
};
using CommandLink = std::variant<NoLink, LinkTo, DvdJump>;

enum class ConditionMode : std::uint8_t { Always, Gated, LinkGated, SetGated };
enum class CompareOp : std::uint8_t { None, BitTest, Eq, Ne, Ge, Gt, Le, Lt };

struct Operand {
    bool immediate = false;
    std::uint16_t value = 0;  // the immediate, or the register byte
    bool operator==(const Operand&) const = default;
};

struct Comparison {
    CompareOp op = CompareOp::None;
    std::uint8_t left = 0;
    Operand right;
    bool operator==(const Comparison&) const = default;
};

enum class SetOp : std::uint8_t { None, Mov, Swp, Add, Sub, Mul, Div, Mod, Rnd, And, Or, Xor };

struct DvdInstruction {
    enum class Kind : std::uint8_t { Nop, Goto, Break, SetTmpPml, Set, SetStreams, SetNavTimer, SetGprmMode, SetMixMode, SetButton };
    Kind kind = Kind::Nop;
    std::uint8_t line = 0;   // Goto, SetTmpPml
    std::uint8_t level = 0;  // SetTmpPml
    SetOp op = SetOp::None;
    std::uint8_t gprm = 0;   // Set destination, SetGprmMode target
    Operand source;          // Set source, SetNavTimer/SetGprmMode/SetMixMode/SetButton value
    std::optional<Operand> audio, subpicture, angle;  // SetStreams
    std::uint16_t chain = 0;  // SetNavTimer
    bool counter = false;     // SetGprmMode
    bool operator==(const DvdInstruction&) const = default;
};

struct DvdCommand {
    CommandLink link;
    ConditionMode mode = ConditionMode::Always;
    Comparison comparison;
    DvdInstruction instruction;
    bool operator==(const DvdCommand&) const = default;
};

enum class Flow : std::uint8_t { Continue, GotoLine, BreakGroup };
struct CommandOutcome {
    Flow flow = Flow::Continue;
    std::uint8_t line = 0;
    CommandLink link;
};

DvdCommand dvd_decode_command(const Command& bytes);
bool dvd_vm_compare(DvdVm& vm, const Comparison& comparison);
CommandOutcome dvd_vm_exec_command(DvdVm& vm, const DvdCommand& command);

}  // namespace nuvra::video::dvd

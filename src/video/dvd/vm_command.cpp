#include "video/dvd/vm_command.h"

#include <fmt/core.h>

#include "logging/logging.h"
#include "video/dvd/vm.h"

namespace nuvra::video::dvd {
namespace {

struct Bits {
    std::uint64_t v = 0;
    std::uint64_t operator()(unsigned high, unsigned low) const { return (v >> low) & ((std::uint64_t{1} << (high - low + 1)) - 1); }
    bool bit(unsigned n) const { return (v >> n) & 1; }
};

struct Undefined {};

std::optional<LinkTarget> sub_instruction(unsigned code) {
    switch (code) {
        case 0: return LinkTarget::None;
        case 1: return LinkTarget::TopCell;
        case 2: return LinkTarget::NextCell;
        case 3: return LinkTarget::PreviousCell;
        case 5: return LinkTarget::TopProgram;
        case 6: return LinkTarget::NextProgram;
        case 7: return LinkTarget::PreviousProgram;
        case 9: return LinkTarget::TopChain;
        case 10: return LinkTarget::NextChain;
        case 11: return LinkTarget::PreviousChain;
        case 12: return LinkTarget::GoUp;
        case 13: return LinkTarget::ChainTail;
        case 16: return LinkTarget::Resume;
        default: return std::nullopt;
    }
}

std::optional<std::uint8_t> button_of(const Bits& b) {
    const auto button = static_cast<std::uint8_t>(b(15, 10));
    return button == 0 ? std::nullopt : std::optional(button);
}

std::optional<CommandLink> link_sins(const Bits& b) {
    const auto target = sub_instruction(static_cast<unsigned>(b(4, 0)));
    if (!target) return std::nullopt;
    return CommandLink{LinkTo{DvdLink{*target, 0}, button_of(b)}};
}

std::optional<CommandLink> decode_link(const Bits& b) {
    switch (b(51, 48)) {
        case 0: return CommandLink{NoLink{}};
        case 1: return link_sins(b);
        case 4: return CommandLink{LinkTo{DvdLink{LinkTarget::Chain, static_cast<std::uint16_t>(b(14, 0))}, std::nullopt}};
        case 5: return CommandLink{LinkTo{DvdLink{LinkTarget::Chapter, static_cast<std::uint16_t>(b(9, 0))}, button_of(b)}};
        case 6: return CommandLink{LinkTo{DvdLink{LinkTarget::Program, static_cast<std::uint16_t>(b(6, 0))}, button_of(b)}};
        case 7: return CommandLink{LinkTo{DvdLink{LinkTarget::Cell, static_cast<std::uint16_t>(b(7, 0))}, button_of(b)}};
        default: return std::nullopt;
    }
}

Operand imm(std::uint64_t v) { return Operand{true, static_cast<std::uint16_t>(v)}; }
Operand reg(std::uint64_t v) { return Operand{false, static_cast<std::uint16_t>(v)}; }

void set_comparison(DvdCommand& c, const Bits& b, std::uint8_t left, Operand right, ConditionMode when_set) {
    const auto op = static_cast<CompareOp>(b(54, 52));
    c.comparison = Comparison{op, left, right};
    c.mode = op == CompareOp::None ? ConditionMode::Always : when_set;
}
void c1(DvdCommand& c, const Bits& b) {
    set_comparison(c, b, static_cast<std::uint8_t>(b(39, 32)), b.bit(55) ? imm(b(31, 16)) : reg(b(23, 16)), ConditionMode::Gated);
}
void c2(DvdCommand& c, const Bits& b) {
    set_comparison(c, b, static_cast<std::uint8_t>(b(15, 8)), reg(b(7, 0)), ConditionMode::Gated);
}

std::optional<MenuKind> menu_id(std::uint64_t id) {
    if (id < 2 || id > 7) return std::nullopt;
    return static_cast<MenuKind>(id - 2);
}

std::optional<SystemTarget> system_target(const Bits& b, bool call) {
    switch (b(23, 22)) {
        case 0: return SystemTarget{ToFirstPlay{}};
        case 1: {
            const auto kind = menu_id(b(19, 16));
            if (!kind) return std::nullopt;
            return SystemTarget{ToManagerMenu{*kind}};
        }
        case 2: {
            const auto kind = menu_id(b(19, 16));
            if (!kind) return std::nullopt;
            if (call) return SystemTarget{ToSetMenu{0, 0, *kind}};
            return SystemTarget{ToSetMenu{static_cast<std::uint8_t>(b(31, 24)), static_cast<std::uint8_t>(b(39, 32)), *kind}};
        }
        default: return SystemTarget{ToManagerChain{static_cast<std::uint16_t>(b(46, 32))}};
    }
}

std::optional<DvdCommand> decode(const Bits& b) {
    DvdCommand c;
    const unsigned group = static_cast<unsigned>(b(63, 61));
    switch (group) {
        case 0: {
            c1(c, b);
            switch (b(51, 48)) {
                case 0: break;
                case 1: c.instruction = {.kind = DvdInstruction::Kind::Goto, .line = static_cast<std::uint8_t>(b(7, 0))}; break;
                case 2: c.instruction.kind = DvdInstruction::Kind::Break; break;
                case 3:
                    c.instruction = {.kind = DvdInstruction::Kind::SetTmpPml, .line = static_cast<std::uint8_t>(b(7, 0)),
                                     .level = static_cast<std::uint8_t>(b(11, 8))};
                    break;
                default: return std::nullopt;
            }
            return c;
        }
        case 1: {
            if (!b.bit(60)) {
                c1(c, b);
                auto link = decode_link(b);
                if (!link) return std::nullopt;
                c.link = *link;
                return c;
            }
            c2(c, b);
            DvdJump jump;
            switch (b(51, 48)) {
                case 1: jump.kind = DvdJump::Kind::Exit; break;
                case 2: jump = {.kind = DvdJump::Kind::JumpTT, .title = static_cast<std::uint8_t>(b(23, 16))}; break;
                case 3: jump = {.kind = DvdJump::Kind::JumpVtsTt, .title = static_cast<std::uint8_t>(b(23, 16))}; break;
                case 5:
                    jump = {.kind = DvdJump::Kind::JumpVtsPtt, .title = static_cast<std::uint8_t>(b(23, 16)),
                            .part = static_cast<std::uint16_t>(b(41, 32))};
                    break;
                case 6:
                case 8: {
                    const bool call = b(51, 48) == 8;
                    auto target = system_target(b, call);
                    if (!target) return std::nullopt;
                    jump.kind = call ? DvdJump::Kind::CallSS : DvdJump::Kind::JumpSS;
                    jump.target = *target;
                    if (call) jump.resume_cell = static_cast<std::uint8_t>(b(31, 24));
                    break;
                }
                default: return std::nullopt;
            }
            c.link = jump;
            return c;
        }
        case 2: {
            c2(c, b);
            const bool immediate = b.bit(60);
            DvdInstruction& in = c.instruction;
            switch (b(59, 56)) {
                case 1:
                    in.kind = DvdInstruction::Kind::SetStreams;
                    if (b.bit(39)) in.audio = immediate ? imm(b(38, 32)) : reg(b(35, 32));
                    if (b.bit(31)) in.subpicture = immediate ? imm(b(30, 24)) : reg(b(27, 24));
                    if (b.bit(23)) in.angle = immediate ? imm(b(22, 16)) : reg(b(19, 16));
                    break;
                case 2:
                    in.kind = DvdInstruction::Kind::SetNavTimer;
                    in.source = immediate ? imm(b(47, 32)) : reg(b(35, 32));
                    in.chain = static_cast<std::uint16_t>(b(31, 16));
                    break;
                case 3:
                    in.kind = DvdInstruction::Kind::SetGprmMode;
                    in.source = immediate ? imm(b(47, 32)) : reg(b(35, 32));
                    in.counter = b.bit(23);
                    in.gprm = static_cast<std::uint8_t>(b(19, 16));
                    break;
                case 4:
                    in.kind = DvdInstruction::Kind::SetMixMode;
                    in.source = immediate ? imm(b(31, 16)) : reg(b(19, 16));
                    break;
                case 6:
                    in.kind = DvdInstruction::Kind::SetButton;
                    in.source = immediate ? imm(b(31, 16)) : reg(b(19, 16));
                    break;
                default: return std::nullopt;
            }
            if (c.comparison.op == CompareOp::None) {
                auto link = decode_link(b);
                if (!link) return std::nullopt;
                c.link = *link;
            }
            return c;
        }
        case 3: {
            const unsigned op = static_cast<unsigned>(b(59, 56));
            if (op == 0 || op > 11) return std::nullopt;
            c.instruction = {.kind = DvdInstruction::Kind::Set, .op = static_cast<SetOp>(op),
                             .gprm = static_cast<std::uint8_t>(b(35, 32)),
                             .source = b.bit(60) ? imm(b(31, 16)) : reg(b(23, 16))};
            set_comparison(c, b, static_cast<std::uint8_t>(b(47, 40)), b.bit(55) ? imm(b(15, 0)) : reg(b(7, 0)),
                           ConditionMode::Gated);
            if (c.comparison.op == CompareOp::None) {
                auto link = decode_link(b);
                if (!link) return std::nullopt;
                c.link = *link;
            }
            return c;
        }
        case 4:
        case 5:
        case 6: {
            const unsigned op = static_cast<unsigned>(b(59, 56));
            const auto destination = static_cast<std::uint8_t>(b(51, 48));
            Operand source;
            if (group == 4) {
                source = b.bit(60) ? imm(b(47, 32)) : reg(b(39, 32));
                set_comparison(c, b, destination, b.bit(55) ? imm(b(31, 16)) : reg(b(23, 16)), ConditionMode::LinkGated);
            } else {
                if (b.bit(60)) return std::nullopt;
                source = reg(b(47, 40));
                set_comparison(c, b, static_cast<std::uint8_t>(b(39, 32)), b.bit(55) ? imm(b(31, 16)) : reg(b(23, 16)),
                               group == 5 ? ConditionMode::Gated : ConditionMode::SetGated);
            }
            if (op >= 1 && op <= 11)
                c.instruction = {.kind = DvdInstruction::Kind::Set, .op = static_cast<SetOp>(op), .gprm = destination, .source = source};
            auto link = link_sins(b);
            if (!link) return std::nullopt;
            c.link = *link;
            return c;
        }
        default: return std::nullopt;
    }
}

std::uint16_t operand_value(const DvdVm& vm, const Operand& operand) {
    return operand.immediate ? operand.value : dvd_read_register(vm, static_cast<std::uint8_t>(operand.value));
}
// Register-form operands of the system sets name a GPRM by 4 bits.
std::uint16_t system_operand(const DvdVm& vm, const Operand& operand) {
    return operand.immediate ? operand.value : dvd_read_register(vm, static_cast<std::uint8_t>(operand.value & 15));
}

std::uint16_t saturate(std::uint32_t v) { return v > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(v); }

void run_set(DvdVm& vm, const DvdInstruction& in) {
    const std::uint16_t a = dvd_read_register(vm, in.gprm);
    const std::uint16_t b = operand_value(vm, in.source);
    std::uint16_t result = b;
    switch (in.op) {
        case SetOp::Mov: break;
        case SetOp::Swp:
            if (!in.source.immediate && in.source.value <= 0x0F) dvd_write_gprm(vm, static_cast<std::uint8_t>(in.source.value), a);
            break;
        case SetOp::Add: result = saturate(std::uint32_t{a} + b); break;
        case SetOp::Sub: result = b > a ? 0 : static_cast<std::uint16_t>(a - b); break;
        case SetOp::Mul: result = saturate(std::uint32_t{a} * b); break;
        case SetOp::Div: result = b == 0 ? 0xFFFF : static_cast<std::uint16_t>(a / b); break;
        case SetOp::Mod: result = b == 0 ? 0xFFFF : static_cast<std::uint16_t>(a % b); break;
        case SetOp::Rnd: {
            std::uint32_t x = vm.rng;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            vm.rng = x;
            result = b == 0 ? 0 : static_cast<std::uint16_t>(x % b + 1);
            break;
        }
        case SetOp::And: result = a & b; break;
        case SetOp::Or: result = a | b; break;
        case SetOp::Xor: result = a ^ b; break;
        case SetOp::None: return;
    }
    dvd_write_gprm(vm, in.gprm, result);
}

void run_instruction(DvdVm& vm, const DvdInstruction& in) {
    using Kind = DvdInstruction::Kind;
    switch (in.kind) {
        case Kind::Nop:
        case Kind::Goto:
        case Kind::Break: break;
        case Kind::SetTmpPml: vm.sprm[13] = in.level; break;
        case Kind::Set: run_set(vm, in); break;
        case Kind::SetStreams:
            if (in.audio) vm.sprm[1] = system_operand(vm, *in.audio);
            if (in.subpicture) vm.sprm[2] = system_operand(vm, *in.subpicture) & 0x7F;
            if (in.angle) vm.sprm[3] = system_operand(vm, *in.angle);
            break;
        case Kind::SetNavTimer:
            vm.sprm[9] = system_operand(vm, in.source);
            vm.sprm[10] = in.chain;
            vm.timer_start = vm.now;
            break;
        case Kind::SetGprmMode:
            vm.gprm[in.gprm & 15].value = system_operand(vm, in.source);
            vm.gprm[in.gprm & 15].counter_start = in.counter ? std::optional(vm.now) : std::nullopt;
            break;
        case Kind::SetMixMode: vm.sprm[11] = system_operand(vm, in.source); break;
        case Kind::SetButton: vm.sprm[8] = system_operand(vm, in.source); break;
    }
}

}  // namespace

const char* link_target_name(LinkTarget target) {
    static constexpr const char* kNames[] = {"None", "TopCell", "NextCell", "PreviousCell", "TopProgram", "NextProgram",
                                             "PreviousProgram", "TopChain", "NextChain", "PreviousChain", "GoUp",
                                             "ChainTail", "Resume", "Chain", "Chapter", "Program", "Cell"};
    return kNames[static_cast<std::size_t>(target)];
}

DvdCommand dvd_decode_command(const Command& bytes) {
    Bits b;
    for (std::uint8_t byte : bytes) b.v = b.v << 8 | byte;
    if (auto command = decode(b)) return *command;
    NUVRA_LOG_DEBUG(kLogTarget, "dvd: undefined navigation command {:016x}", b.v);
    return DvdCommand{};
}

bool dvd_vm_compare(DvdVm& vm, const Comparison& c) {
    const std::uint16_t left = dvd_read_register(vm, c.left);
    const std::uint16_t right = operand_value(vm, c.right);
    switch (c.op) {
        case CompareOp::None: return true;
        case CompareOp::BitTest: return (left & right) != 0;
        case CompareOp::Eq: return left == right;
        case CompareOp::Ne: return left != right;
        case CompareOp::Ge: return left >= right;
        case CompareOp::Gt: return left > right;
        case CompareOp::Le: return left <= right;
        case CompareOp::Lt: return left < right;
    }
    return false;
}

CommandOutcome dvd_vm_exec_command(DvdVm& vm, const DvdCommand& command) {
    CommandOutcome out;
    bool run = true, link = true;
    switch (command.mode) {
        case ConditionMode::Always: break;
        case ConditionMode::Gated:
            if (!dvd_vm_compare(vm, command.comparison)) return out;
            break;
        case ConditionMode::LinkGated:
            run_instruction(vm, command.instruction);
            run = false;
            link = dvd_vm_compare(vm, command.comparison);
            break;
        case ConditionMode::SetGated: run = dvd_vm_compare(vm, command.comparison); break;
    }
    if (run) run_instruction(vm, command.instruction);
    using Kind = DvdInstruction::Kind;
    if (command.instruction.kind == Kind::Goto || command.instruction.kind == Kind::SetTmpPml) {
        out.flow = Flow::GotoLine;
        out.line = command.instruction.line;
    } else if (command.instruction.kind == Kind::Break) {
        out.flow = Flow::BreakGroup;
    }
    if (!link) return out;
    if (const auto* to = std::get_if<LinkTo>(&command.link); to && to->target.target == LinkTarget::None) {
        if (to->button) vm.sprm[8] = static_cast<std::uint16_t>(*to->button * 1024);
        return out;
    }
    out.link = command.link;
    return out;
}

}  // namespace nuvra::video::dvd

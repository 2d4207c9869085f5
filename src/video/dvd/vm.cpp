#include "video/dvd/vm.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "core/assert.h"

#include "core/ascii.h"
#include "logging/logging.h"

namespace nuvra::video::dvd {
namespace {

std::mutex g_language_mutex;
DvdLanguages g_languages;

std::optional<std::array<char, 2>> two_letters(std::string_view code) {
    if (code.size() < 2 || !ascii::is_alpha(code[0]) || !ascii::is_alpha(code[1])) return std::nullopt;
    return std::array<char, 2>{ascii::to_lower(code[0]), ascii::to_lower(code[1])};
}

std::uint16_t letters_register(const std::optional<std::array<char, 2>>& letters) {
    if (!letters) return 0xFFFF;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>((*letters)[0]) << 8 | static_cast<std::uint8_t>((*letters)[1]));
}

std::uint64_t elapsed_seconds(const VmTime& from, const VmTime& to) {
    if (to < from) return 0;
    std::uint64_t seconds = to.seconds - from.seconds;
    if (to.nanoseconds < from.nanoseconds) --seconds;
    return seconds;
}

const std::vector<MenuLanguageUnit>* menu_units(const DvdVm& vm, DvdDomain domain, std::uint8_t title_set) {
    if (domain == DvdDomain::ManagerMenu) return &vm.disc->vmg.menus;
    if (domain == DvdDomain::SetMenu) {
        const TitleSet* set = vm.disc->title_set(title_set);
        return set ? &set->menus : nullptr;
    }
    return nullptr;
}

const ProgramChain* find_chain(const DvdVm& vm, DvdDomain domain, std::uint8_t title_set, std::uint16_t chain) {
    switch (domain) {
        case DvdDomain::FirstPlay: return vm.disc->vmg.first_play ? &*vm.disc->vmg.first_play : nullptr;
        case DvdDomain::ManagerMenu:
        case DvdDomain::SetMenu: {
            const auto* units = menu_units(vm, domain, title_set);
            if (!units || units->empty() || chain == 0) return nullptr;
            const MenuLanguageUnit& unit = (*units)[dvd_menu_unit_index(vm, *units)];
            return chain <= unit.chains.size() ? &unit.chains[chain - 1].chain : nullptr;
        }
        case DvdDomain::Title: {
            const TitleSet* set = vm.disc->title_set(title_set);
            if (!set || chain == 0 || chain > set->chains.size()) return nullptr;
            return &set->chains[chain - 1].chain;
        }
    }
    return nullptr;
}

StepResult stop(DvdVm& vm) {
    vm.state = RunState::Stopped;
    return StopPlayback{};
}

// Menus and chains that jump to each other would nest the navigation steps once per transfer, up
// to the transfer budget, deeper than a thread's stack allows. Every step ends in a tail call to
// the next, so the calls that close such loops go through `then`: the outermost one runs them one
// after the other, after the frames of the step that asked for them are gone.
struct TailCalls {
    bool running = false;
    std::function<StepResult()> next;
};
thread_local TailCalls t_tail_calls;

// `call` must capture only values, and references that outlive the navigation step (the VM and
// its budget).
StepResult then(std::function<StepResult()> call) {
    TailCalls& t = t_tail_calls;
    if (t.running) {
        NUVRA_ASSERT(!t.next, "a navigation step asked for two tail calls");
        t.next = std::move(call);
        return StopPlayback{};  // not seen: the caller returns it to the runner, which replaces it
    }
    t.running = true;
    struct Done {
        TailCalls& t;
        ~Done() {
            t.running = false;
            t.next = nullptr;
        }
    } done{t};
    StepResult result = call();
    while (t.next) {
        const std::function<StepResult()> step = std::move(t.next);
        t.next = nullptr;
        result = step();
    }
    return result;
}

}  // namespace

void dvd_update_part(DvdVm& vm) {
    const TitleSet* set = vm.disc->title_set(vm.title_set);
    if (!set || vm.sprm[5] == 0 || vm.sprm[5] > set->chapters.size()) return;
    const auto& parts = set->chapters[vm.sprm[5] - 1];
    for (std::size_t i = parts.size(); i-- > 0;) {
        if (parts[i].chain != vm.chain || parts[i].chain > set->chains.size()) continue;
        const auto& map = set->chains[parts[i].chain - 1].chain.program_map;
        if (parts[i].program >= 1 && parts[i].program <= map.size() && map[parts[i].program - 1] <= vm.cell) {
            vm.sprm[7] = static_cast<std::uint16_t>(i + 1);
            return;
        }
    }
}

namespace {

std::optional<unsigned> title_table_entry(const DvdVm& vm, std::uint8_t title_set, std::uint8_t title) {
    const auto& titles = vm.disc->vmg.titles;
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i].title_set == title_set && titles[i].title_set_title == title) return static_cast<unsigned>(i + 1);
    return std::nullopt;
}

StepResult play_program(DvdVm& vm, unsigned program, unsigned& budget) {
    const auto first = dvd_program_first_cell(vm, program);
    if (!first) return dvd_chain_tail(vm, budget);
    return dvd_play_cell(vm, *first, 0, budget);
}

}  // namespace

const char* domain_name(DvdDomain domain) {
    switch (domain) {
        case DvdDomain::FirstPlay: return "FirstPlay";
        case DvdDomain::ManagerMenu: return "ManagerMenu";
        case DvdDomain::SetMenu: return "SetMenu";
        case DvdDomain::Title: return "Title";
    }
    return "";
}

void dvd_language_registers(std::string_view ui_language, std::string_view audio, std::string_view subtitle) {
    DvdLanguages languages;
    languages.menu = two_letters(ui_language).value_or(std::array<char, 2>{'e', 'n'});
    languages.audio = two_letters(audio);
    languages.subpicture = two_letters(subtitle);
    std::lock_guard lock(g_language_mutex);
    g_languages = languages;
}

DvdLanguages dvd_language_preferences() {
    std::lock_guard lock(g_language_mutex);
    return g_languages;
}

DvdVm::DvdVm(std::shared_ptr<const DiscData> data) : disc(std::move(data)) {
    const DvdLanguages languages = dvd_language_preferences();
    sprm = {};
    sprm[0] = letters_register(languages.menu);
    sprm[1] = 15;
    sprm[2] = 62;
    sprm[3] = 1;
    sprm[4] = 1;
    sprm[5] = 1;
    sprm[7] = 1;
    sprm[8] = 1024;
    sprm[12] = 0x5553;
    sprm[13] = 15;
    sprm[14] = 0x0C00;
    sprm[15] = 0x5800;
    sprm[16] = letters_register(languages.audio);
    sprm[18] = letters_register(languages.subpicture);
    const std::uint8_t r = disc->vmg.region_mask;
    sprm[20] = r == 0xFF ? 1 : static_cast<std::uint8_t>((r + 1) & ~r);
}

std::uint16_t dvd_read_register(const DvdVm& vm, std::uint8_t reg) {
    if (reg <= 0x0F) {
        const GeneralRegister& g = vm.gprm[reg];
        if (!g.counter_start) return g.value;
        return static_cast<std::uint16_t>(g.value + elapsed_seconds(*g.counter_start, vm.now));
    }
    if (reg >= 0x80 && reg <= 0x97) return vm.sprm[reg - 0x80];
    return 0;
}

void dvd_write_gprm(DvdVm& vm, std::uint8_t index, std::uint16_t value) {
    GeneralRegister& g = vm.gprm[index & 15];
    g.value = value;
    if (g.counter_start) g.counter_start = vm.now;
}

std::size_t dvd_menu_unit_index(const DvdVm& vm, const std::vector<MenuLanguageUnit>& units) {
    for (std::size_t i = 0; i < units.size(); ++i)
        if ((units[i].language[0] << 8 | units[i].language[1]) == vm.sprm[0]) return i;
    return 0;
}

const ProgramChain* dvd_current_program_chain(const DvdVm& vm) { return find_chain(vm, vm.domain, vm.title_set, vm.chain); }

unsigned dvd_current_program(const DvdVm& vm) {
    const ProgramChain* chain = dvd_current_program_chain(vm);
    if (!chain) return 1;
    for (std::size_t p = chain->program_map.size(); p-- > 0;)
        if (chain->program_map[p] <= vm.cell) return static_cast<unsigned>(p + 1);
    return 1;
}

std::optional<unsigned> dvd_program_first_cell(const DvdVm& vm, unsigned program) {
    const ProgramChain* chain = dvd_current_program_chain(vm);
    if (!chain || program == 0 || program > chain->program_map.size()) return std::nullopt;
    return chain->program_map[program - 1];
}

std::uint8_t dvd_next_cell(const DvdVm& vm, std::uint8_t c) {
    const ProgramChain* chain = dvd_current_program_chain(vm);
    if (!chain || c >= chain->cells.size()) return static_cast<std::uint8_t>(c + 1);
    for (std::size_t i = c; i < chain->cells.size(); ++i)
        if (chain->cells[i].block_mode <= 1) return static_cast<std::uint8_t>(i + 1);
    return static_cast<std::uint8_t>(chain->cells.size() + 1);
}

CommandLink dvd_run_commands(DvdVm& vm, std::vector<Command> commands) {
    std::size_t i = 0;
    unsigned lines = kLineBudget;
    while (i < commands.size()) {
        if (lines == 0) {
            NUVRA_LOG_WARN(kLogTarget, "dvd: a command group ran {} lines without ending", kLineBudget);
            return NoLink{};
        }
        const CommandOutcome out = dvd_vm_exec_command(vm, dvd_decode_command(commands[i]));
        if (!std::holds_alternative<NoLink>(out.link)) return out.link;
        if (out.flow == Flow::BreakGroup) return NoLink{};
        --lines;
        i = out.flow == Flow::GotoLine ? (out.line == 0 ? 0 : out.line - 1u) : i + 1;
    }
    return NoLink{};
}

StepResult dvd_follow_link(DvdVm& vm, const CommandLink& link, unsigned& budget) {
    if (budget == 0) {
        NUVRA_LOG_WARN(kLogTarget, "dvd: navigation ran {} transfers without playing", kTransferBudget);
        return stop(vm);
    }
    --budget;
    if (const auto* jump = std::get_if<DvdJump>(&link)) return dvd_follow_jump(vm, *jump, budget);
    const auto* to = std::get_if<LinkTo>(&link);
    if (!to) return dvd_play_cell(vm, std::max<unsigned>(vm.cell, 1), vm.start_100ns, budget);
    if (to->button) vm.sprm[8] = static_cast<std::uint16_t>(*to->button * 1024);
    const ProgramChain* current = dvd_current_program_chain(vm);
    switch (to->target.target) {
        case LinkTarget::None: return dvd_play_cell(vm, vm.cell, vm.start_100ns, budget);
        case LinkTarget::TopCell: return dvd_play_cell(vm, vm.cell, 0, budget);
        case LinkTarget::NextCell: return dvd_play_cell(vm, dvd_next_cell(vm, vm.cell), 0, budget);
        case LinkTarget::PreviousCell: return dvd_play_cell(vm, std::max(vm.cell - 1, 1), 0, budget);
        case LinkTarget::TopProgram:
            return dvd_play_cell(vm, dvd_program_first_cell(vm, dvd_current_program(vm)).value_or(1), 0, budget);
        case LinkTarget::NextProgram: return play_program(vm, dvd_current_program(vm) + 1, budget);
        case LinkTarget::PreviousProgram:
            return dvd_play_cell(vm, dvd_program_first_cell(vm, std::max(dvd_current_program(vm) - 1, 1u)).value_or(1), 0, budget);
        case LinkTarget::TopChain: return dvd_enter_chain(vm, vm.domain, vm.title_set, vm.chain, true, std::nullopt, budget);
        case LinkTarget::NextChain:
        case LinkTarget::PreviousChain:
        case LinkTarget::GoUp: {
            std::uint16_t next = 0;
            if (current) {
                next = to->target.target == LinkTarget::NextChain       ? current->next_chain
                       : to->target.target == LinkTarget::PreviousChain ? current->previous_chain
                                                                        : current->goup_chain;
            }
            if (next == 0) {
                NUVRA_LOG_DEBUG(kLogTarget, "dvd: {} from a chain that names none", link_target_name(to->target.target));
                return dvd_play_cell(vm, vm.cell, vm.start_100ns, budget);
            }
            return dvd_enter_chain(vm, vm.domain, vm.title_set, next, true, std::nullopt, budget);
        }
        case LinkTarget::ChainTail: return dvd_chain_tail(vm, budget);
        case LinkTarget::Resume: return dvd_resume(vm, budget);
        case LinkTarget::Chain: return dvd_enter_chain(vm, vm.domain, vm.title_set, to->target.number, true, std::nullopt, budget);
        case LinkTarget::Chapter:
            return dvd_enter_title_part(vm, vm.title_set, static_cast<std::uint8_t>(vm.sprm[5]), to->target.number, budget);
        case LinkTarget::Program: return play_program(vm, to->target.number, budget);
        case LinkTarget::Cell: return dvd_play_cell(vm, to->target.number, 0, budget);
    }
    return stop(vm);
}

StepResult dvd_follow_jump(DvdVm& vm, const DvdJump& jump, unsigned& budget) {
    switch (jump.kind) {
        case DvdJump::Kind::Exit: return stop(vm);
        case DvdJump::Kind::JumpTT: return dvd_jump_title(vm, jump.title, 1, budget);
        case DvdJump::Kind::JumpVtsTt:
        case DvdJump::Kind::JumpVtsPtt: {
            const auto entry = title_table_entry(vm, vm.title_set, jump.title);
            if (!entry) return stop(vm);
            return dvd_jump_title(vm, *entry, jump.kind == DvdJump::Kind::JumpVtsTt ? 1 : jump.part, budget);
        }
        case DvdJump::Kind::CallSS:
            if (vm.domain == DvdDomain::Title) {
                vm.resume = ResumePoint{jump.resume_cell == 0 ? vm.start_100ns : 0,
                                        {vm.sprm[4], vm.sprm[5], vm.sprm[6], vm.sprm[7]},
                                        vm.chain,
                                        vm.title_set,
                                        jump.resume_cell == 0 ? vm.cell : jump.resume_cell};
            }
            [[fallthrough]];
        case DvdJump::Kind::JumpSS: break;
    }
    if (std::holds_alternative<ToFirstPlay>(jump.target))
        return dvd_enter_chain(vm, DvdDomain::FirstPlay, 0, 0, true, std::nullopt, budget);
    if (const auto* menu = std::get_if<ToManagerMenu>(&jump.target)) return dvd_jump_menu(vm, DvdDomain::ManagerMenu, 0, menu->menu, budget);
    if (const auto* set_menu = std::get_if<ToSetMenu>(&jump.target)) {
        const std::uint8_t set = set_menu->title_set == 0 ? vm.title_set : set_menu->title_set;
        if (set_menu->title != 0) {
            vm.sprm[5] = set_menu->title;
            if (const auto entry = title_table_entry(vm, set, set_menu->title)) vm.sprm[4] = static_cast<std::uint16_t>(*entry);
        }
        return dvd_jump_menu(vm, DvdDomain::SetMenu, set, set_menu->menu, budget);
    }
    const auto& chain = std::get<ToManagerChain>(jump.target);
    return dvd_enter_chain(vm, DvdDomain::ManagerMenu, 0, chain.chain, true, std::nullopt, budget);
}

StepResult dvd_jump_menu(DvdVm& vm, DvdDomain domain, std::uint8_t title_set, MenuKind kind, unsigned& budget) {
    const auto* units = menu_units(vm, domain, title_set);
    if (units && !units->empty()) {
        const MenuLanguageUnit& unit = (*units)[dvd_menu_unit_index(vm, *units)];
        for (std::size_t i = 0; i < unit.chains.size(); ++i) {
            if (unit.chains[i].menu == kind)
                return dvd_enter_chain(vm, domain, title_set, static_cast<std::uint16_t>(i + 1), true, std::nullopt, budget);
        }
    }
    NUVRA_LOG_WARN(kLogTarget, "dvd: {} menu of {} {} is not on the disc", menu_kind_name(kind), domain_name(domain), title_set);
    return stop(vm);
}

StepResult dvd_jump_title(DvdVm& vm, unsigned title, std::uint16_t part, unsigned& budget) {
    const auto& titles = vm.disc->vmg.titles;
    if (title == 0 || title > titles.size()) {
        NUVRA_LOG_WARN(kLogTarget, "dvd: title {} is not on the disc", title);
        return stop(vm);
    }
    const TitleEntry& entry = titles[title - 1];
    vm.sprm[4] = static_cast<std::uint16_t>(title);
    vm.sprm[5] = entry.title_set_title;
    return dvd_enter_title_part(vm, entry.title_set, entry.title_set_title, part, budget);
}

StepResult dvd_enter_title_part(DvdVm& vm, std::uint8_t s, std::uint8_t t, std::uint16_t p, unsigned& budget) {
    const TitleSet* set = vm.disc->title_set(s);
    if (!set) {
        NUVRA_LOG_WARN(kLogTarget, "dvd: title set {} cannot be read", s);
        return stop(vm);
    }
    std::uint16_t chain = 0;
    unsigned start_cell = 1;
    if (t >= 1 && t <= set->chapters.size() && p >= 1 && p <= set->chapters[t - 1].size()) {
        const ChapterEntry part = set->chapters[t - 1][p - 1];
        chain = part.chain;
        if (part.chain >= 1 && part.chain <= set->chains.size()) {
            const auto& map = set->chains[part.chain - 1].chain.program_map;
            if (part.program >= 1 && part.program <= map.size()) start_cell = map[part.program - 1];
        }
    } else {
        const auto entry = std::ranges::find_if(set->chains, [&](const TitleSetChain& c) { return c.entry && c.title == t; });
        if (entry == set->chains.end()) {
            NUVRA_LOG_WARN(kLogTarget, "dvd: title {} of title set {} has no entry chain", t, s);
            return stop(vm);
        }
        chain = static_cast<std::uint16_t>(entry - set->chains.begin() + 1);
    }
    vm.sprm[5] = t;
    if (const auto entry = title_table_entry(vm, s, t)) vm.sprm[4] = static_cast<std::uint16_t>(*entry);
    vm.sprm[7] = p;
    if (vm.domain == DvdDomain::Title && vm.title_set == s && vm.chain == chain) return dvd_play_cell(vm, start_cell, 0, budget);
    return dvd_enter_chain(vm, DvdDomain::Title, s, chain, true, CellStart{static_cast<std::uint8_t>(start_cell), 0}, budget);
}

StepResult dvd_enter_chain(DvdVm& vm, DvdDomain domain, std::uint8_t s, std::uint16_t n, bool pre_commands,
                           std::optional<CellStart> start, unsigned& budget) {
    if (budget == 0) return stop(vm);
    --budget;
    const ProgramChain* chain = find_chain(vm, domain, s, n);
    if (!chain) {
        NUVRA_LOG_WARN(kLogTarget, "dvd: {} chain {} of title set {} is not on the disc", domain_name(domain), n, s);
        return stop(vm);
    }
    vm.domain = domain;
    vm.title_set = s;
    vm.chain = n;
    vm.cell = 0;
    if (domain == DvdDomain::Title) vm.sprm[6] = n;
    if (pre_commands) {
        const CommandLink link = dvd_run_commands(vm, chain->pre_commands);
        if (!std::holds_alternative<NoLink>(link))
            return then([&vm, link, &budget] { return dvd_follow_link(vm, link, budget); });
    }
    const CellStart from = start.value_or(CellStart{});
    return dvd_play_cell(vm, from.cell, from.start_100ns, budget);
}

StepResult dvd_play_cell(DvdVm& vm, unsigned b, std::uint64_t o, unsigned& budget) {
    const ProgramChain* chain = dvd_current_program_chain(vm);
    if (!chain) return stop(vm);
    const unsigned a = vm.sprm[3] == 0 ? 1 : std::min<unsigned>(vm.sprm[3], 9);
    const std::size_t count = chain->cells.size();
    if (b == 0 || b > count) {
        if (chain->still_time != 0) {
            vm.state = RunState::ChainStill;
            return HoldStill{chain->still_time == 255 ? std::nullopt : std::optional<std::uint8_t>(chain->still_time)};
        }
        return then([&vm, &budget] { return dvd_chain_tail(vm, budget); });
    }
    if (chain->cells[b - 1].block_mode != 0) {
        unsigned f = b;
        for (unsigned k = b; k >= 1; --k) {
            if (chain->cells[k - 1].block_mode == 1) {
                f = k;
                break;
            }
            if (k == 1) f = b;
        }
        unsigned block = 1;
        for (std::size_t k = f; k < count && (chain->cells[k].block_mode == 2 || chain->cells[k].block_mode == 3); ++k) ++block;
        b = a <= block ? f + (a - 1) : f;
    }
    unsigned e = static_cast<unsigned>(count);
    for (unsigned k = b; k <= count; ++k) {
        if (chain->cells[k - 1].still_time != 0) {
            e = k;
            break;
        }
    }
    vm.cell = static_cast<std::uint8_t>(b);
    vm.last_cell = static_cast<std::uint8_t>(e);
    vm.start_100ns = o;
    vm.state = RunState::Playing;
    if (vm.domain == DvdDomain::Title) dvd_update_part(vm);
    std::uint64_t unit = 0;
    if (const auto* units = menu_units(vm, vm.domain, vm.title_set)) unit = dvd_menu_unit_index(vm, *units);
    return PlayStretch{vm.domain, vm.title_set, vm.chain, unit, vm.cell, vm.last_cell, static_cast<std::uint8_t>(a), o};
}

StepResult dvd_chain_tail(DvdVm& vm, unsigned& budget) {
    const ProgramChain* chain = dvd_current_program_chain(vm);
    if (!chain) return stop(vm);
    const CommandLink link = dvd_run_commands(vm, chain->post_commands);
    if (!std::holds_alternative<NoLink>(link)) return then([&vm, link, &budget] { return dvd_follow_link(vm, link, budget); });
    if (chain->next_chain != 0 && vm.domain != DvdDomain::FirstPlay) {
        const DvdDomain domain = vm.domain;
        const std::uint8_t set = vm.title_set;
        const std::uint16_t next = chain->next_chain;
        return then([&vm, domain, set, next, &budget] { return dvd_enter_chain(vm, domain, set, next, true, std::nullopt, budget); });
    }
    return stop(vm);
}

StepResult dvd_resume(DvdVm& vm, unsigned& budget) {
    if (vm.resume) {
        const ResumePoint point = *vm.resume;
        vm.resume.reset();
        for (std::size_t i = 0; i < 4; ++i) vm.sprm[4 + i] = point.title_registers[i];
        return dvd_enter_chain(vm, DvdDomain::Title, point.title_set, point.chain, false, CellStart{point.cell, point.start_100ns},
                               budget);
    }
    NUVRA_LOG_DEBUG(kLogTarget, "dvd: resume with no title to return to");
    return dvd_play_cell(vm, std::max<unsigned>(vm.cell, 1), vm.start_100ns, budget);
}

StepResult dvd_vm_step(DvdVm& vm, unsigned& budget) {
    const ProgramChain* chain = dvd_current_program_chain(vm);
    if (chain && vm.cell != 0 && vm.cell <= chain->cells.size()) {
        const unsigned k = chain->cells[vm.cell - 1].cell_command;
        if (k != 0 && k <= chain->cell_commands.size()) {
            const CommandOutcome out = dvd_vm_exec_command(vm, dvd_decode_command(chain->cell_commands[k - 1]));
            if (!std::holds_alternative<NoLink>(out.link)) return dvd_follow_link(vm, out.link, budget);
        }
    }
    unsigned next = vm.cell + 1u;
    if (chain) {
        while (next <= chain->cells.size() && chain->cells[next - 1].block_mode >= 2) ++next;
    }
    return dvd_play_cell(vm, next, 0, budget);
}

StepResult dvd_first_play(DvdVm& vm, unsigned& budget) {
    if (!vm.disc->vmg.first_play) return dvd_jump_title(vm, 1, 1, budget);
    return dvd_enter_chain(vm, DvdDomain::FirstPlay, 0, 0, true, std::nullopt, budget);
}

}  // namespace nuvra::video::dvd

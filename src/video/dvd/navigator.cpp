#include "video/dvd/navigator.h"

#include <fmt/core.h>

#include <algorithm>

#include "logging/logging.h"

namespace nuvra::video::dvd {
namespace {

struct ChainFound {
    const ProgramChain* chain = nullptr;
    const DomainAttributes* attributes = nullptr;
    std::uint8_t title = 0;  // the chain's title number (Title domain)
};

ChainFound find_request_chain(const DiscData& data, const PlayStretch& r) {
    switch (r.domain) {
        case DvdDomain::FirstPlay:
            if (!data.vmg.first_play) return {};
            return {&*data.vmg.first_play, &data.vmg.menu_attributes};
        case DvdDomain::ManagerMenu:
        case DvdDomain::SetMenu: {
            const std::vector<MenuLanguageUnit>* units = nullptr;
            const DomainAttributes* attributes = nullptr;
            if (r.domain == DvdDomain::ManagerMenu) {
                units = &data.vmg.menus;
                attributes = &data.vmg.menu_attributes;
            } else if (const TitleSet* set = data.title_set(r.title_set)) {
                units = &set->menus;
                attributes = &set->menu_attributes;
            }
            if (!units || r.menu_unit >= units->size()) return {};
            const auto& chains = (*units)[r.menu_unit].chains;
            if (r.chain == 0 || r.chain > chains.size()) return {};
            return {&chains[r.chain - 1].chain, attributes};
        }
        case DvdDomain::Title: {
            const TitleSet* set = data.title_set(r.title_set);
            if (!set || r.chain == 0 || r.chain > set->chains.size()) return {};
            return {&set->chains[r.chain - 1].chain, &set->title_attributes, set->chains[r.chain - 1].title};
        }
    }
    return {};
}

ResolvedRequest longest_title(const DvdDisc& disc) {
    const DiscTitle* best = &disc.titles.front();
    for (const DiscTitle& title : disc.titles)
        if (title.duration > best->duration) best = &title;
    ResolvedRequest out;
    out.title_known = true;
    out.title = best->number;
    out.request = TitleRequest{best->number};
    ResolvedPosition& p = out.position;
    p.audio = best->audio;
    p.subpictures = best->subpictures;
    p.cells = best->cells;
    p.chapters = best->chapters;
    p.palette = best->palette;
    p.duration = best->duration;
    p.menu = false;
    p.title_set = best->title_set;
    p.video = best->video;
    p.sequential = best->sequential;
    p.angles = best->angles;
    return out;
}

bool disc_has_menus(const DiscData& data) {
    if (!data.vmg.menus.empty()) return true;
    return std::ranges::any_of(data.title_sets, [](const auto& set) { return set && !set->menus.empty(); });
}

const char* refusal_name(MenuCallRefusal refusal) { return refusal == MenuCallRefusal::Missing ? "Missing" : "Prohibited"; }

}  // namespace

std::string request_debug_text(const DvdRequest& request) {
    if (const auto* title = std::get_if<TitleRequest>(&request))
        return title->title ? fmt::format("Title(Some({}))", *title->title) : "Title(None)";
    const auto& s = std::get<PlayStretch>(request);
    return fmt::format(
        "Stretch {{ domain: {}, title_set: {}, chain: {}, menu_unit: {}, first_cell: {}, last_cell: {}, start_100ns: {}, "
        "angle: {} }}",
        static_cast<unsigned>(s.domain), s.title_set, s.chain, s.menu_unit, s.first_cell, s.last_cell, s.start_100ns, s.angle);
}

std::optional<ResolvedPosition> dvd_resolve_position(const DiscData& data, const PlayStretch& r) {
    const ChainFound found = find_request_chain(data, r);
    if (!found.chain || !found.attributes) return std::nullopt;
    ResolvedPosition p;
    p.menu = r.domain != DvdDomain::Title;
    p.title_set = r.domain == DvdDomain::FirstPlay || r.domain == DvdDomain::ManagerMenu ? 0 : r.title_set;
    const bool pal = found.attributes->video.pal;
    const std::uint64_t frames =
        collect_title_cells(p.cells, found.chain->cells, r.chain, r.first_cell, r.last_cell, r.angle, 0, pal);
    p.duration = frames_to_time(frames, pal);
    finish_cell_durations(p.cells, p.duration);
    if (r.domain == DvdDomain::Title) {
        if (const TitleSet* set = data.title_set(r.title_set)) p.chapters = chapter_starts(*set, found.title, p.cells);
    }
    TitleStreams streams = title_streams(*found.attributes, *found.chain);
    p.audio = std::move(streams.audio);
    p.subpictures = std::move(streams.subpictures);
    p.palette = found.chain->palette;
    p.sequential = found.chain->playback_mode == 0;
    p.video = found.attributes->video;
    p.angles = 1;
    return p;
}

std::optional<ResolvedRequest> dvd_resolve_request(const DvdDisc& disc, const DvdRequest& request) {
    if (const auto* stretch = std::get_if<PlayStretch>(&request)) {
        auto position = dvd_resolve_position(*disc.data, *stretch);
        if (!position) return std::nullopt;
        ResolvedRequest out;
        out.request = request;
        out.position = std::move(*position);
        if (stretch->domain == DvdDomain::Title) {
            const ChainFound found = find_request_chain(*disc.data, *stretch);
            const auto& titles = disc.data->vmg.titles;
            for (std::size_t i = 0; i < titles.size(); ++i) {
                if (titles[i].title_set == stretch->title_set && titles[i].title_set_title == found.title) {
                    out.title_known = true;
                    out.title = static_cast<std::uint32_t>(i + 1);
                    break;
                }
            }
        }
        return out;
    }
    if (disc.titles.empty()) return std::nullopt;
    const auto& title = std::get<TitleRequest>(request);
    if (title.title) {
        const auto found = std::ranges::find_if(disc.titles, [&](const DiscTitle& t) { return t.number == *title.title; });
        if (found != disc.titles.end()) {
            ResolvedRequest out = longest_title(DvdDisc{{}, {*found}, disc.data});
            return out;
        }
        NUVRA_LOG_WARN(kLogTarget, "dvd: title {} is not on the disc; playing the longest", *title.title);
        return longest_title(disc);
    }
    if (disc_has_menus(*disc.data)) {
        DvdVm vm(disc.data);
        unsigned budget = kTransferBudget;
        const StepResult step = dvd_first_play(vm, budget);
        if (const auto* play = std::get_if<PlayStretch>(&step)) {
            const PlayAction action = dvd_plan_stretch(disc, *play);
            if (auto resolved = dvd_resolve_request(disc, DvdRequest{action.request})) return resolved;
        }
    }
    return longest_title(disc);
}

PlayAction dvd_plan_stretch(const DvdDisc& disc, const PlayStretch& play) {
    const ChainFound found = find_request_chain(*disc.data, play);
    unsigned begin = play.first_cell;
    if (found.chain) {
        begin = 1;
        for (unsigned k = play.first_cell; k-- > 1;) {
            if (k <= found.chain->cells.size() && found.chain->cells[k - 1].still_time != 0) {
                begin = k + 1;
                break;
            }
        }
    }
    PlayStretch request = play;
    request.first_cell = static_cast<std::uint8_t>(begin);
    request.start_100ns = 0;
    PlayAction action;
    action.request = request;
    if (auto resolved = dvd_resolve_request(disc, DvdRequest{request})) {
        action.title_known = resolved->title_known;
        action.title = resolved->title;
        const auto cell = std::ranges::find_if(resolved->position.cells, [&](const TitleCell& c) { return c.cell >= play.first_cell; });
        action.start_100ns = (cell == resolved->position.cells.end() ? 0 : cell->start) + play.start_100ns;
    } else {
        action.start_100ns = play.start_100ns;
    }
    return action;
}

NavAction dvd_apply_vm_result(DvdNavigator& nav, const StepResult& result) {
    if (const auto* play = std::get_if<PlayStretch>(&result)) {
        nav.still = DvdNavigator::Still::None;
        if (nav.stretch && nav.request) {
            const PlayStretch& r = *nav.request;
            if (r.domain == play->domain && r.title_set == play->title_set && r.chain == play->chain &&
                r.menu_unit == play->menu_unit && r.angle == play->angle && r.last_cell == play->last_cell &&
                r.first_cell <= play->first_cell) {
                const auto cell = std::ranges::find_if(nav.stretch->cells, [&](const TitleCell& c) { return c.cell >= play->first_cell; });
                if (cell != nav.stretch->cells.end()) {
                    nav.button_activated = false;
                    nav.last_progress.reset();
                    return SeekAction{cell->start + play->start_100ns};
                }
            }
        }
        return dvd_plan_stretch(nav.disc, *play);
    }
    if (const auto* still = std::get_if<HoldStill>(&result)) {
        if (still->timeout) {
            nav.still = DvdNavigator::Still::Until;
            nav.still_until = VmTime{nav.clock.seconds + *still->timeout, nav.clock.nanoseconds};
        } else {
            nav.still = DvdNavigator::Still::Forever;
        }
        return NothingAction{};
    }
    nav.still = DvdNavigator::Still::None;
    return EndPlaybackAction{};
}

std::optional<MenuCallRefusal> dvd_menu_call_allowed(const DvdNavigator& nav, MenuKind kind) {
    if (!nav.vm) return MenuCallRefusal::Missing;
    const DvdVm& vm = *nav.vm;
    const DiscData& data = *vm.disc;
    const ProgramChain* current = dvd_current_program_chain(vm);
    const auto holds = [&](const std::vector<MenuLanguageUnit>& units, MenuKind wanted) {
        if (units.empty()) return false;
        const auto& unit = units[dvd_menu_unit_index(vm, units)];
        return std::ranges::any_of(unit.chains, [&](const MenuChain& c) { return c.menu == wanted; });
    };
    if (kind == MenuKind::TitleMenu) {
        if (!holds(data.vmg.menus, MenuKind::TitleMenu)) return MenuCallRefusal::Missing;
        if (current && (current->prohibited_user_ops >> 10 & 1)) return MenuCallRefusal::Prohibited;
        return std::nullopt;
    }
    unsigned set = vm.title_set;
    if (set == 0 && vm.sprm[4] >= 1 && vm.sprm[4] <= data.vmg.titles.size()) set = data.vmg.titles[vm.sprm[4] - 1].title_set;
    const TitleSet* title_set = data.title_set(set);
    if (!title_set || !holds(title_set->menus, MenuKind::RootMenu)) return MenuCallRefusal::Missing;
    if (current && (current->prohibited_user_ops >> 11 & 1)) return MenuCallRefusal::Prohibited;
    return std::nullopt;
}

std::variant<NavAction, MenuCallRefusal> dvd_menu_call(DvdNavigator& nav, MenuKind kind) {
    if (const auto refusal = dvd_menu_call_allowed(nav, kind)) {
        NUVRA_LOG_DEBUG(kLogTarget, "dvd: the {} menu call is refused: {}", menu_kind_name(kind), refusal_name(*refusal));
        return *refusal;
    }
    DvdVm& vm = *nav.vm;
    DvdJump jump;
    jump.kind = vm.domain == DvdDomain::Title ? DvdJump::Kind::CallSS : DvdJump::Kind::JumpSS;
    if (kind == MenuKind::TitleMenu) {
        jump.target = ToManagerMenu{MenuKind::TitleMenu};
    } else {
        std::uint8_t set = vm.title_set;
        if (set == 0 && vm.sprm[4] >= 1 && vm.sprm[4] <= vm.disc->vmg.titles.size()) set = vm.disc->vmg.titles[vm.sprm[4] - 1].title_set;
        jump.target = ToSetMenu{set, 0, kind};
    }
    unsigned budget = kTransferBudget;
    return dvd_apply_vm_result(nav, dvd_follow_jump(vm, jump, budget));
}

NavAction dvd_activate_button(DvdNavigator& nav, unsigned n) {
    if (!nav.vm || !nav.buttons || n == 0 || n > nav.buttons->size()) return NothingAction{};
    nav.button_activated = true;
    DvdVm& vm = *nav.vm;
    vm.sprm[8] = static_cast<std::uint16_t>(n * 1024);
    const CommandOutcome out = dvd_vm_exec_command(vm, dvd_decode_command((*nav.buttons)[n - 1].command));
    if (std::holds_alternative<NoLink>(out.link)) return NothingAction{};
    unsigned budget = kTransferBudget;
    return dvd_apply_vm_result(nav, dvd_follow_link(vm, out.link, budget));
}

void dvd_enter_stretch(DvdNavigator& nav, const PlayStretch& request) {
    auto position = dvd_resolve_position(*nav.disc.data, request);
    if (!position) return;
    nav.buttons.reset();
    auto reader = dvd_open_stretch(nav.disc, position->domain(), position->cells, nav.disc_path);
    if (!reader) {
        NUVRA_LOG_WARN(kLogTarget, "dvd: the stretch's navigation packs cannot be read: {}", reader.error().text());
        nav.stretch.reset();
        nav.request.reset();
        nav.stretch_failed = true;
        return;
    }
    if (position->menu) {
        auto buttons = reader->first_buttons();
        if (!buttons) NUVRA_LOG_DEBUG(kLogTarget, "dvd: the menu's buttons cannot be read: {}", buttons.error().text());
        else if (!buttons->empty()) nav.buttons = std::move(*buttons);
    }
    nav.stretch = std::move(*position);
    nav.request = request;
    nav.stretch_failed = false;
    nav.last_progress.reset();
    nav.button_activated = false;
}

void dvd_vm_cell_progress(DvdVm& vm, std::uint8_t cell, std::uint64_t offset) {
    if (vm.state != RunState::Playing || cell > vm.last_cell) return;
    vm.cell = cell;
    vm.start_100ns = offset;
    if (vm.domain == DvdDomain::Title) dvd_update_part(vm);
}

std::optional<StepResult> dvd_vm_cells_crossed(DvdVm& vm, std::uint8_t cell, std::uint64_t /*offset*/) {
    if (vm.state != RunState::Playing) return std::nullopt;
    if (cell < vm.cell) {
        vm.cell = cell;
        if (vm.domain == DvdDomain::Title) dvd_update_part(vm);
    }
    while (vm.cell < cell && vm.cell < vm.last_cell) {
        const std::uint8_t left = vm.cell;
        vm.cell = dvd_next_cell(vm, left);
        vm.start_100ns = 0;
        if (vm.domain == DvdDomain::Title) dvd_update_part(vm);
        const ProgramChain* chain = dvd_current_program_chain(vm);
        if (!chain || left == 0 || left > chain->cells.size()) continue;
        const unsigned k = chain->cells[left - 1].cell_command;
        if (k == 0 || k > chain->cell_commands.size()) continue;
        const CommandOutcome out = dvd_vm_exec_command(vm, dvd_decode_command(chain->cell_commands[k - 1]));
        if (std::holds_alternative<NoLink>(out.link)) continue;
        unsigned budget = kTransferBudget;
        return dvd_follow_link(vm, out.link, budget);
    }
    return std::nullopt;
}

StepResult dvd_vm_stretch_end(DvdNavigator& nav) {
    if (!nav.vm) return StopPlayback{};
    DvdVm& vm = *nav.vm;
    unsigned budget = kTransferBudget;
    const ProgramChain* chain = dvd_current_program_chain(vm);
    const auto still_of = [](std::uint8_t still) {
        return HoldStill{still == 255 ? std::nullopt : std::optional<std::uint8_t>(still)};
    };
    switch (vm.state) {
        case RunState::Stopped: return StopPlayback{};
        case RunState::CellStill:
            if (chain && vm.cell >= 1 && vm.cell <= chain->cells.size()) return still_of(chain->cells[vm.cell - 1].still_time);
            return dvd_vm_step(vm, budget);
        case RunState::ChainStill:
            if (chain) return still_of(chain->still_time);
            return StopPlayback{};
        case RunState::Playing: break;
    }
    if (auto moved = dvd_vm_cells_crossed(vm, vm.last_cell, 0)) return *moved;
    if (chain && vm.last_cell >= 1 && vm.last_cell <= chain->cells.size()) {
        vm.cell = vm.last_cell;
        const std::uint8_t still = chain->cells[vm.last_cell - 1].still_time;
        if (still != 0) {
            vm.state = RunState::CellStill;
            return still_of(still);
        }
    }
    return dvd_vm_step(vm, budget);
}

bool dvd_move_highlight(DvdNavigator& nav, unsigned direction) {
    if (!nav.vm || !nav.buttons || nav.buttons->empty()) return false;
    const unsigned current = dvd_highlighted_button(nav);
    const unsigned index = current >= 1 && current <= nav.buttons->size() ? current : 1;
    const MenuButton& button = (*nav.buttons)[index - 1];
    const std::uint8_t neighbours[] = {button.up, button.down, button.left, button.right};
    const unsigned next = direction < 4 ? neighbours[direction] : 0;
    if (next == 0 || next > nav.buttons->size() || next == current) return false;
    nav.vm->sprm[8] = static_cast<std::uint16_t>(next * 1024);
    return true;
}

unsigned dvd_highlighted_button(const DvdNavigator& nav) { return nav.vm ? nav.vm->sprm[8] / 1024u : 0; }

StepResult dvd_start_navigation(DvdNavigator& nav) {
    nav.vm.emplace(nav.disc.data);
    unsigned budget = kTransferBudget;
    return dvd_first_play(*nav.vm, budget);
}

}  // namespace nuvra::video::dvd

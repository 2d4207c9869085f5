#include "app/render_loop/internal/dvd_navigation.h"

#include <chrono>

#include "app/render_loop/internal/loop_state.h"
#include "app/render_loop/internal/media.h"
#include "i18n/i18n.h"
#include "ui/toasts/toasts.h"
#include "input/udf/udf.h"
#include "logging/logging.h"
#include "video/dvd/title_input.h"

namespace nuvra::app::render_loop::internal {
namespace {

namespace dvd = video::dvd;
constexpr const char* kLogTarget = "nuvra::app::render_loop::dvd_menu";

dvd::VmTime clock_now() {
    static const auto origin = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - origin;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    return {static_cast<std::uint64_t>(seconds.count()),
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds).count())};
}

// The arrows and Enter go to the UI's key queue while a menu with buttons is shown.
void route_menu_keys(native::shell::KeyBlock& keys, bool menu) {
    using native::shell::KeyRouting;
    keys.key_routing_mode = menu ? KeyRouting::MenuKeys : KeyRouting::Off;
}

void end_navigation(DvdPlayback& d, native::shell::KeyBlock& keys) {
    d.navigator.reset();
    d.pending_locator.clear();
    d.playing_locator.clear();
    route_menu_keys(keys, false);
}

// A menu key's move of the highlight: 0 up, 1 down, 2 left, 3 right.
std::optional<unsigned> highlight_move_of(native::shell::UiKeyCode code) {
    using native::shell::UiKeyCode;
    switch (code) {
        case UiKeyCode::Up: return 0u;
        case UiKeyCode::Down: return 1u;
        case UiKeyCode::Left: return 2u;
        case UiKeyCode::Right: return 3u;
        default: return std::nullopt;
    }
}

// Carries out what the navigator decided.
void apply_nav_action(LoopState& loop, const dvd::NavAction& action) {
    DvdPlayback& d = loop.media.dvd;
    if (!d.navigator) return;
    dvd::DvdNavigator& nav = *d.navigator;
    if (const auto* play = std::get_if<dvd::PlayAction>(&action)) {
        dvd::dvd_enter_stretch(nav, play->request);
        if (nav.stretch_failed) return;
        const std::string locator = (nav.disc_path / dvd::dvd_virtual_name(play->request)).string();
        NUVRA_LOG_INFO(kLogTarget, "dvd: playing {}", dvd::request_debug_text(play->request));
        if (loop.media.current && loop.media.current->path == locator) {  // the stretch on screen again
            d.playing_locator = locator;
            apply_nav_action(loop, dvd::SeekAction{play->start_100ns});
            return;
        }
        d.pending_locator = locator;
        d.pending_start_100ns = play->start_100ns;
        open_locator(loop, d.pending_locator);
    } else if (const auto* seek = std::get_if<dvd::SeekAction>(&action)) {
        if (!loop.media.current) return;
        auto* video = std::get_if<load_file::OpenedVideo>(&loop.media.current->media.source);
        if (!video || !video->source) return;
        d.ended = false;
        const MediaTime target = loop.media.current->first_frame_time + MediaTime(static_cast<std::int64_t>(seek->time));
        // Through the transport when it drives the video, so the sound and the hold follow.
        if (loop.media.current->transport) loop.media.asks.seek_to = target;
        else video->source->seek(target);
    } else if (std::holds_alternative<dvd::EndPlaybackAction>(action)) {
        NUVRA_LOG_INFO(kLogTarget, "dvd: the disc's navigation ended playback");
        end_navigation(d, loop.state.keys);
    }
}

void apply_step(LoopState& loop, const dvd::StepResult& step) {
    if (!loop.media.dvd.navigator) return;
    apply_nav_action(loop, dvd::dvd_apply_vm_result(*loop.media.dvd.navigator, step));
}

// A shown disc with menus starts its navigation at its first-play chain.
void try_start(LoopState& loop, const std::string& path) {
    DvdPlayback& d = loop.media.dvd;
    d.checked_path = path;
    if (!std::holds_alternative<load_file::OpenedVideo>(loop.media.current->media.source)) return;
    const auto root = input::udf::locate_video_ts(path);
    if (!root) return;
    auto disc = dvd::read_vmg_ifo(*root);
    if (!disc) {
        NUVRA_LOG_DEBUG(kLogTarget, "dvd: no navigation for {}: {}", path, disc.error().text());
        return;
    }
    const dvd::DiscData& data = *disc->data;
    const bool has_menus = !data.vmg.menus.empty() ||
                           std::ranges::any_of(data.title_sets, [](const auto& set) { return set && !set->menus.empty(); });
    if (!has_menus) return;
    // The machine's language registers: the UI language for menus, the preferred audio and
    // subtitle languages ("auto" follows the UI language).
    const std::string_view ui = i18n::language_info(i18n::ui_language()).tag;
    const auto preferred = [&](const std::string& setting) { return setting == "auto" ? std::string(ui) : setting; };
    dvd::dvd_language_registers(ui, preferred(loop.settings.interface.preferred_audio_language),
                                preferred(loop.settings.interface.preferred_subtitle_language));
    d.navigator.emplace();
    d.navigator->disc = std::move(*disc);
    d.navigator->disc_path = *root;
    d.navigator->clock = clock_now();
    d.playing_locator = path;  // until the first stretch opens
    NUVRA_LOG_INFO(kLogTarget, "dvd: {} plays by its navigation, from its first-play chain", path);
    apply_step(loop, dvd::dvd_start_navigation(*d.navigator));
}

// The navigation timer (SPRM 9) counts down in whole seconds in the title domain; at 0 it enters
// the chain SPRM 10 names. True when it did.
bool run_navigation_timer(LoopState& loop) {
    dvd::DvdVm& vm = *loop.media.dvd.navigator->vm;
    if (vm.domain != dvd::DvdDomain::Title || vm.sprm[9] == 0) {
        vm.timer_start = vm.now;
        return false;
    }
    if (vm.now < vm.timer_start) return false;
    std::uint64_t elapsed = vm.now.seconds - vm.timer_start.seconds;
    if (vm.now.nanoseconds < vm.timer_start.nanoseconds) --elapsed;
    if (elapsed == 0) return false;
    vm.timer_start.seconds += elapsed;
    vm.sprm[9] = static_cast<std::uint16_t>(elapsed >= vm.sprm[9] ? 0 : vm.sprm[9] - elapsed);
    if (vm.sprm[9] != 0 || vm.sprm[10] == 0) return false;
    const std::uint16_t chain = std::exchange(vm.sprm[10], 0);
    unsigned budget = dvd::kTransferBudget;
    apply_step(loop, dvd::dvd_enter_chain(vm, dvd::DvdDomain::Title, vm.title_set, chain, true, std::nullopt, budget));
    return true;
}

// Tells the machine which cell of the stretch plays: a jump of more than 2 s is only noted, a
// run into the next cells runs the commands of the cells left.
void report_progress(LoopState& loop) {
    dvd::DvdNavigator& nav = *loop.media.dvd.navigator;
    if (!nav.stretch || nav.stretch->cells.empty() || nav.still != dvd::DvdNavigator::Still::None) return;
    const PlayingMedia& playing = *loop.media.current;
    const std::int64_t elapsed = (playback_position(playing) - playing.first_frame_time).count();
    const std::uint64_t t = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
    const auto& cells = nav.stretch->cells;
    auto cell = std::ranges::upper_bound(cells, t, {}, &dvd::TitleCell::start);
    if (cell != cells.begin()) --cell;
    const std::uint64_t offset = t - std::min(t, cell->start);
    constexpr std::uint64_t kJump = 20'000'000;
    const bool jumped = !nav.last_progress || (t > *nav.last_progress ? t - *nav.last_progress : *nav.last_progress - t) > kJump;
    nav.last_progress = t;
    if (jumped) return dvd::dvd_vm_cell_progress(*nav.vm, cell->cell, offset);
    if (auto moved = dvd::dvd_vm_cells_crossed(*nav.vm, cell->cell, offset)) apply_step(loop, *moved);
}

// The menu's keys, in the order they came: the arrows move the highlight, Enter presses the
// highlighted button. Keys queued before the menu showed are not its own and are dropped.
void take_menu_keys(LoopState& loop) {
    DvdPlayback& d = loop.media.dvd;
    native::shell::KeyBlock& keys = loop.state.keys;
    dvd::DvdNavigator& nav = *d.navigator;
    const bool menu = nav.buttons && nav.stretch && nav.stretch->menu;
    const bool menu_had_keys = keys.key_routing_mode == native::shell::KeyRouting::MenuKeys;
    route_menu_keys(keys, menu);
    if (!menu) return;
    const std::vector<native::shell::UiKey> taken = keys.ui_key_queue.take_all();
    if (!menu_had_keys) return;
    for (const native::shell::UiKey& key : taken) {
        const auto* code = std::get_if<native::shell::UiKeyCode>(&key.key);
        if (!code) continue;
        if (const auto move = highlight_move_of(*code)) {
            if (dvd::dvd_move_highlight(nav, *move))
                NUVRA_LOG_INFO(kLogTarget, "dvd: button {} highlighted", dvd::dvd_highlighted_button(nav));
        } else if (*code == native::shell::UiKeyCode::Enter) {
            const unsigned button = dvd::dvd_highlighted_button(nav);
            NUVRA_LOG_INFO(kLogTarget, "dvd: button {} pressed", button);
            apply_nav_action(loop, dvd::dvd_activate_button(nav, button));
            if (!d.navigator || !d.pending_locator.empty()) return;  // the menu is left
        }
    }
}

}  // namespace

void take_disc_menu_request(LoopState& loop, native::shell::DiscMenuRequest request) {
    using native::shell::DiscMenuRequest;
    if (request == DiscMenuRequest::None) return;
    DvdPlayback& d = loop.media.dvd;
    const dvd::MenuKind kind = request == DiscMenuRequest::TitleMenu ? dvd::MenuKind::TitleMenu : dvd::MenuKind::RootMenu;
    std::optional<dvd::MenuCallRefusal> refusal = dvd::MenuCallRefusal::Missing;
    if (d.navigator && d.pending_locator.empty()) {
        auto outcome = dvd::dvd_menu_call(*d.navigator, kind);
        if (const auto* action = std::get_if<dvd::NavAction>(&outcome)) {
            apply_nav_action(loop, *action);
            return;
        }
        refusal = std::get<dvd::MenuCallRefusal>(outcome);
    }
    const char* key = *refusal == dvd::MenuCallRefusal::Prohibited ? "toast.discMenuProhibited" : "toast.discMenuUnavailable";
    ui::toasts::push_toast(loop.state.toast_queue, i18n::tr(key).str(), 0, "disc-menu");
}

bool dvd_navigation_owns(const LoopState& loop) {
    const DvdPlayback& d = loop.media.dvd;
    return d.navigator && loop.media.current &&
           (loop.media.current->path == d.playing_locator || loop.media.current->path == d.pending_locator);
}

void drive_dvd_navigation(LoopState& loop) {
    DvdPlayback& d = loop.media.dvd;
    if (!loop.media.current) return;
    const std::string& path = loop.media.current->path;
    if (d.navigator && path != d.playing_locator && path != d.pending_locator) end_navigation(d, loop.state.keys);  // another file
    if (!d.navigator) {
        if (path != d.checked_path) try_start(loop, path);
        return;
    }
    if (path == d.pending_locator) {  // the asked-for stretch is on screen
        d.playing_locator = std::exchange(d.pending_locator, {});
        d.ended = false;
        if (d.pending_start_100ns != 0) apply_nav_action(loop, dvd::SeekAction{d.pending_start_100ns});
    }
    if (!d.navigator || path != d.playing_locator || !d.pending_locator.empty()) return;
    dvd::DvdNavigator& nav = *d.navigator;
    nav.clock = clock_now();
    if (!nav.vm) return;
    nav.vm->now = nav.clock;
    if (run_navigation_timer(loop)) return;
    report_progress(loop);
    if (!d.navigator || !d.pending_locator.empty()) return;
    take_menu_keys(loop);
    if (!d.navigator || !d.pending_locator.empty()) return;
    if (nav.still == dvd::DvdNavigator::Still::Until && !(nav.clock < nav.still_until)) {
        nav.still = dvd::DvdNavigator::Still::None;
        unsigned budget = dvd::kTransferBudget;
        dvd::DvdVm& vm = *nav.vm;
        if (vm.state == dvd::RunState::CellStill) return apply_step(loop, dvd::dvd_vm_step(vm, budget));
        if (vm.state == dvd::RunState::ChainStill) return apply_step(loop, dvd::dvd_chain_tail(vm, budget));
        return apply_step(loop, dvd::dvd_vm_stretch_end(nav));
    }
    auto* video = std::get_if<load_file::OpenedVideo>(&loop.media.current->media.source);
    if (d.ended || !video || !video->source || !video->source->is_drained()) return;
    d.ended = true;
    if (nav.still == dvd::DvdNavigator::Still::None) apply_step(loop, dvd::dvd_vm_stretch_end(nav));
}

}  // namespace nuvra::app::render_loop::internal

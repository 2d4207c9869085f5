// Between the navigation machine and the demuxer: a DVD request (a title, or a stretch of cells)
// resolved into the cells, chapters, streams and attributes to play; the default choice of a
// disc (its own first-play navigation when it has menus, else the longest title); each step of
// the machine turned into an action for playback; the menu calls of the player's menu buttons.
// Resolution reads only the immutable disc and may run on any thread; the navigator belongs to
// the render loop's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "video/dvd/stream.h"
#include "video/dvd/vm.h"

namespace nuvra::video::dvd {

// What to play: a title (none: the disc's default choice) or a stretch of cells.
struct TitleRequest {
    std::optional<std::uint32_t> title;
    bool operator==(const TitleRequest&) const = default;
};
using DvdRequest = std::variant<TitleRequest, PlayStretch>;
// "Title(Some(3))", "Title(None)", "Stretch { domain: 3, title_set: 1, ... angle: 1 }".
std::string request_debug_text(const DvdRequest& request);

struct ResolvedPosition {
    std::vector<TitleAudioStream> audio;
    std::vector<TitleSubpictureStream> subpictures;
    std::vector<TitleCell> cells;
    std::vector<std::uint64_t> chapters;
    Palette palette{};
    std::uint64_t duration = 0;
    bool menu = false;
    std::uint8_t title_set = 0;
    VideoAttributes video;
    bool sequential = true;
    std::uint8_t angles = 1;
    VobDomain domain() const { return VobDomain{menu, title_set}; }
};

struct ResolvedRequest {
    bool title_known = false;
    std::uint32_t title = 0;
    DvdRequest request;
    ResolvedPosition position;
};

std::optional<ResolvedPosition> dvd_resolve_position(const DiscData& data, const PlayStretch& request);
std::optional<ResolvedRequest> dvd_resolve_request(const DvdDisc& disc, const DvdRequest& request);

struct PlayAction {
    bool title_known = false;
    std::uint32_t title = 0;
    PlayStretch request;  // start_100ns 0
    std::uint64_t start_100ns = 0;
};
struct SeekAction {
    std::uint64_t time = 0;  // 100 ns from the stretch's start
};
struct EndPlaybackAction {};
struct NothingAction {};
using NavAction = std::variant<PlayAction, SeekAction, EndPlaybackAction, NothingAction>;

PlayAction dvd_plan_stretch(const DvdDisc& disc, const PlayStretch& play);

struct DvdNavigator {
    std::optional<DvdVm> vm;
    std::optional<ResolvedPosition> stretch;  // the installed stretch's position
    std::optional<PlayStretch> request;       // and its request
    bool stretch_failed = false;
    std::optional<std::uint64_t> last_progress;
    DvdDisc disc;
    std::filesystem::path disc_path;
    std::optional<std::vector<MenuButton>> buttons;
    VmTime clock;
    enum class Still : std::uint8_t { None, Forever, Until };
    Still still = Still::None;
    VmTime still_until;
    bool button_activated = false;
};

NavAction dvd_apply_vm_result(DvdNavigator& navigator, const StepResult& result);

enum class MenuCallRefusal : std::uint8_t { Missing, Prohibited };
std::optional<MenuCallRefusal> dvd_menu_call_allowed(const DvdNavigator& navigator, MenuKind kind);
// Runs a menu call; the action for playback, or the refusal (logged at debug level).
std::variant<NavAction, MenuCallRefusal> dvd_menu_call(DvdNavigator& navigator, MenuKind kind);
// Activates button n (1-based) of the current list: SPRM 8, then its command.
NavAction dvd_activate_button(DvdNavigator& navigator, unsigned n);

// A fresh machine started at the disc's first play; its step result.
StepResult dvd_start_navigation(DvdNavigator& navigator);
// Installs the stretch `request` as the one playing: its resolved position and the buttons of its
// first NAV pack (none when they cannot be read: logged at debug level).
void dvd_enter_stretch(DvdNavigator& navigator, const PlayStretch& request);
// The machine's move when the stretch has played to its end: the cells crossed up to its last
// one, then a still on that cell, else the cell's command and the next cell. A pending still is
// given again; a stopped machine stops.
StepResult dvd_vm_stretch_end(DvdNavigator& navigator);
// Playback reached cell `cell` at `offset` (100 ns into it) after a jump: the machine only notes it.
void dvd_vm_cell_progress(DvdVm& vm, std::uint8_t cell, std::uint64_t offset);
// Playback ran into cell `cell`: each cell left on the way runs its cell command; a link there
// is followed and its result given.
std::optional<StepResult> dvd_vm_cells_crossed(DvdVm& vm, std::uint8_t cell, std::uint64_t offset);
// Moves the highlight to the neighbour of the highlighted button (0 up, 1 down, 2 left, 3 right).
bool dvd_move_highlight(DvdNavigator& navigator, unsigned direction);
// The highlighted button's number (SPRM 8 / 1,024), 0 when none.
unsigned dvd_highlighted_button(const DvdNavigator& navigator);

}  // namespace nuvra::video::dvd

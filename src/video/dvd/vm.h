// The disc's navigation machine: its position (domain, title set, chain, cell), 16 general and 24
// system registers, the resume point of a call, and the moves between chains, cells, menus and
// titles that command groups and links ask for. Every move ends in a StepResult: play a stretch
// of cells, hold a still, or stop. Runaway navigation is bounded by 10,000 lines per command
// group and 1,000 transfers per request. A machine belongs to one thread (the render loop's).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "video/dvd/vm_command.h"

namespace nuvra::video::dvd {

struct VmTime {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    auto operator<=>(const VmTime&) const = default;
};

struct GeneralRegister {
    std::optional<VmTime> counter_start;
    std::uint16_t value = 0;
};

struct ResumePoint {
    std::uint64_t start_100ns = 0;
    std::array<std::uint16_t, 4> title_registers{};
    std::uint16_t chain = 0;
    std::uint8_t title_set = 0;
    std::uint8_t cell = 0;
};

enum class DvdDomain : std::uint8_t { FirstPlay = 0, ManagerMenu = 1, SetMenu = 2, Title = 3 };
const char* domain_name(DvdDomain domain);
enum class RunState : std::uint8_t { Playing, CellStill, ChainStill, Stopped };

// The process-wide language preferences that seed SPRM 0, 16 and 18.
struct DvdLanguages {
    std::array<char, 2> menu{'e', 'n'};
    std::optional<std::array<char, 2>> audio, subpicture;
};
// From the UI language code ("en", "ko", "zh-Hans", ...) and the audio and subtitle language
// codes (empty for none); stores the result process-wide.
void dvd_language_registers(std::string_view ui_language, std::string_view audio, std::string_view subtitle);
DvdLanguages dvd_language_preferences();

struct DvdVm {
    explicit DvdVm(std::shared_ptr<const DiscData> disc);

    std::optional<ResumePoint> resume;
    VmTime now, timer_start;
    std::array<GeneralRegister, 16> gprm{};
    std::shared_ptr<const DiscData> disc;
    std::array<std::uint16_t, 24> sprm{};
    std::uint64_t start_100ns = 0;
    std::uint32_t rng = 0x2545F491;
    std::uint16_t chain = 0;
    DvdDomain domain = DvdDomain::FirstPlay;
    RunState state = RunState::Stopped;
    std::uint8_t title_set = 0;
    std::uint8_t cell = 0;
    std::uint8_t last_cell = 0;
};

std::uint16_t dvd_read_register(const DvdVm& vm, std::uint8_t reg);
void dvd_write_gprm(DvdVm& vm, std::uint8_t index, std::uint16_t value);
// The menu language unit of a menu table chosen by SPRM 0 (else the first), as an index.
std::size_t dvd_menu_unit_index(const DvdVm& vm, const std::vector<MenuLanguageUnit>& units);
const ProgramChain* dvd_current_program_chain(const DvdVm& vm);
unsigned dvd_current_program(const DvdVm& vm);
std::optional<unsigned> dvd_program_first_cell(const DvdVm& vm, unsigned program);
std::uint8_t dvd_next_cell(const DvdVm& vm, std::uint8_t cell);
// SPRM 7 (the part of title) for the current cell, in the Title domain.
void dvd_update_part(DvdVm& vm);

// A stretch of cells to play (the request's stretch form).
struct PlayStretch {
    DvdDomain domain = DvdDomain::Title;
    std::uint8_t title_set = 0;
    std::uint16_t chain = 0;
    std::uint64_t menu_unit = 0;
    std::uint8_t first_cell = 0, last_cell = 0;
    std::uint8_t angle = 1;
    std::uint64_t start_100ns = 0;
    bool operator==(const PlayStretch&) const = default;
};
struct HoldStill {
    std::optional<std::uint8_t> timeout;
};
struct StopPlayback {};
using StepResult = std::variant<PlayStretch, HoldStill, StopPlayback>;

inline constexpr unsigned kTransferBudget = 1000;
inline constexpr unsigned kLineBudget = 10000;

CommandLink dvd_run_commands(DvdVm& vm, std::vector<Command> commands);
StepResult dvd_follow_link(DvdVm& vm, const CommandLink& link, unsigned& budget);
StepResult dvd_follow_jump(DvdVm& vm, const DvdJump& jump, unsigned& budget);
struct CellStart {
    std::uint8_t cell = 1;
    std::uint64_t start_100ns = 0;
};
StepResult dvd_enter_chain(DvdVm& vm, DvdDomain domain, std::uint8_t title_set, std::uint16_t chain, bool pre_commands,
                           std::optional<CellStart> start, unsigned& budget);
StepResult dvd_jump_menu(DvdVm& vm, DvdDomain domain, std::uint8_t title_set, MenuKind kind, unsigned& budget);
StepResult dvd_jump_title(DvdVm& vm, unsigned title, std::uint16_t part, unsigned& budget);
StepResult dvd_enter_title_part(DvdVm& vm, std::uint8_t title_set, std::uint8_t title, std::uint16_t part, unsigned& budget);
StepResult dvd_play_cell(DvdVm& vm, unsigned cell, std::uint64_t start_100ns, unsigned& budget);
StepResult dvd_chain_tail(DvdVm& vm, unsigned& budget);
StepResult dvd_resume(DvdVm& vm, unsigned& budget);
StepResult dvd_vm_step(DvdVm& vm, unsigned& budget);
// The first-play start of a fresh machine: the first-play chain, or title 1 when there is none.
StepResult dvd_first_play(DvdVm& vm, unsigned& budget);

}  // namespace nuvra::video::dvd

// The IFO tables of a DVD-Video disc: the stream attributes of a domain, program chains with their
// cells and commands, the menu tables, the video manager (VIDEO_TS.IFO) and the title sets
// (VTS_nn_0.IFO). Every offset and count read from a file is checked against the file; broken
// optional tables (first-play chain, menus, command tables, maps) are dropped with a warning or
// silently, a broken header, chain table, chapter table or title table fails the file.
// read_vmg_ifo loads a whole disc. Plain functions; any thread; results are read-only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "video/dvd/disc.h"

namespace nuvra::video::dvd {

struct VideoAttributes {
    std::uint16_t width = 720;
    std::uint16_t height = 480;
    bool mpeg2 = false;
    bool pal = false;
    bool wide = false;
    bool pan_scan = false;
    bool letterbox = false;
};

enum class DvdAudioCodec : std::uint8_t { Ac3, Mpeg1, Mpeg2Ext, Lpcm, Dts, Other };

struct AudioAttributes {
    std::uint32_t sample_rate = 48000;
    std::optional<std::uint8_t> bits;
    DvdAudioCodec codec = DvdAudioCodec::Other;
    std::uint8_t coding_mode = 0;
    bool has_language = false;
    std::array<std::uint8_t, 2> language{};
    std::uint8_t channels = 1;
    std::uint8_t code_extension = 0;
};

struct SubpictureAttributes {
    bool has_language = false;
    std::array<std::uint8_t, 2> language{};
    std::uint8_t code_extension = 0;
};

struct DomainAttributes {
    VideoAttributes video;
    std::vector<AudioAttributes> audio;
    std::vector<SubpictureAttributes> subpictures;
};

VideoAttributes decode_video_attributes(std::uint8_t b0, std::uint8_t b1);
IfoResult<DomainAttributes> read_domain_attributes(const IfoTable& file, std::size_t video, std::size_t audio,
                                                   std::size_t subpictures, std::size_t max_subpictures);

using Command = std::array<std::uint8_t, 8>;

struct ChainCommands {
    std::vector<Command> pre, post, cell;
};

struct ChainCell {
    std::uint32_t first_sector = 0;
    std::uint32_t last_sector = 0;
    std::uint32_t last_vobu_start = 0;
    std::uint32_t first_ilvu_end = 0;
    std::uint32_t playback_frames = 0;
    bool pal = false;
    std::uint16_t vob_id = 0;
    std::uint8_t still_time = 0;
    std::uint8_t cell_command = 0;
    std::uint8_t cell_id = 0;
    std::uint8_t block_mode = 0;
    bool seamless = false;
    bool interleaved = false;
    bool stc_discontinuity = false;
};

struct AudioControl {
    bool available = false;
    std::uint8_t stream = 0;
};
struct SubpictureControl {
    bool available = false;
    std::array<std::uint8_t, 4> streams{};  // 4:3, wide, letterbox, pan-scan
};
struct Yuv {
    std::uint8_t y = 0, cr = 0, cb = 0;
};
using Palette = std::array<Yuv, 16>;

struct ProgramChain {
    std::vector<Command> pre_commands, post_commands, cell_commands;
    std::vector<std::uint8_t> program_map;
    std::vector<ChainCell> cells;
    std::array<AudioControl, 8> audio_control{};
    std::array<SubpictureControl, 32> subpicture_control{};
    std::uint32_t playback_frames = 0;
    bool pal = false;
    Palette palette{};
    std::uint32_t prohibited_user_ops = 0;
    std::uint16_t next_chain = 0, previous_chain = 0, goup_chain = 0;
    std::uint8_t playback_mode = 0;
    std::uint8_t still_time = 0;
};

enum class MenuKind : std::uint8_t { TitleMenu, RootMenu, SubpictureMenu, AudioMenu, AngleMenu, ChapterMenu };
// "Title", "Root", "Subpicture", "Audio", "Angle", "Chapter".
const char* menu_kind_name(MenuKind kind);

struct MenuChain {
    ProgramChain chain;
    std::optional<MenuKind> menu;
};
struct MenuLanguageUnit {
    std::array<std::uint8_t, 2> language{};
    std::vector<MenuChain> chains;
};
struct TitleSetChain {
    ProgramChain chain;
    bool entry = false;
    std::uint8_t title = 0;
};

// Frames of the 4 time bytes (BCD h, m, s; rate and BCD frames) and whether the rate is 25.
struct ChainTime {
    std::uint32_t frames = 0;
    bool pal = false;
};
ChainTime dvd_time_to_frames(std::span<const std::uint8_t> time, bool pal_default);
IfoResult<ProgramChain> read_program_chain(const IfoTable& table, bool pal_default);
IfoResult<ChainCommands> read_chain_commands(const IfoTable& table);
std::vector<MenuLanguageUnit> read_menu_table(const IfoTable& file, std::size_t pointer_offset, const std::string& name,
                                              bool pal_default);

struct TitleEntry {
    std::uint8_t playback_type = 0;
    std::uint8_t angles = 0;
    std::uint16_t chapters = 0;
    std::uint8_t title_set = 0;
    std::uint8_t title_set_title = 0;
};

struct VideoManager {
    DomainAttributes menu_attributes;
    std::optional<ProgramChain> first_play;
    std::vector<MenuLanguageUnit> menus;
    std::vector<std::uint32_t> menu_vobu_map;
    std::vector<TitleEntry> titles;
    std::uint16_t title_set_count = 0;
    std::uint8_t region_mask = 0;
};

struct TimeMap {
    std::uint8_t unit_seconds = 0;
    std::vector<std::uint32_t> entries;
};

struct ChapterEntry {
    std::uint16_t chain = 0;    // PGCN
    std::uint16_t program = 0;  // PGN
};

struct TitleSet {
    DomainAttributes title_attributes;
    DomainAttributes menu_attributes;
    std::vector<MenuLanguageUnit> menus;
    std::vector<TitleSetChain> chains;
    std::vector<std::vector<ChapterEntry>> chapters;
    std::vector<TimeMap> time_maps;
    std::vector<std::uint32_t> vobu_map;
    std::vector<std::uint32_t> menu_vobu_map;
};

IfoResult<VideoManager> parse_vmg(std::span<const std::uint8_t> bytes);
IfoResult<TitleSet> parse_vts(std::span<const std::uint8_t> bytes);
// Title set n (1 to 99) from VTS_nn_0.IFO, else its .BUP copy.
DiscResult<TitleSet> read_vts_ifo(const std::vector<DiscFile>& files, unsigned number);

// The navigation data of a disc, shared read-only by the navigator and the title readers.
struct DiscData {
    VideoManager vmg;
    std::vector<std::optional<TitleSet>> title_sets;  // slot n - 1 for title set n
    const TitleSet* title_set(unsigned number) const {
        return number >= 1 && number <= title_sets.size() && title_sets[number - 1] ? &*title_sets[number - 1] : nullptr;
    }
};

}  // namespace nuvra::video::dvd

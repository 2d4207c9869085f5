// Titles as the user sees them: a title-table entry turned into its cells in playing order (one
// angle, with start times and durations in 100-ns units), its chapter starts, its audio and
// subpicture streams with their program-stream ids, and the loaded disc (DvdDisc) that holds
// them. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "video/dvd/ifo.h"

namespace nuvra::video::dvd {

struct TitleCell {
    std::uint64_t start = 0;
    std::uint64_t duration = 0;
    std::uint32_t first_sector = 0, last_sector = 0;
    std::uint16_t vob_id = 0;
    std::uint16_t chain = 0;
    std::uint8_t cell_id = 0;
    std::uint8_t cell = 0;  // 1-based in its chain
    bool stc_discontinuity = false;
    bool interleaved = false;
};

struct TitleAudioStream {
    AudioAttributes attributes;
    std::uint16_t id = 0;  // 0x80+n AC-3, 0x88+n DTS, 0xA0+n LPCM, 0x1C0+n MPEG audio
    std::uint8_t number = 0;
};

struct TitleSubpictureStream {
    SubpictureAttributes attributes;
    std::uint8_t number = 0;
    std::array<std::uint8_t, 4> ids{};  // 0x20+n for 4:3, wide, letterbox, pan-scan
};

struct DiscTitle {
    std::uint32_t number = 0;
    std::uint8_t title_set = 0;
    std::vector<TitleAudioStream> audio;
    std::vector<TitleSubpictureStream> subpictures;
    std::vector<TitleCell> cells;
    std::vector<std::uint64_t> chapters;
    Palette palette{};
    std::uint64_t duration = 0;
    VideoAttributes video;
    bool sequential = true;
    std::uint8_t angles = 1;
};

struct DvdDisc {
    std::vector<DiscFile> files;
    std::vector<DiscTitle> titles;
    std::shared_ptr<const DiscData> data;
};

// Frames to 100-ns units: 25 fps 400,000 each; 30 fps 1001/30000 s each.
std::uint64_t frames_to_time(std::uint64_t frames, bool pal);

// Appends the cells of `cells` numbered first..last that play for `angle`; gives the new running
// frame count. Durations are left 0.
std::uint64_t collect_title_cells(std::vector<TitleCell>& out, const std::vector<ChainCell>& cells, std::uint16_t chain,
                                  std::uint8_t first, std::uint8_t last, std::uint8_t angle, std::uint64_t frames,
                                  bool pal);
// Sets every cell's duration from the next cell's start and the total.
void finish_cell_durations(std::vector<TitleCell>& cells, std::uint64_t total);
std::vector<std::uint64_t> chapter_starts(const TitleSet& set, unsigned title, const std::vector<TitleCell>& cells);
struct TitleStreams {
    std::vector<TitleAudioStream> audio;
    std::vector<TitleSubpictureStream> subpictures;
};
TitleStreams title_streams(const DomainAttributes& attributes, const ProgramChain& chain);
std::vector<DiscTitle> build_titles(const DiscData& data);

// Loads a disc: its files, the video manager, every title set and the playable titles.
DiscResult<DvdDisc> read_vmg_ifo(const std::filesystem::path& path);

}  // namespace nuvra::video::dvd

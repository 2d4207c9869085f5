// A stretch: consecutive cells of one program chain (one angle) read as one MPEG program stream.
// The cells' VOB sectors are laid out as byte runs of the domain's VOB files; reading fills up to
// 32 sectors at a time, overwrites the units of other angles in interleaved cells with padding
// packs, and shifts every PES timestamp by a per-group offset so that the stretch plays on one
// continuous timeline where the disc starts a new timestamp base. A StretchReader is used by one
// thread at a time; VOB files are opened on first read through the resilient reader, all readers
// of a disc sharing one registry entry keyed by the disc path.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "input/archive/media_reader.h"
#include "video/dvd/title.h"

namespace nuvra::input::resilient_file {
class ResilientFile;
}

namespace nuvra::video::dvd {

struct VobDomain {
    bool menu = false;
    std::uint8_t title_set = 0;  // 0 with menu: the video manager's menus
    // "Titles(1)", "Menus(0)".
    std::string debug_text() const;
};

struct VobExtent {
    std::uint64_t first_sector = 0;
    std::uint64_t sector_count = 0;
    std::uint64_t file_index = 0;
    std::uint64_t byte_offset = 0;
};

struct VobFileTable {
    std::vector<std::filesystem::path> files;
    std::vector<VobExtent> extents;
    std::uint64_t end_sector() const {
        return extents.empty() ? 0 : extents.back().first_sector + extents.back().sector_count;
    }
};

struct StretchRun {
    std::uint64_t stretch_sector = 0;
    std::uint64_t sector_count = 0;
    std::uint64_t file_index = 0;
    std::uint64_t byte_position = 0;
    std::uint64_t first_sector = 0;
    std::uint64_t cell = 0;
};

struct StretchCell {
    std::uint64_t start = 0;  // 90 kHz
    std::uint64_t group = 0;
    std::uint32_t first_sector = 0, last_sector = 0;
    std::uint16_t vob_id = 0;
    std::uint8_t cell_id = 0;
    bool interleaved = false;
};

struct NavInfo {
    bool valid = false;
    std::uint32_t vobu_start_ptm = 0;
    std::uint16_t vob_id = 0;
    std::uint8_t cell_id = 0;
};

inline constexpr std::size_t kFillSectors = 32;

// A highlight button of a menu, from the highlight information of a NAV pack: its rectangle in
// the menu's video pixels (inclusive), its neighbours (1-based, 0 none) and its command.
struct MenuButton {
    std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool auto_action = false;
    std::uint8_t up = 0, down = 0, left = 0, right = 0;
    Command command{};
};
// The buttons of a NAV pack's highlight information; empty when it has none.
std::vector<MenuButton> parse_nav_buttons(std::span<const std::uint8_t> sector);

NavInfo parse_nav_pack(std::span<const std::uint8_t> sector);
// Adds `offset` (mod 2^33) to the PTS and DTS of the PES packets of one MPEG-2 pack.
void rewrite_timestamps(std::span<std::uint8_t> sector, std::uint64_t offset);
// True when a PES packet of the pack is scrambled (CSS): its scrambling-control bits are set.
bool pack_is_scrambled(std::span<const std::uint8_t> sector);
// The 2,048 bytes written over a sector of another angle.
const std::array<std::uint8_t, 2048>& padding_pack();

VobFileTable dvd_vob_file_table(const std::vector<DiscFile>& files, const VobDomain& domain);
std::vector<std::uint32_t> dvd_vobu_map_for(const DiscData& data, const VobDomain& domain);

class StretchReader final : public input::archive::MediaReader {
public:
    StretchReader(std::filesystem::path disc_path, VobFileTable table, std::vector<std::uint32_t> vobu_map,
                  std::span<const TitleCell> cells);
    StretchReader(StretchReader&&) noexcept;
    StretchReader& operator=(StretchReader&&) noexcept;
    ~StretchReader() override;

    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;
    Result<std::uint64_t> seek(input::archive::SeekOrigin origin, std::int64_t offset) override;
    Result<std::uint64_t> stream_len() override { return total_size_; }

    std::uint64_t total_size() const { return total_size_; }
    std::uint64_t position() const { return position_; }
    const std::vector<StretchRun>& runs() const { return runs_; }
    const std::vector<StretchCell>& cells() const { return cells_; }
    const VobFileTable& table() const { return table_; }

    Result<NavInfo> read_nav_at(std::uint64_t sector);
    // The menu buttons of the first NAV pack of the stretch.
    Result<std::vector<MenuButton>> first_buttons();
    // The timestamp offset (90 kHz, mod 2^33) of cell `index`'s group.
    Result<std::uint64_t> cell_start(std::size_t index);
    // The byte position holding time `t` (90 kHz, on the rewritten timeline), if any.
    Result<std::optional<std::uint64_t>> seek_position(std::uint64_t t);
    Result<std::optional<std::uint64_t>> seek_time_us(std::int64_t microseconds);

private:
    Result<void> read_file(std::uint64_t file_index, std::uint64_t position, std::span<std::uint8_t> buffer);

    struct Offset {
        bool known = false;
        std::uint64_t value = 0;
    };
    std::unique_ptr<input::resilient_file::ResilientFile> file_;
    std::uint64_t file_index_ = 0;
    std::filesystem::path disc_path_;
    VobFileTable table_;
    std::vector<std::uint32_t> vobu_map_;
    std::vector<StretchRun> runs_;
    std::vector<StretchCell> cells_;
    std::vector<Offset> group_offsets_;
    Offset first_vobu_time_;
    std::uint64_t total_size_ = 0;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> cache_;
    std::uint64_t cache_sector_ = 0;
    bool skipping_ = false;
};

// Opens a stretch of the cells of a domain; DVD error "missing" ("the VOBs of Titles(2) is
// missing") when none of its sectors lies inside the domain's VOB files.
DiscResult<StretchReader> dvd_open_stretch(const DvdDisc& disc, const VobDomain& domain,
                                           std::span<const TitleCell> cells, const std::filesystem::path& disc_path);

}  // namespace nuvra::video::dvd

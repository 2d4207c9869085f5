#include "video/dvd/stream.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/byte_order.h"
#include "input/resilient_file/resilient_file.h"
#include "logging/logging.h"

namespace nuvra::video::dvd {
namespace {

using input::archive::SeekOrigin;
using input::resilient_file::ResilientFile;

constexpr std::uint64_t kTimestampMask = (std::uint64_t{1} << 33) - 1;

// The extent holding VOBS sector `sector` (the first whose last sector is not below it), or end.
std::vector<VobExtent>::const_iterator extent_holding(const std::vector<VobExtent>& extents, std::uint64_t sector) {
    return std::ranges::lower_bound(extents, sector, {}, [](const VobExtent& x) { return x.first_sector + x.sector_count - 1; });
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

void rewrite_one(std::uint8_t* b, std::uint64_t offset) {
    const std::uint64_t value = (std::uint64_t{(b[0] >> 1) & 7u} << 30) | (std::uint64_t{b[1]} << 22) |
                                (static_cast<std::uint64_t>(b[2] >> 1) << 15) | (std::uint64_t{b[3]} << 7) | (b[4] >> 1);
    const std::uint64_t v = (value + offset) & kTimestampMask;
    b[0] = static_cast<std::uint8_t>((b[0] & 0xF0) | ((v >> 29) & 0x0E) | 1);
    b[1] = static_cast<std::uint8_t>((v >> 22) & 0xFF);
    b[2] = static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1);
    b[3] = static_cast<std::uint8_t>((v >> 7) & 0xFF);
    b[4] = static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1);
}

}  // namespace

std::string VobDomain::debug_text() const {
    return fmt::format("{}({})", menu ? "Menus" : "Titles", title_set);
}

NavInfo parse_nav_pack(std::span<const std::uint8_t> s) {
    NavInfo nav;
    if (s.size() < 2048) return nav;
    static constexpr std::uint8_t kPack[] = {0, 0, 1, 0xBA}, kPrivate2[] = {0, 0, 1, 0xBF};
    if (std::memcmp(s.data(), kPack, 4) != 0 || std::memcmp(s.data() + 38, kPrivate2, 4) != 0 || s[44] != 0 ||
        std::memcmp(s.data() + 1024, kPrivate2, 4) != 0 || s[1030] != 1)
        return nav;
    nav.valid = true;
    nav.vobu_start_ptm = bytes::be32(s, 57);
    nav.vob_id = bytes::be16(s, 1055);
    nav.cell_id = s[1058];
    return nav;
}

std::vector<MenuButton> parse_nav_buttons(std::span<const std::uint8_t> s) {
    std::vector<MenuButton> buttons;
    if (!parse_nav_pack(s).valid) return buttons;
    constexpr std::size_t kHighlight = 45 + 0x60;   // the PCI's highlight information
    constexpr std::size_t kButtons = kHighlight + 46;  // after the general part and the colours
    if ((s[kHighlight + 1] & 3) == 0) return buttons;  // no highlight in this unit
    const std::size_t count = std::min<std::size_t>(s[kHighlight + 17], 36);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kButtons + 18 * i;
        const std::uint32_t x = bytes::be32(s, at) >> 8, y = bytes::be32(s, at + 3) >> 8;
        MenuButton b;
        b.x0 = static_cast<std::uint16_t>((x >> 12) & 0x3FF);
        b.x1 = static_cast<std::uint16_t>(x & 0x3FF);
        b.auto_action = ((y >> 22) & 3) != 0;
        b.y0 = static_cast<std::uint16_t>((y >> 12) & 0x3FF);
        b.y1 = static_cast<std::uint16_t>(y & 0x3FF);
        b.up = s[at + 6] & 0x3F;
        b.down = s[at + 7] & 0x3F;
        b.left = s[at + 8] & 0x3F;
        b.right = s[at + 9] & 0x3F;
        std::memcpy(b.command.data(), s.data() + at + 10, 8);
        buttons.push_back(b);
    }
    return buttons;
}

const std::array<std::uint8_t, 2048>& padding_pack() {
    static const std::array<std::uint8_t, 2048> pack = [] {
        std::array<std::uint8_t, 2048> p{};
        p.fill(0xFF);
        const std::uint8_t head[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01,
                                     0x01, 0x89, 0xC3, 0xF8, 0x00, 0x00, 0x01, 0xBE, 0x07, 0xEC};
        std::memcpy(p.data(), head, sizeof head);
        return p;
    }();
    return pack;
}

void rewrite_timestamps(std::span<std::uint8_t> s, std::uint64_t offset) {
    if (s.size() < 2048 || s[0] != 0 || s[1] != 0 || s[2] != 1 || s[3] != 0xBA || (s[4] >> 6) != 1) return;
    std::size_t candidates[2048 / 6];
    std::size_t count = 0;
    std::size_t o = 14 + (s[13] & 7);
    while (o + 6 <= 2048) {
        if (s[o] != 0 || s[o + 1] != 0 || s[o + 2] != 1) break;
        const std::uint8_t id = s[o + 3];
        const std::size_t length = bytes::be16(s, o + 4);
        if ((id == 0xBD || (id >= 0xC0 && id <= 0xEF)) && o + 6 != 2048 && s[o + 6] >= 0x80 && s[o + 6] <= 0xBF)
            candidates[count++] = o;
        o = o + 6 + length;
        if (o >= 2043) break;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = candidates[i];
        if (k + 7 >= 2048 || k > 2039) continue;
        const std::uint8_t flags = s[k + 7], header = s[k + 8];
        const unsigned pts_dts = flags >> 6;
        if (!(flags & 0x80) || header < (pts_dts == 3 ? 10 : 5)) continue;
        if (k + 9 <= 2043) rewrite_one(&s[k + 9], offset);
        if (pts_dts == 3 && k + 14 <= 2043) rewrite_one(&s[k + 14], offset);
    }
}

bool pack_is_scrambled(std::span<const std::uint8_t> s) {
    if (s.size() < 2048 || s[0] != 0 || s[1] != 0 || s[2] != 1 || s[3] != 0xBA || (s[4] >> 6) != 1) return false;
    std::size_t o = 14 + (s[13] & 7);
    while (o + 7 <= 2048) {
        if (s[o] != 0 || s[o + 1] != 0 || s[o + 2] != 1) return false;
        const std::uint8_t id = s[o + 3];
        if ((id == 0xBD || (id >= 0xC0 && id <= 0xEF)) && (s[o + 6] & 0xC0) == 0x80 && (s[o + 6] & 0x30) != 0) return true;
        o += 6 + bytes::be16(s, o + 4);
    }
    return false;
}

VobFileTable dvd_vob_file_table(const std::vector<DiscFile>& files, const VobDomain& domain) {
    std::vector<std::string> names;
    if (!domain.menu) {
        for (int k = 1; k <= 9; ++k) names.push_back(fmt::format("VTS_{:02}_{}.VOB", domain.title_set, k));
    } else if (domain.title_set > 0) {
        names.push_back(fmt::format("VTS_{:02}_0.VOB", domain.title_set));
    } else {
        names.push_back("VIDEO_TS.VOB");
    }
    VobFileTable table;
    std::uint64_t running = 0;
    for (const std::string& name : names) {
        const auto file = std::ranges::find_if(files, [&](const DiscFile& f) { return f.name == name; });
        if (file == files.end()) break;
        auto index = static_cast<std::uint64_t>(
            std::ranges::find_if(table.files, [&](const auto& p) { return same_file(p, file->container); }) - table.files.begin());
        if (index == table.files.size()) table.files.push_back(file->container);
        for (const input::udf::Extent& extent : file->extents) {
            const std::uint64_t count = extent.length / kSector;
            if (count == 0) continue;
            table.extents.push_back(VobExtent{running, count, index, extent.offset});
            running += count;
        }
    }
    return table;
}

std::vector<std::uint32_t> dvd_vobu_map_for(const DiscData& data, const VobDomain& domain) {
    if (domain.menu && domain.title_set == 0) return data.vmg.menu_vobu_map;
    const TitleSet* set = data.title_set(domain.title_set);
    if (!set) return {};
    return domain.menu ? set->menu_vobu_map : set->vobu_map;
}

StretchReader::StretchReader(std::filesystem::path disc_path, VobFileTable table, std::vector<std::uint32_t> vobu_map,
                             std::span<const TitleCell> cells)
    : disc_path_(std::move(disc_path)), table_(std::move(table)), vobu_map_(std::move(vobu_map)) {
    const std::uint64_t end_of_table = table_.end_sector();
    std::uint64_t stretch_sector = 0;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        std::uint64_t d = cells[c].first_sector;
        const std::uint64_t e = std::min<std::uint64_t>(end_of_table, std::uint64_t{cells[c].last_sector} + 1);
        while (d < e) {
            const auto extent = extent_holding(table_.extents, d);
            if (extent == table_.extents.end()) break;
            const std::uint64_t stop = std::min(extent->first_sector + extent->sector_count, e);
            runs_.push_back(StretchRun{stretch_sector, stop - d, extent->file_index,
                                       (d - extent->first_sector) * kSector + extent->byte_offset, d, c});
            stretch_sector += stop - d;
            if (extent->first_sector + extent->sector_count >= e) break;
            d = stop;
        }
    }
    total_size_ = stretch_sector * kSector;
    for (std::size_t j = 0; j < cells.size(); ++j) {
        StretchCell cell;
        cell.start = static_cast<std::uint64_t>((static_cast<std::int64_t>(cells[j].start) * 9 + 500) / 1000);
        cell.group = j;
        if (j > 0 && !cells[j].stc_discontinuity && cells[j - 1].vob_id == cells[j].vob_id &&
            std::uint64_t{cells[j - 1].last_sector} + 1 == cells[j].first_sector)
            cell.group = cells_[j - 1].group;
        cell.first_sector = cells[j].first_sector;
        cell.last_sector = cells[j].last_sector;
        cell.vob_id = cells[j].vob_id;
        cell.cell_id = cells[j].cell_id;
        cell.interleaved = cells[j].interleaved;
        cells_.push_back(cell);
    }
    group_offsets_.resize(cells_.size());
}

StretchReader::StretchReader(StretchReader&&) noexcept = default;
StretchReader& StretchReader::operator=(StretchReader&&) noexcept = default;
StretchReader::~StretchReader() = default;

Result<void> StretchReader::read_file(std::uint64_t file_index, std::uint64_t position, std::span<std::uint8_t> buffer) {
    if (file_index >= table_.files.size()) return fail(ErrorKind::NotFound, "no such VOB file");
    if (!file_ || file_index_ != file_index) {
        auto opened = ResilientFile::open(table_.files[file_index], input::resilient_file::open_shared_file(disc_path_),
                                          input::resilient_file::plain_file_opener());
        if (!opened) return std::unexpected(opened.error());
        file_ = std::make_unique<ResilientFile>(std::move(*opened));
        file_index_ = file_index;
    }
    file_->set_position(position);
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto got = file_->read(buffer.subspan(done));
        if (!got) return std::unexpected(got.error());  // the plain reader retries EINTR itself
        if (*got == 0) return fail(ErrorKind::UnexpectedEof, "the VOB file ends early");
        done += *got;
    }
    return {};
}

Result<NavInfo> StretchReader::read_nav_at(std::uint64_t sector) {
    const auto extent = extent_holding(table_.extents, sector);
    if (extent == table_.extents.end()) return NavInfo{};
    std::array<std::uint8_t, 2048> bytes{};
    if (auto got = read_file(extent->file_index, extent->byte_offset + (sector - extent->first_sector) * kSector, bytes); !got)
        return std::unexpected(got.error());
    return parse_nav_pack(bytes);
}

Result<std::vector<MenuButton>> StretchReader::first_buttons() {
    if (cells_.empty()) return std::vector<MenuButton>{};
    const auto extent = extent_holding(table_.extents, cells_[0].first_sector);
    if (extent == table_.extents.end()) return std::vector<MenuButton>{};
    std::array<std::uint8_t, 2048> bytes{};
    if (auto got = read_file(extent->file_index,
                             extent->byte_offset + (cells_[0].first_sector - extent->first_sector) * kSector, bytes);
        !got)
        return std::unexpected(got.error());
    return parse_nav_buttons(bytes);
}

Result<std::uint64_t> StretchReader::cell_start(std::size_t index) {
    const std::size_t b = cells_[index].group;
    if (group_offsets_[b].known) return group_offsets_[b].value;
    if (!first_vobu_time_.known) {
        auto nav = read_nav_at(cells_[0].first_sector);
        if (!nav) return std::unexpected(nav.error());
        if (nav->valid) first_vobu_time_ = {true, nav->vobu_start_ptm};
    }
    auto nav = read_nav_at(cells_[b].first_sector);
    if (!nav) return std::unexpected(nav.error());
    std::uint64_t offset = 0;
    if (first_vobu_time_.known && nav->valid) {
        offset = cells_[b].start + first_vobu_time_.value - nav->vobu_start_ptm;
    } else {
        NUVRA_LOG_DEBUG(kLogTarget, "dvd: cell {} begins without a navigation pack", b);
        if (b > 0) {
            auto previous = cell_start(b - 1);
            if (!previous) return previous;
            offset = *previous;
        }
    }
    group_offsets_[b] = {true, offset};
    return offset;
}

Result<std::size_t> StretchReader::read(std::span<std::uint8_t> buffer) {
    if (buffer.empty() || position_ >= total_size_) return 0;
    const bool cached = !cache_.empty() && position_ >= cache_sector_ * kSector && position_ < cache_sector_ * kSector + cache_.size();
    if (!cached) {
        const std::uint64_t s = position_ / kSector;
        const auto run = std::ranges::lower_bound(runs_, s, {}, [](const StretchRun& r) { return r.stretch_sector + r.sector_count - 1; });
        if (run == runs_.end()) return 0;
        const std::uint64_t n = std::min<std::uint64_t>(run->stretch_sector + run->sector_count - s, kFillSectors);
        const bool continues = !cache_.empty() && cache_sector_ + cache_.size() / kSector == s;
        cache_.resize(n * kSector);
        if (auto got = read_file(run->file_index, run->byte_position + (s - run->stretch_sector) * kSector, cache_); !got) {
            cache_.clear();
            return std::unexpected(got.error());
        }
        const StretchCell& cell = cells_[run->cell];
        if (!continues) skipping_ = cell.interleaved;
        auto g = cell_start(run->cell);
        if (!g) {
            cache_.clear();
            return std::unexpected(g.error());
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::span<std::uint8_t> sector(cache_.data() + i * kSector, kSector);
            if (cell.interleaved) {
                const NavInfo nav = parse_nav_pack(sector);
                if (nav.valid) skipping_ = nav.vob_id != cell.vob_id || nav.cell_id != cell.cell_id;
                if (skipping_) {
                    std::ranges::copy(padding_pack(), sector.begin());
                    continue;
                }
            } else {
                skipping_ = false;
            }
            if (*g != 0) rewrite_timestamps(sector, *g);
        }
        cache_sector_ = s;
    }
    const std::uint64_t in_cache = position_ - cache_sector_ * kSector;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cache_.size() - in_cache));
    std::memcpy(buffer.data(), cache_.data() + in_cache, count);
    position_ += count;
    return count;
}

Result<std::uint64_t> StretchReader::seek(SeekOrigin origin, std::int64_t offset) {
    auto target = input::archive::seek_target(origin, offset, position_, [&]() -> Result<std::uint64_t> { return total_size_; },
                                              "seek before the start of the stretch");
    if (!target) return target;
    position_ = *target;
    return position_;
}

Result<std::optional<std::uint64_t>> StretchReader::seek_position(std::uint64_t t) {
    if (cells_.empty()) return std::optional<std::uint64_t>{};
    if (!first_vobu_time_.known) {
        if (auto g = cell_start(0); !g) return std::unexpected(g.error());
    }
    const std::uint64_t f = first_vobu_time_.known ? first_vobu_time_.value : 0;
    std::size_t c = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].start + f <= t) c = i;
    const StretchCell& cell = cells_[c];
    std::vector<std::uint32_t> vobus;
    const auto from = std::ranges::lower_bound(vobu_map_, cell.first_sector);
    const auto to = std::ranges::upper_bound(vobu_map_, cell.last_sector);
    if (from < to) vobus.assign(from, to);
    if (vobus.empty() || vobus.front() != cell.first_sector) vobus.insert(vobus.begin(), cell.first_sector);
    std::size_t lo = 0, hi = vobus.size();
    if (vobus.size() > 1) {
        auto g = cell_start(c);
        if (!g) return std::unexpected(g.error());
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            auto nav = read_nav_at(vobus[mid]);
            if (!nav) return std::unexpected(nav.error());
            if (nav->valid && t >= ((*g + nav->vobu_start_ptm) & kTimestampMask)) lo = mid;
            else hi = mid;
        }
    }
    const std::uint64_t sector = vobus[lo];
    for (const StretchRun& run : runs_) {
        if (run.cell == c && run.first_sector <= sector && sector < run.first_sector + run.sector_count)
            return std::optional<std::uint64_t>((sector - run.first_sector + run.stretch_sector) * kSector);
    }
    return std::optional<std::uint64_t>{};
}

Result<std::optional<std::uint64_t>> StretchReader::seek_time_us(std::int64_t microseconds) {
    return seek_position(static_cast<std::uint64_t>(std::max<std::int64_t>(microseconds, 0)) * 9 / 100);
}

DiscResult<StretchReader> dvd_open_stretch(const DvdDisc& disc, const VobDomain& domain, std::span<const TitleCell> cells,
                                           const std::filesystem::path& disc_path) {
    StretchReader reader(disc_path, dvd_vob_file_table(disc.files, domain), dvd_vobu_map_for(*disc.data, domain), cells);
    if (reader.total_size() == 0) {
        DiscError error{.kind = DiscError::Kind::Missing};
        error.subject = "the VOBs of " + domain.debug_text();
        return std::unexpected(std::move(error));
    }
    return reader;
}

}  // namespace nuvra::video::dvd

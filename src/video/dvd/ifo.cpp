#include "video/dvd/ifo.h"

#include <fmt/core.h>

#include <cstring>

#include "core/byte_order.h"
#include "logging/logging.h"

namespace nuvra::video::dvd {
namespace {

using bytes::be16;
using bytes::be32;

IfoTable view_from(const IfoTable& file, std::uint64_t start, std::string name) {
    return IfoTable{file.bytes.subspan(std::min<std::uint64_t>(start, file.size())), std::move(name)};
}

AudioAttributes decode_audio(std::span<const std::uint8_t> b) {
    AudioAttributes a;
    a.coding_mode = static_cast<std::uint8_t>(b[0] >> 5);
    switch (a.coding_mode) {
        case 0: a.codec = DvdAudioCodec::Ac3; break;
        case 2: a.codec = DvdAudioCodec::Mpeg1; break;
        case 3: a.codec = DvdAudioCodec::Mpeg2Ext; break;
        case 4: a.codec = DvdAudioCodec::Lpcm; break;
        case 6: a.codec = DvdAudioCodec::Dts; break;
        default: a.codec = DvdAudioCodec::Other; break;
    }
    a.sample_rate = ((b[1] >> 4) & 3) == 1 ? 96000 : 48000;
    if (a.codec == DvdAudioCodec::Lpcm) a.bits = static_cast<std::uint8_t>(16 + 4 * std::min(b[1] >> 6, 2));
    a.language = {b[2], b[3]};
    const auto lower = [](std::uint8_t c) { return c >= 'a' && c <= 'z'; };
    a.has_language = ((b[0] >> 2) & 3) == 1 && lower(b[2]) && lower(b[3]);
    a.channels = static_cast<std::uint8_t>((b[1] & 7) + 1);
    a.code_extension = b[5];
    return a;
}

SubpictureAttributes decode_subpicture(std::span<const std::uint8_t> b) {
    SubpictureAttributes s;
    s.language = {b[2], b[3]};
    const auto lower = [](std::uint8_t c) { return c >= 'a' && c <= 'z'; };
    s.has_language = (b[0] & 3) == 1 && lower(b[2]) && lower(b[3]);
    s.code_extension = b[5];
    return s;
}

// A list of chains: 8-byte search pointers from byte 8, each naming its PGC by offset.
template <class Element, class Make>
IfoResult<std::vector<Element>> read_chain_list(std::span<const std::uint8_t> file, std::uint64_t start,
                                                const std::string& name, bool pal, Make make) {
    if (start >= file.size() || file.size() - start < 2) return std::unexpected(IfoError::outside(name));
    const auto table = file.subspan(start);
    const std::uint16_t count = be16(table, 0);
    std::vector<Element> out;
    out.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        if (table.size() <= 8 + 8 * k || table.size() < 16 + 8 * k) return std::unexpected(IfoError::outside(name));
        const std::uint8_t category = table[8 + 8 * k];
        const std::uint32_t offset = be32(table, 8 + 8 * k + 4);
        if (offset >= table.size()) return std::unexpected(IfoError::outside("PGC"));
        auto chain = read_program_chain(IfoTable{table.subspan(offset), "PGC"}, pal);
        if (!chain) return std::unexpected(chain.error());
        out.push_back(make(std::move(*chain), category));
    }
    return out;
}

IfoResult<std::vector<MenuLanguageUnit>> read_menu_units(const IfoTable& file, std::size_t pointer_offset,
                                                         const std::string& name, bool pal) {
    if (!fits(file.bytes, pointer_offset, 4)) return std::unexpected(IfoError::outside(file.name));
    const std::uint64_t start = std::uint64_t{be32(file.bytes, pointer_offset)} * kSector;
    if (start == 0) return std::vector<MenuLanguageUnit>{};
    if (start >= file.size() || file.size() - start < 2) return std::unexpected(IfoError::outside(name));
    const auto table = file.bytes.subspan(start);
    const std::uint16_t count = be16(table, 0);
    std::vector<MenuLanguageUnit> units;
    for (std::uint64_t j = 0; j < count; ++j) {
        if (table.size() < 16 + 8 * j) return std::unexpected(IfoError::outside(name));
        MenuLanguageUnit unit;
        unit.language = {table[8 + 8 * j], table[9 + 8 * j]};
        const std::uint32_t offset = be32(table, 8 + 8 * j + 4);
        if (offset >= table.size() || table.size() - offset < 2) return std::unexpected(IfoError::outside("PGCI_LU"));
        const std::uint64_t unit_start = start + offset;
        // Inside the unit a bad search pointer names PGCI_LU.
        const auto lu = file.bytes.subspan(unit_start);
        const std::uint16_t chains = be16(lu, 0);
        for (std::uint64_t k = 0; k < chains; ++k) {
            if (lu.size() <= 8 + 8 * k || lu.size() < 16 + 8 * k) return std::unexpected(IfoError::outside("PGCI_LU"));
            const std::uint8_t c = lu[8 + 8 * k];
            const std::uint32_t pgc = be32(lu, 8 + 8 * k + 4);
            if (pgc >= lu.size()) return std::unexpected(IfoError::outside("PGC"));
            auto chain = read_program_chain(IfoTable{lu.subspan(pgc), "PGC"}, pal);
            if (!chain) return std::unexpected(chain.error());
            std::optional<MenuKind> kind;
            if ((c & 0x80) && !(c & 0x08) && (c & 7) >= 2) kind = static_cast<MenuKind>((c & 7) - 2);
            unit.chains.push_back(MenuChain{std::move(*chain), kind});
        }
        units.push_back(std::move(unit));
    }
    return units;
}

IfoResult<std::vector<std::vector<ChapterEntry>>> read_chapters(std::span<const std::uint8_t> file, std::uint64_t start,
                                                               const std::vector<TitleSetChain>& chains) {
    const std::string name = "VTS_PTT_SRPT";
    if (start >= file.size() || file.size() - start < 8) return std::unexpected(IfoError::outside(name));
    const auto table = file.subspan(start);
    const std::uint64_t r = table.size();
    const std::uint16_t titles = be16(table, 0);
    const std::uint64_t end_byte = be32(table, 4);
    const std::uint64_t usable = std::min(end_byte + 1, r);
    std::vector<std::vector<ChapterEntry>> out;
    for (std::uint64_t t = 0; t < titles; ++t) {
        if (12 + 4 * t > r) return std::unexpected(IfoError::outside(name));
        const std::uint64_t offset = be32(table, 8 + 4 * t);
        std::uint64_t end = usable;
        if (t + 1 < titles) {
            if (16 + 4 * t > r) return std::unexpected(IfoError::outside(name));
            end = std::min<std::uint64_t>(be32(table, 12 + 4 * t), usable);
        }
        if (end < offset) return std::unexpected(IfoError::invalid(name, "chapter lists out of order"));
        std::vector<ChapterEntry> chapters;
        for (std::uint64_t i = 0; i < (end - offset) / 4; ++i) {
            const std::uint64_t at = offset + 4 * i;
            if (!fits(table, at, 4)) return std::unexpected(IfoError::outside(name));
            const ChapterEntry entry{be16(table, at), be16(table, at + 2)};
            if (entry.chain == 0 || entry.chain > chains.size() || entry.program == 0 ||
                entry.program > chains[entry.chain - 1].chain.program_map.size())
                return std::unexpected(IfoError::invalid(name, "chapter begins at no program"));
            chapters.push_back(entry);
        }
        out.push_back(std::move(chapters));
    }
    return out;
}

std::optional<std::vector<TimeMap>> read_time_maps(std::span<const std::uint8_t> file) {
    if (file.size() < 216) return std::nullopt;
    const std::uint64_t start = std::uint64_t{be32(file, 0xD4)} * kSector;
    if (start == 0) return std::vector<TimeMap>{};
    if (start >= file.size() || file.size() - start < 2) return std::nullopt;
    const auto table = file.subspan(start);
    const std::uint16_t count = be16(table, 0);
    std::vector<TimeMap> maps;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (12 + 4 * i > table.size()) return std::nullopt;
        const std::uint64_t offset = be32(table, 8 + 4 * i);
        if (offset >= table.size() || table.size() - offset < 4) return std::nullopt;
        const auto map = table.subspan(offset);
        TimeMap out{map[0], {}};
        const std::uint16_t entries = be16(map, 2);
        for (std::uint64_t j = 0; j < entries; ++j) {
            if (8 + 4 * j > map.size()) return std::nullopt;
            out.entries.push_back(be32(map, 4 + 4 * j) & 0x7FFFFFFFu);
        }
        maps.push_back(std::move(out));
    }
    return maps;
}

}  // namespace

const char* menu_kind_name(MenuKind kind) {
    switch (kind) {
        case MenuKind::TitleMenu: return "Title";
        case MenuKind::RootMenu: return "Root";
        case MenuKind::SubpictureMenu: return "Subpicture";
        case MenuKind::AudioMenu: return "Audio";
        case MenuKind::AngleMenu: return "Angle";
        case MenuKind::ChapterMenu: return "Chapter";
    }
    return "";
}

VideoAttributes decode_video_attributes(std::uint8_t b0, std::uint8_t b1) {
    VideoAttributes v;
    v.mpeg2 = (b0 >> 6) == 1;
    v.pal = ((b0 >> 4) & 3) == 1;
    v.wide = ((b0 >> 2) & 3) == 3;
    v.pan_scan = !(b0 & 2);
    v.letterbox = !(b0 & 1);
    const unsigned r = (b1 >> 3) & 7;
    v.width = r == 1 ? 704 : (r == 2 || r == 3) ? 352 : 720;
    v.height = r == 3 ? (v.pal ? 288 : 240) : (v.pal ? 576 : 480);
    return v;
}

IfoResult<DomainAttributes> read_domain_attributes(const IfoTable& file, std::size_t video, std::size_t audio,
                                                   std::size_t subpictures, std::size_t max_subpictures) {
    const auto b = file.bytes;
    DomainAttributes out;
    if (!fits(b, video, 2)) return std::unexpected(IfoError::outside(file.name));
    out.video = decode_video_attributes(b[video], b[video + 1]);
    if (!fits(b, audio, 2)) return std::unexpected(IfoError::outside(file.name));
    const std::size_t audio_count = std::min<std::size_t>(be16(b, audio), 8);
    for (std::size_t i = 0; i < audio_count; ++i) {
        if (!fits(b, audio + 2 + 8 * i, 8)) return std::unexpected(IfoError::outside(file.name));
        out.audio.push_back(decode_audio(b.subspan(audio + 2 + 8 * i, 8)));
    }
    if (!fits(b, subpictures, 2)) return std::unexpected(IfoError::outside(file.name));
    const std::size_t sub_count = std::min<std::size_t>(be16(b, subpictures), max_subpictures);
    for (std::size_t i = 0; i < sub_count; ++i) {
        if (!fits(b, subpictures + 2 + 6 * i, 6)) return std::unexpected(IfoError::outside(file.name));
        out.subpictures.push_back(decode_subpicture(b.subspan(subpictures + 2 + 6 * i, 6)));
    }
    return out;
}

ChainTime dvd_time_to_frames(std::span<const std::uint8_t> t, bool pal_default) {
    const auto bcd = [](std::uint8_t v) { return std::uint32_t{(v >> 4) * 10u + (v & 15u)}; };
    const unsigned code = t[3] >> 6;
    const std::uint32_t rate = code == 1 ? 25 : code == 3 ? 30 : (pal_default ? 25 : 30);
    const std::uint32_t frames = ((t[3] >> 4) & 3) * 10u + (t[3] & 15u);
    return {frames + rate * (3600 * bcd(t[0]) + 60 * bcd(t[1]) + bcd(t[2])), rate == 25};
}

IfoResult<ChainCommands> read_chain_commands(const IfoTable& table) {
    const auto b = table.bytes;
    if (b.size() < 6) return std::unexpected(IfoError::outside("PGC_CMDTI"));
    const std::size_t pre = be16(b, 0), post = be16(b, 2), cell = be16(b, 4);
    if (pre + post + cell > 128) return std::unexpected(IfoError::invalid("PGC_CMDTI", "more than 128 commands"));
    ChainCommands out;
    std::size_t at = 8;
    for (auto [list, count] : {std::pair{&out.pre, pre}, std::pair{&out.post, post}, std::pair{&out.cell, cell}}) {
        for (std::size_t i = 0; i < count; ++i, at += 8) {
            if (!fits(b, at, 8)) return std::unexpected(IfoError::outside("PGC_CMDTI"));
            Command command;
            std::memcpy(command.data(), b.data() + at, 8);
            list->push_back(command);
        }
    }
    return out;
}

IfoResult<ProgramChain> read_program_chain(const IfoTable& table, bool pal_default) {
    const auto b = table.bytes;
    if (b.size() < 236) return std::unexpected(IfoError::outside(table.name));
    ProgramChain chain;
    const std::uint8_t programs = b[2], cells = b[3];
    const ChainTime time = dvd_time_to_frames(b.subspan(4, 4), pal_default);
    chain.playback_frames = time.frames;
    chain.pal = time.pal;
    chain.prohibited_user_ops = be32(b, 8);
    for (std::size_t i = 0; i < 8; ++i)
        chain.audio_control[i] = {(b[0x0C + 2 * i] & 0x80) != 0, static_cast<std::uint8_t>(b[0x0C + 2 * i] & 7)};
    for (std::size_t i = 0; i < 32; ++i) {
        const std::size_t at = 0x1C + 4 * i;
        chain.subpicture_control[i].available = (b[at] & 0x80) != 0;
        for (std::size_t k = 0; k < 4; ++k) chain.subpicture_control[i].streams[k] = b[at + k] & 0x1F;
    }
    chain.next_chain = be16(b, 0x9C);
    chain.previous_chain = be16(b, 0x9E);
    chain.goup_chain = be16(b, 0xA0);
    chain.still_time = b[0xA2];
    chain.playback_mode = b[0xA3];
    for (std::size_t i = 0; i < 16; ++i) chain.palette[i] = {b[0xA4 + 4 * i + 1], b[0xA4 + 4 * i + 2], b[0xA4 + 4 * i + 3]};
    const std::uint16_t command_offset = be16(b, 0xE4), map_offset = be16(b, 0xE6);
    const std::uint16_t playback_offset = be16(b, 0xE8), position_offset = be16(b, 0xEA);
    for (std::size_t p = 0; p < programs; ++p) {
        if (!fits(b, map_offset + p, 1)) return std::unexpected(IfoError::outside(table.name));
        const std::uint8_t first = b[map_offset + p];
        if (first == 0 || first > cells) return std::unexpected(IfoError::invalid(table.name, "program begins at no cell"));
        chain.program_map.push_back(first);
    }
    if (cells != 0 && (playback_offset == 0 || position_offset == 0))
        return std::unexpected(IfoError::invalid(table.name, "cells without a cell table"));
    for (std::size_t i = 0; i < cells; ++i) {
        const std::size_t play = playback_offset + 24 * i, pos = position_offset + 4 * i;
        if (!fits(b, play, 24) || !fits(b, pos, 4)) return std::unexpected(IfoError::outside(table.name));
        ChainCell cell;
        cell.block_mode = static_cast<std::uint8_t>(b[play] >> 6);
        cell.seamless = (b[play] & 8) != 0;
        cell.interleaved = (b[play] & 4) != 0;
        cell.stc_discontinuity = (b[play] & 2) != 0;
        cell.still_time = b[play + 2];
        cell.cell_command = b[play + 3];
        const ChainTime cell_time = dvd_time_to_frames(b.subspan(play + 4, 4), pal_default);
        cell.playback_frames = cell_time.frames;
        cell.pal = cell_time.pal;
        cell.first_sector = be32(b, play + 8);
        cell.first_ilvu_end = be32(b, play + 12);
        cell.last_vobu_start = be32(b, play + 16);
        cell.last_sector = be32(b, play + 20);
        if (cell.last_sector < cell.first_sector)
            return std::unexpected(IfoError::invalid(table.name, "cell ends before it begins"));
        cell.vob_id = be16(b, pos);
        cell.cell_id = b[pos + 3];
        chain.cells.push_back(cell);
    }
    if (command_offset != 0) {
        IfoResult<ChainCommands> commands = std::unexpected(IfoError::outside("PGC_CMDTI"));
        if (command_offset < b.size()) commands = read_chain_commands(IfoTable{b.subspan(command_offset), "PGC_CMDTI"});
        if (commands) {
            chain.pre_commands = std::move(commands->pre);
            chain.post_commands = std::move(commands->post);
            chain.cell_commands = std::move(commands->cell);
        } else {
            NUVRA_LOG_WARN(kLogTarget, "dvd: commands of a chain left out: {}", commands.error().text());
        }
    }
    return chain;
}

std::vector<MenuLanguageUnit> read_menu_table(const IfoTable& file, std::size_t pointer_offset, const std::string& name,
                                              bool pal_default) {
    auto units = read_menu_units(file, pointer_offset, name, pal_default);
    if (units) return std::move(*units);
    NUVRA_LOG_WARN(kLogTarget, "dvd: menus left out: {}", units.error().text());
    return {};
}

IfoResult<VideoManager> parse_vmg(std::span<const std::uint8_t> bytes) {
    const IfoTable file{bytes, "VMGI_MAT"};
    if (bytes.size() < 12) return std::unexpected(IfoError::outside("VMGI_MAT"));
    if (std::memcmp(bytes.data(), "DVDVIDEO-VMG", 12) != 0) return std::unexpected(IfoError::not_a("DVDVIDEO-VMG"));
    VideoManager vmg;
    auto attributes = read_domain_attributes(file, 0x100, 0x102, 0x154, 1);
    if (!attributes) return std::unexpected(attributes.error());
    vmg.menu_attributes = std::move(*attributes);
    const bool pal = vmg.menu_attributes.video.pal;
    if (bytes.size() < 136) return std::unexpected(IfoError::outside("VMGI_MAT"));
    if (const std::uint32_t fp = be32(bytes, 0x84); fp != 0) {
        IfoResult<ProgramChain> chain = std::unexpected(IfoError::outside("FP_PGC"));
        if (fp < bytes.size()) chain = read_program_chain(view_from(file, fp, "FP_PGC"), pal);
        if (chain) vmg.first_play = std::move(*chain);
        else NUVRA_LOG_WARN(kLogTarget, "dvd: first-play chain left out: {}", chain.error().text());
    }
    vmg.menus = read_menu_table(file, 0xC8, "VMGM_PGCI_UT", pal);
    if (auto map = read_vobu_map(file, 0xDC, "VMGM_VOBU_ADMAP")) vmg.menu_vobu_map = std::move(*map);
    if (bytes.size() < 200) return std::unexpected(IfoError::outside("VMGI_MAT"));
    vmg.title_set_count = be16(bytes, 0x3E);
    vmg.region_mask = bytes[0x23];
    const std::uint64_t start = std::uint64_t{be32(bytes, 0xC4)} * kSector;
    if (start == 0) return std::unexpected(IfoError::invalid("VMGI_MAT", "no title table"));
    if (start >= bytes.size() || bytes.size() - start < 2) return std::unexpected(IfoError::outside("TT_SRPT"));
    const auto table = bytes.subspan(start);
    const std::uint16_t count = be16(table, 0);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (table.size() < 16 + 12 * i) return std::unexpected(IfoError::outside("TT_SRPT"));
        const auto e = table.subspan(8 + 12 * i);
        TitleEntry entry{e[0], e[1], be16(e, 2), e[6], e[7]};
        if (entry.title_set == 0 || entry.title_set > vmg.title_set_count || entry.title_set_title == 0)
            return std::unexpected(IfoError::invalid("TT_SRPT", "title points at no title set"));
        vmg.titles.push_back(entry);
    }
    return vmg;
}

IfoResult<TitleSet> parse_vts(std::span<const std::uint8_t> bytes) {
    const IfoTable file{bytes, "VTSI_MAT"};
    if (bytes.size() < 12) return std::unexpected(IfoError::outside("VTSI_MAT"));
    if (std::memcmp(bytes.data(), "DVDVIDEO-VTS", 12) != 0) return std::unexpected(IfoError::not_a("DVDVIDEO-VTS"));
    TitleSet set;
    auto titles = read_domain_attributes(file, 0x200, 0x202, 0x254, 32);
    if (!titles) return std::unexpected(titles.error());
    set.title_attributes = std::move(*titles);
    auto menus = read_domain_attributes(file, 0x100, 0x102, 0x154, 1);
    if (!menus) return std::unexpected(menus.error());
    set.menu_attributes = std::move(*menus);
    set.menus = read_menu_table(file, 0xD0, "VTSM_PGCI_UT", set.menu_attributes.video.pal);
    if (bytes.size() < 208) return std::unexpected(IfoError::outside("VTSI_MAT"));
    const std::uint64_t pgci = std::uint64_t{be32(bytes, 0xCC)} * kSector;
    if (pgci == 0) return std::unexpected(IfoError::invalid("VTSI_MAT", "no program chain table"));
    const bool pal = set.title_attributes.video.pal;
    auto chains = read_chain_list<TitleSetChain>(bytes, pgci, "VTS_PGCI", pal, [](ProgramChain chain, std::uint8_t c) {
        return TitleSetChain{std::move(chain), (c & 0x80) != 0, static_cast<std::uint8_t>(c & 0x7F)};
    });
    if (!chains) return std::unexpected(chains.error());
    set.chains = std::move(*chains);
    const std::uint64_t ptt = std::uint64_t{be32(bytes, 0xC8)} * kSector;
    if (ptt == 0) return std::unexpected(IfoError::invalid("VTSI_MAT", "no chapter table"));
    auto chapters = read_chapters(bytes, ptt, set.chains);
    if (!chapters) return std::unexpected(chapters.error());
    set.chapters = std::move(*chapters);
    if (auto maps = read_time_maps(bytes)) set.time_maps = std::move(*maps);
    if (auto map = read_vobu_map(file, 0xE4, "VTS_VOBU_ADMAP")) set.vobu_map = std::move(*map);
    if (auto map = read_vobu_map(file, 0xDC, "VTSM_VOBU_ADMAP")) set.menu_vobu_map = std::move(*map);
    return set;
}

DiscResult<TitleSet> read_vts_ifo(const std::vector<DiscFile>& files, unsigned number) {
    std::optional<TitleSet> set;
    auto read = read_ifo_with_backup(files, fmt::format("VTS_{:02}_0", number), [&](std::span<const std::uint8_t> b) {
        auto parsed = parse_vts(b);
        if (!parsed) return IfoResult<void>(std::unexpected(parsed.error()));
        set = std::move(*parsed);
        return IfoResult<void>{};
    });
    if (!read) return std::unexpected(read.error());
    return std::move(*set);
}

}  // namespace nuvra::video::dvd

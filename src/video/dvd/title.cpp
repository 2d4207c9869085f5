#include "video/dvd/title.h"

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "logging/logging.h"

namespace nuvra::video::dvd {

std::uint64_t frames_to_time(std::uint64_t frames, bool pal) {
    return pal ? frames * 400'000 : (frames * 1'001'000 + 1) / 3;
}

std::uint64_t collect_title_cells(std::vector<TitleCell>& out, const std::vector<ChainCell>& cells, std::uint16_t chain,
                                  std::uint8_t first, std::uint8_t last, std::uint8_t angle, std::uint64_t frames,
                                  bool pal) {
    const unsigned a = angle == 0 ? 1 : angle;
    unsigned p = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const ChainCell& cell = cells[i];
        const unsigned c = static_cast<unsigned>(i + 1);
        bool candidate = false;
        if (cell.block_mode == 0) {
            candidate = true;
            p = 0;
        } else if (cell.block_mode == 1) {
            p = 1;
            if (a == 1) {
                candidate = true;
            } else {
                unsigned block = 1;
                for (std::size_t k = i + 1; k < cells.size() && (cells[k].block_mode == 2 || cells[k].block_mode == 3); ++k)
                    ++block;
                candidate = a > block;
            }
        } else {
            if (p < 255) ++p;
            candidate = p == a;
        }
        if (!candidate || c < first || c > last || c > 255) continue;
        TitleCell taken;
        taken.start = frames_to_time(frames, pal);
        taken.first_sector = cell.first_sector;
        taken.last_sector = cell.last_sector;
        taken.vob_id = cell.vob_id;
        taken.chain = chain;
        taken.cell_id = cell.cell_id;
        taken.cell = static_cast<std::uint8_t>(c);
        taken.stc_discontinuity = cell.stc_discontinuity;
        taken.interleaved = cell.interleaved;
        out.push_back(taken);
        frames += cell.playback_frames;
    }
    return frames;
}

void finish_cell_durations(std::vector<TitleCell>& cells, std::uint64_t total) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::uint64_t end = i + 1 < cells.size() ? cells[i + 1].start : total;
        cells[i].duration = end >= cells[i].start ? end - cells[i].start : 0;
    }
}

std::vector<std::uint64_t> chapter_starts(const TitleSet& set, unsigned title, const std::vector<TitleCell>& cells) {
    std::vector<std::uint64_t> out;
    const std::size_t index = title == 0 ? 0 : title - 1;
    if (index >= set.chapters.size() || cells.empty()) return out;
    const TitleCell& first = cells.front();
    bool pending = false;
    for (const ChapterEntry& chapter : set.chapters[index]) {
        if (chapter.chain == 0 || chapter.chain > set.chains.size()) continue;
        const ProgramChain& chain = set.chains[chapter.chain - 1].chain;
        if (chapter.program == 0 || chapter.program > chain.program_map.size()) continue;
        const unsigned k = chain.program_map[chapter.program - 1];
        if (chapter.chain == first.chain && k < first.cell) {
            pending = true;
            continue;
        }
        if (pending) out.push_back(first.start);
        pending = false;
        const auto cell = std::ranges::find_if(cells, [&](const TitleCell& c) { return c.chain == chapter.chain && c.cell >= k; });
        if (cell != cells.end()) out.push_back(cell->start);
    }
    if (pending) out.push_back(first.start);
    return out;
}

TitleStreams title_streams(const DomainAttributes& attributes, const ProgramChain& chain) {
    TitleStreams out;
    for (std::size_t i = 0; i < attributes.audio.size() && i < 8; ++i) {
        const AudioAttributes& a = attributes.audio[i];
        if (!chain.audio_control[i].available || a.codec == DvdAudioCodec::Other) continue;
        std::uint16_t base = 0;
        switch (a.codec) {
            case DvdAudioCodec::Ac3: base = 0x80; break;
            case DvdAudioCodec::Dts: base = 0x88; break;
            case DvdAudioCodec::Lpcm: base = 0xA0; break;
            default: base = 0x1C0; break;
        }
        out.audio.push_back({a, static_cast<std::uint16_t>(base + chain.audio_control[i].stream), static_cast<std::uint8_t>(i)});
    }
    for (std::size_t i = 0; i < attributes.subpictures.size() && i < 32; ++i) {
        const SubpictureControl& control = chain.subpicture_control[i];
        if (!control.available) continue;
        TitleSubpictureStream s{attributes.subpictures[i], static_cast<std::uint8_t>(i), {}};
        for (std::size_t k = 0; k < 4; ++k) s.ids[k] = static_cast<std::uint8_t>(0x20 + control.streams[k]);
        out.subpictures.push_back(s);
    }
    return out;
}

std::vector<DiscTitle> build_titles(const DiscData& data) {
    std::vector<DiscTitle> titles;
    for (std::size_t i = 0; i < data.vmg.titles.size(); ++i) {
        const TitleEntry& entry = data.vmg.titles[i];
        const TitleSet* set = data.title_set(entry.title_set);
        if (!set) continue;
        const auto entry_chain = std::ranges::find_if(set->chains, [&](const TitleSetChain& c) {
            return c.entry && c.title == entry.title_set_title;
        });
        if (entry_chain == set->chains.end()) {
            NUVRA_LOG_WARN(kLogTarget, "dvd: title {} left out: title {} has no entry program chain", i + 1,
                           entry.title_set_title);
            continue;
        }
        DiscTitle title;
        title.number = static_cast<std::uint32_t>(i + 1);
        title.title_set = entry.title_set;
        const bool pal = set->title_attributes.video.pal;
        std::uint64_t frames = 0;
        std::set<std::size_t> visited;
        std::size_t current = static_cast<std::size_t>(entry_chain - set->chains.begin());
        while (true) {
            const TitleSetChain& chain = set->chains[current];
            if (chain.title != entry.title_set_title || !visited.insert(current).second) break;
            if (chain.chain.playback_mode != 0) title.sequential = false;
            frames = collect_title_cells(title.cells, chain.chain.cells, static_cast<std::uint16_t>(current + 1), 1, 255, 1,
                                         frames, pal);
            const std::uint16_t next = chain.chain.next_chain;
            if (next == 0 || next > set->chains.size()) break;
            current = next - 1u;
        }
        title.duration = frames_to_time(frames, pal);
        finish_cell_durations(title.cells, title.duration);
        title.chapters = chapter_starts(*set, entry.title_set_title, title.cells);
        TitleStreams streams = title_streams(set->title_attributes, entry_chain->chain);
        title.audio = std::move(streams.audio);
        title.subpictures = std::move(streams.subpictures);
        title.palette = entry_chain->chain.palette;
        title.video = set->title_attributes.video;
        title.angles = entry.angles == 0 ? 1 : entry.angles;
        titles.push_back(std::move(title));
    }
    return titles;
}

DiscResult<DvdDisc> read_vmg_ifo(const std::filesystem::path& path) {
    auto files = list_disc_files(path);
    if (!files) return std::unexpected(files.error());
    auto data = std::make_shared<DiscData>();
    auto read = read_ifo_with_backup(*files, "VIDEO_TS", [&](std::span<const std::uint8_t> bytes) {
        auto vmg = parse_vmg(bytes);
        if (!vmg) return IfoResult<void>(std::unexpected(vmg.error()));
        data->vmg = std::move(*vmg);
        return IfoResult<void>{};
    });
    if (!read) return std::unexpected(read.error());
    const unsigned sets = std::min<unsigned>(data->vmg.title_set_count, 99);
    data->title_sets.resize(sets);
    std::string set_failures;  // what kept title sets out, for a disc left with no title
    for (unsigned n = 1; n <= sets; ++n) {
        auto set = read_vts_ifo(*files, n);
        if (set) {
            data->title_sets[n - 1] = std::move(*set);
            continue;
        }
        NUVRA_LOG_WARN(kLogTarget, "dvd: title set {}: {}", n, set.error().text());
        set_failures += fmt::format("{}title set {}: {}", set_failures.empty() ? "" : "; ", n, set.error().text());
    }
    DvdDisc disc;
    disc.titles = build_titles(*data);
    if (disc.titles.empty())
        return std::unexpected(DiscError{.kind = DiscError::Kind::NoPlayableTitle, .detail = std::move(set_failures)});
    disc.files = std::move(*files);
    disc.data = std::move(data);
    return disc;
}

}  // namespace nuvra::video::dvd

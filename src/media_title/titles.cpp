#include "media_title/titles.h"

#include <algorithm>
#include <limits>

#include "logging/logging.h"

namespace nuvra::media_title {
namespace {

constexpr const char* kLogTarget = "nuvra::media_title";
constexpr std::int64_t kMinimumThreshold = 1'200'000'000;  // 120 s in 100 ns units

std::uint8_t binding_rank(std::uint8_t state) { return state == 2 ? 0 : state; }

// True when `later` should represent its group instead of `best`.
bool is_better(const BlurayPlaylistRecord& later, const BlurayPlaylistRecord& best) {
    if (binding_rank(later.offset_binding) != binding_rank(best.offset_binding))
        return binding_rank(later.offset_binding) > binding_rank(best.offset_binding);
    if (later.chapter_count != best.chapter_count) return later.chapter_count > best.chapter_count;
    return later.playlist < best.playlist;
}

bool same_group(const BlurayPlaylistRecord& a, const BlurayPlaylistRecord& b) {
    return a.duration == b.duration && a.clip_names == b.clip_names;
}

}  // namespace

std::optional<Title> title_of_selection(const TitleSelection& selection) {
    using settings::TitleKind;
    if (const auto* t = std::get_if<BlurayTitle>(&selection)) return Title{TitleKind::Bluray, t->playlist};
    if (const auto* t = std::get_if<TsProgram>(&selection)) return Title{TitleKind::TsProgram, t->program};
    if (const auto* t = std::get_if<DvdTitle>(&selection)) return Title{TitleKind::Dvd, t->title};
    if (const auto* t = std::get_if<MatroskaEdition>(&selection)) return Title{TitleKind::MatroskaEdition, t->index};
    const auto& stretch = std::get<DvdStretch>(selection);
    if (!stretch.title) return std::nullopt;
    return Title{TitleKind::Dvd, *stretch.title};
}

TitleSelection selection_of_title(const Title& title) {
    switch (title.kind) {
    case settings::TitleKind::Bluray: return BlurayTitle{title.number};
    case settings::TitleKind::TsProgram: return TsProgram{title.number};
    case settings::TitleKind::Dvd: return DvdTitle{title.number};
    case settings::TitleKind::MatroskaEdition: return MatroskaEdition{title.number};
    }
    return BlurayTitle{title.number};
}

std::optional<TitleList> list_bluray_titles(std::span<const BlurayPlaylistRecord> records,
                                            std::uint32_t current_playlist) {
    std::optional<std::int64_t> longest;
    for (const auto& r : records)
        if (!r.is_looping) longest = std::max(longest.value_or(std::numeric_limits<std::int64_t>::min()), r.duration.count());
    if (!longest) return std::nullopt;
    std::int64_t scaled = 0;
    if (__builtin_mul_overflow(*longest, std::int64_t{15}, &scaled)) scaled = std::numeric_limits<std::int64_t>::max();
    const std::int64_t threshold = std::max(scaled / 100, kMinimumThreshold);

    // The representative of each group, by the index of the group's first record.
    std::vector<std::size_t> representative(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        representative[i] = i;
        if (records[i].is_looping) continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (records[j].is_looping || representative[j] != j || !same_group(records[i], records[j])) continue;
            representative[i] = j;
            break;
        }
    }
    std::vector<std::size_t> best(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) best[i] = i;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t group = representative[i];
        if (group != i && is_better(records[i], records[best[group]])) best[group] = i;
    }

    TitleList list{{}, BlurayTitle{current_playlist}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const BlurayPlaylistRecord& r = records[i];
        if (r.is_looping || records[best[representative[i]]].playlist != r.playlist) continue;
        const std::int64_t duration = r.duration.count();
        if (duration != *longest && duration < threshold && r.playlist != current_playlist) continue;
        list.entries.push_back({r.duration, std::nullopt, BlurayTitle{r.playlist}});
        if (list.entries.size() == kMaxBlurayTitles) {
            NUVRA_LOG_WARN(kLogTarget, "disc lists more than {} relevant titles; truncating the picker", kMaxBlurayTitles);
            break;
        }
    }
    if (list.entries.size() < 2) return std::nullopt;
    return list;
}

}  // namespace nuvra::media_title

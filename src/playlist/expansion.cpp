// Handed-in paths expanded into media paths: folders and archives walked, disc folders kept
// whole, DICOM folders as series, cue sheets in place of the audio they play.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/ascii.h"
#include "core/unicode/unicode.h"
#include "core/utf8.h"
#include "input/dicom/open.h"
#include "input/dicom/series.h"
#include "input/archive/archive.h"
#include "input/archive/archive_kind.h"
#include "input/archive/path_forms.h"
#include "input/udf/udf.h"
#include "logging/logging.h"
#include "playlist/expansion.h"
#include "playlist/list_file/reading.h"

namespace nuvra::playlist {
namespace {

namespace fs = std::filesystem;
using input::archive::EntryKind;
constexpr const char* kLogTarget = "nuvra::playlist";
constexpr std::size_t kDicomProbeLimit = 64;

struct PathHash {
    std::size_t operator()(const fs::path& path) const { return fs::hash_value(path); }
};
using PathSet = std::unordered_set<fs::path, PathHash>;

bool is_real_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// A real folder that is not a link, or a folder inside an archive.
bool virtual_folder_exists(const fs::path& path) {
    if (is_real_folder(path)) return true;
    const auto inside = input::archive::open_archive_of_path(path);
    return inside && !inside->member.empty() && !input::archive::list_archive_folder(*inside->archive, inside->member + "/").empty();
}

std::optional<input::udf::DiscKind> bluray_root(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return std::nullopt;
    for (const char* index : {"BDMV/index.bdmv", "bdmv/index.bdmv", "BDMV/INDEX.BDMV"})
        if (fs::is_regular_file(path / index, ec)) return input::udf::DiscKind{input::udf::DiscKind::Kind::Bluray, path, std::nullopt};
    if (ascii::iequals(path.filename().string(), "bdmv") &&
        (fs::is_regular_file(path / "index.bdmv", ec) || fs::is_regular_file(path / "INDEX.BDMV", ec)))
        return input::udf::DiscKind{input::udf::DiscKind::Kind::Bluray, path, std::nullopt};
    return std::nullopt;
}

bool is_disc(const fs::path& path) { return input::udf::disc_kind_of_path(path, bluray_root).has_value(); }

class Expansion {
public:
    Expansion(bool recursive, ProgressSink sink) : recursive_(recursive) { progress_.sink = std::move(sink); }

    std::vector<fs::path> run(std::span<const fs::path> paths);

private:
    void expand_folder(const fs::path& folder, std::uint32_t depth, const PathSet* consumed, double low, double high);
    std::optional<PathSet> expand_dicom_folder(const fs::path& folder);
    void remove_cue_targets();
    bool is_full() const { return out_.size() >= kMaxPlaylistEntries; }
    void report(double fraction, const std::optional<fs::path>& folder) {
        report_expansion_progress(progress_, fraction, out_.size(), folder);
    }

    bool recursive_;
    ExpansionProgress progress_;
    std::vector<fs::path> out_;
};

std::vector<fs::path> Expansion::run(std::span<const fs::path> paths) {
    const double n = static_cast<double>(std::max<std::size_t>(paths.size(), 1));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (is_full() || progress_.is_cancelled) break;
        const fs::path& path = paths[i];
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        const bool is_archive_file = input::archive::archive_kind_of_path(path) != input::archive::ArchiveKind::None &&
                                     !ec && fs::exists(status) && !fs::is_directory(status);
        if (!is_archive_file && !virtual_folder_exists(path)) {
            out_.push_back(path);
            continue;
        }
        if (!is_archive_file && is_disc(path)) {
            out_.push_back(path);
            continue;
        }
        const std::optional<PathSet> consumed = expand_dicom_folder(path);
        expand_folder(path, 0, consumed ? &*consumed : nullptr, static_cast<double>(i) / n, static_cast<double>(i + 1) / n);
    }
    remove_cue_targets();
    if (is_full())
        NUVRA_LOG_WARN(kLogTarget, "playlist expansion hit the {}-file cap; extra files dropped", kMaxPlaylistEntries);
    report(1.0, std::nullopt);
    return std::move(out_);
}

void Expansion::expand_folder(const fs::path& folder, std::uint32_t depth, const PathSet* consumed, double low,
                              double high) {
    if (out_.size() > kMaxPlaylistEntries - 1) return;
    if (depth >= kMaxExpansionDepth) {
        NUVRA_LOG_WARN(kLogTarget, "playlist expansion stopped at depth {} under {}", kMaxExpansionDepth, folder.string());
        return;
    }
    auto listing = input::archive::read_dir_entries(folder);
    if (!listing) {
        NUVRA_LOG_WARN(kLogTarget, "playlist expansion: cannot read {}: {}", folder.string(), listing.error().text());
        return;
    }
    const std::size_t first_added = out_.size();
    std::vector<fs::path> sub_folders;
    for (const auto& entry : *listing) {
        if (entry.kind == EntryKind::Folder) {
            if (entry.path.filename() != "__MACOSX") sub_folders.push_back(entry.path);
        } else if (entry.kind == EntryKind::File) {
            if (out_.size() <= kMaxPlaylistEntries - 1 && (!consumed || !consumed->contains(entry.path)) &&
                accept_folder_file(entry.path))
                out_.push_back(entry.path);
        }
    }
    std::vector<fs::path> added(std::make_move_iterator(out_.begin() + static_cast<std::ptrdiff_t>(first_added)),
                                std::make_move_iterator(out_.end()));
    out_.resize(first_added);
    for (fs::path& kept : filter_folder_artwork(folder, std::move(added))) out_.push_back(std::move(kept));
    report(low, folder);
    if (progress_.is_cancelled) return;

    const double step = sub_folders.empty() ? 0 : (high - low) / static_cast<double>(sub_folders.size());
    for (std::size_t j = 0; j < sub_folders.size(); ++j) {
        if (out_.size() > kMaxPlaylistEntries - 1 || progress_.is_cancelled) return;
        const fs::path& sub = sub_folders[j];
        const double sub_low = low + step * static_cast<double>(j);
        report(sub_low, sub);
        if (progress_.is_cancelled) return;
        if (is_disc(sub)) {
            out_.push_back(sub);
            continue;
        }
        if (recursive_) {
            if (consumed) {
                expand_folder(sub, depth + 1, consumed, sub_low, sub_low + step);
            } else {
                const std::optional<PathSet> found = expand_dicom_folder(sub);
                expand_folder(sub, depth + 1, found ? &*found : nullptr, sub_low, sub_low + step);
            }
        } else if (!consumed) {
            (void)expand_dicom_folder(sub);
        }
    }
    report(high, folder);
}

std::optional<PathSet> Expansion::expand_dicom_folder(const fs::path& folder) {
    bool is_dicom = input::archive::entry_path_is_file(folder / "DICOMDIR") ||
                    input::archive::entry_path_is_file(folder / "dicomdir");
    if (!is_dicom) {
        auto listing = input::archive::read_dir_entries(folder);
        if (!listing) return std::nullopt;
        std::size_t probed = 0;
        for (const auto& entry : *listing) {
            if (entry.kind != EntryKind::File) continue;
            const auto extension = lowercase_extension(entry.path);
            if (extension && *extension != "dcm") continue;
            if (nuvra::dicom::is_dicom_file(entry.path)) {
                is_dicom = true;
                break;
            }
            if (++probed == kDicomProbeLimit) break;
        }
    }
    if (!is_dicom) return std::nullopt;
    auto instances = nuvra::dicom::collect_dicom_files(folder, true);
    if (instances.empty()) return std::nullopt;
    const auto series = nuvra::dicom::group_dicom_series(std::move(instances));
    const std::size_t room = out_.size() >= kMaxPlaylistEntries ? 0 : kMaxPlaylistEntries - out_.size();
    if (room < series.size())
        NUVRA_LOG_WARN(kLogTarget, "dicom: '{}' has {} run(s), only {} fit the expansion cap", folder.string(),
                       series.size(), room);
    NUVRA_LOG_INFO(kLogTarget, "dicom: '{}' expands to {} run(s)", folder.string(), series.size());
    PathSet all;
    std::size_t appended = 0;
    for (const auto& group : series) {
        if (!group.instances.empty() && appended < room) {
            out_.push_back(group.instances.front().path);
            ++appended;
        }
        for (const auto& instance : group.instances) all.insert(instance.path);
    }
    return all;
}

fs::path canonical_or_same(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

std::string lower_file_name(const fs::path& path) { return unicode::to_lower_full(utf8::sanitize(path.filename().string())); }

// Audio files that a cue sheet of the result plays are represented by the sheet alone; sheets
// that give nothing are dropped.
void Expansion::remove_cue_targets() {
    PathSet unreadable_cues, cue_targets;
    for (const fs::path& path : out_) {
        if (lowercase_extension(path) != "cue") continue;
        auto read = list_file::load_list_file(path);
        if (!read || !*read || (*read)->entries.empty()) {
            unreadable_cues.insert(path);
            continue;
        }
        for (const PlaylistEntry& entry : (*read)->entries) cue_targets.insert(canonical_or_same(entry.locator));
    }
    if (unreadable_cues.empty() && cue_targets.empty()) return;
    std::unordered_set<std::string> target_names;
    for (const fs::path& target : cue_targets) target_names.insert(lower_file_name(target));
    std::erase_if(out_, [&](const fs::path& path) {
        if (unreadable_cues.contains(path)) return true;
        return target_names.contains(lower_file_name(path)) && cue_targets.contains(canonical_or_same(path));
    });
}

}  // namespace

void report_expansion_progress(ExpansionProgress& progress, double fraction, std::size_t entries,
                               const std::optional<fs::path>& folder) {
    if (progress.is_cancelled) return;
    fraction = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    if (std::isnan(progress.fraction) || fraction > progress.fraction) progress.fraction = fraction;
    if (progress.sink) progress.is_cancelled = progress.sink(ProgressReport{folder, progress.fraction, entries});
}

std::vector<fs::path> expand_playlist(std::span<const fs::path> paths, bool recursive, ProgressSink sink) {
    return Expansion(recursive, std::move(sink)).run(paths);
}

}  // namespace nuvra::playlist

// Recognising segmentations by name, reading folders of masks on parallel workers, and pairing a
// segmentation with the scan beside it.
#include "input/volume/segmentation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "core/ascii.h"
#include "core/thread.h"
#include "core/utf8.h"
#include "input/archive/archive_kind.h"
#include "input/archive/path_forms.h"
#include "input/volume/formats.h"
#include "input/volume/nifti.h"
#include "input/volume/nrrd.h"
#include "input/volume/volume_reader.h"
#include "logging/logging.h"

namespace nuvra::input::volume {
namespace {

constexpr const char* kLogTarget = "nuvra::input::volume::segmentation";
constexpr std::size_t kMaxMaskThreads = 8;
constexpr std::size_t kMaskHeaderBytes = 544;
constexpr std::size_t kMaskReadChunk = 1048576;

namespace fs = std::filesystem;

// A folder's entries in path order (component by component, bytes of each); a listing error
// counts as an empty folder.
std::vector<archive::DirEntry> sorted_entries(const fs::path& folder) {
    auto entries = archive::read_dir_entries(folder);
    if (!entries) return {};
    std::ranges::sort(*entries, [](const auto& a, const auto& b) { return a.path.compare(b.path) < 0; });
    return std::move(*entries);
}

bool is_nifti_name(const fs::path& path) { return volume_format_of_path(path) == VolumeFormat::Nifti; }

// The file that was opened: the gzip file itself when `path` names its content.
fs::path opened_file(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (!parent.empty() && archive::archive_kind_of_path(parent) == archive::ArchiveKind::Gzip &&
        archive::entry_path_is_file(parent))
        return parent;
    return path;
}

struct MaskRead {
    std::vector<fs::path> files;
    std::atomic<std::size_t> next{0};
    std::vector<std::uint8_t> labels;   // one mark per voxel of the reference grid
    std::vector<std::uint8_t> present;  // one flag per file, written by the worker that read it
    std::array<std::uint32_t, 3> dims{};
    std::array<double, 16> index_to_patient{};
};

// Raises the voxel's mark to `mark` unless a later file already claimed it.
void claim(std::uint8_t& voxel, std::uint8_t mark) {
    std::atomic_ref<std::uint8_t> cell(voxel);
    std::uint8_t seen = cell.load(std::memory_order_relaxed);
    while (seen < mark && !cell.compare_exchange_weak(seen, mark, std::memory_order_relaxed)) {
    }
}

// One mask file streamed into the shared marks; true when all its samples were read and at least
// one voxel was claimed.
bool read_mask_file(MaskRead& state, std::size_t k) {
    auto reader = open_volume_reader(state.files[k]);
    if (!reader) return false;
    std::vector<std::uint8_t> head(kMaskHeaderBytes);
    std::size_t filled = 0;
    while (filled < head.size()) {
        auto got = (*reader)->read(std::span(head).subspan(filled));
        if (!got) return false;
        if (*got == 0) break;
        filled += *got;
    }
    head.resize(filled);
    auto header = open_nifti(head);
    if (!header) return false;
    auto type = nifti_sample_type(header->datatype);
    if (!type || *type == SampleType::F32 || *type == SampleType::F64) return false;
    if (!same_grid(header->dims, nifti_index_to_patient(*header), state.dims, state.index_to_patient)) return false;
    if (header->vox_offset < (header->nifti2 ? 544u : 352u)) return false;

    const std::uint32_t size = sample_size(*type);
    std::vector<std::uint8_t> chunk;
    if (header->vox_offset < head.size()) {
        chunk.assign(head.begin() + static_cast<std::ptrdiff_t>(header->vox_offset), head.end());
    } else if (header->vox_offset > head.size()) {
        auto moved = (*reader)->seek(archive::SeekOrigin::Current, static_cast<std::int64_t>(header->vox_offset - head.size()));
        if (!moved) return false;
    }
    const std::uint64_t count = std::uint64_t(state.dims[0]) * state.dims[1] * state.dims[2];
    SampleLayout layout;
    layout.sample_type = *type;
    layout.byte_swap = header->byte_swap;
    const std::uint8_t mark = static_cast<std::uint8_t>(k + 1);
    bool claimed = false;
    std::uint64_t done = 0;
    while (done < count) {
        // Whole samples only: bytes of a sample cut by the chunk end stay for the next round.
        const std::uint64_t wanted = std::min<std::uint64_t>((count - done) * size, kMaskReadChunk);
        const std::size_t kept = chunk.size();
        if (kept < wanted) {
            chunk.resize(wanted);
            std::size_t at = kept;
            while (at < chunk.size()) {
                auto got = (*reader)->read(std::span(chunk).subspan(at));
                if (!got || *got == 0) return false;  // a read error or a file that ends early
                at += *got;
            }
        }
        const std::uint64_t samples = std::min<std::uint64_t>(chunk.size() / size, count - done);
        const std::array<std::uint32_t, 3> line{static_cast<std::uint32_t>(samples), 1, 1};
        for (std::uint64_t i = 0; i < samples; ++i) {
            const double v = read_sample(layout, line, chunk, i) * header->slope + header->intercept;
            if (v != 0 && !std::isnan(v)) {
                claim(state.labels[done + i], mark);
                claimed = true;
            }
        }
        done += samples;
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(samples * size));
    }
    return claimed;
}

void mask_file_worker(MaskRead& state) {
    while (true) {
        const std::size_t k = state.next.fetch_add(1);
        if (k >= state.files.size()) return;
        if (read_mask_file(state, k)) state.present[k] = 1;
    }
}

std::string structure_name_of(const fs::path& file) {
    std::string name = file.filename().string();
    if (!utf8::is_valid(name)) return {};
    if (ascii::ends_with_nocase(name, ".nii.gz")) name.resize(name.size() - 7);
    else if (ascii::ends_with_nocase(name, ".nii")) name.resize(name.size() - 4);
    std::ranges::replace(name, '_', ' ');
    return name;
}

Volume blank_scan(const Segmentation& segmentation) {
    Volume scan;
    scan.samples.assign(std::size_t{segmentation.dims[0]} * segmentation.dims[1] * segmentation.dims[2], 0);
    scan.index_to_patient = segmentation.index_to_patient;
    scan.dims = segmentation.dims;
    scan.time_points = 1;
    scan.time_step_s = 0;
    scan.value_min = 0;
    scan.value_max = 1;
    scan.resampled = false;
    scan.modality = VolumeModality::Other;
    return scan;
}

}  // namespace

bool segmentation_name_hint(const fs::path& path) {
    const std::string name = path.filename().string();
    if (!utf8::is_valid(name)) return false;
    const std::string lower = ascii::to_lower(name);
    return lower.find("seg") != std::string::npos || lower.find("label") != std::string::npos ||
           lower.find("mask") != std::string::npos;
}

std::optional<fs::path> resolve_segmentation_path(const fs::path& path) {
    const fs::path file = opened_file(path);
    fs::path parent = file.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

std::optional<Segmentation> open_mask_folder(const fs::path& folder, std::array<std::uint32_t, 3> dims,
                                             const std::array<double, 16>& index_to_patient) {
    MaskRead state;
    for (const auto& entry : sorted_entries(folder))
        if (entry.kind == archive::EntryKind::File && is_nifti_name(entry.path)) state.files.push_back(entry.path);
    if (state.files.size() > kMaxStructures) {
        NUVRA_LOG_WARN_F(kLogTarget, ({{"files", state.files.size()}, {"kept", kMaxStructures}}),
                         "volume: a folder of masks holds more structures than are drawn");
        state.files.resize(kMaxStructures);
    }
    state.labels.assign(std::size_t{dims[0]} * dims[1] * dims[2], 0);
    state.present.assign(state.files.size(), 0);
    state.dims = dims;
    state.index_to_patient = index_to_patient;
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min(std::max<std::size_t>(state.files.size(), 1), std::min(processors, kMaxMaskThreads));
    {
        std::vector<NamedThread> threads;
        for (std::size_t i = 0; i < workers; ++i) {
            auto thread = NamedThread::start("volume-masks", [&state] { mask_file_worker(state); });
            if (thread) threads.push_back(std::move(*thread));
        }
        if (threads.empty()) mask_file_worker(state);  // no thread to spare: the caller reads them
        for (auto& t : threads) t.join();
    }
    const auto left_out = static_cast<std::size_t>(std::ranges::count(state.present, 0));
    if (left_out > 0)
        NUVRA_LOG_INFO_F(kLogTarget, ({{"left_out", left_out}}),
                         "volume: files in a folder of masks that hold no structure on the scan's grid are left out");
    if (left_out == state.files.size()) return std::nullopt;

    Segmentation segmentation;
    std::array<std::uint8_t, 256> renumber{};
    for (std::size_t k = 0; k < state.files.size(); ++k) {
        if (!state.present[k]) continue;
        const std::size_t n = segmentation.structures.size();
        segmentation.structures.push_back({structure_name_of(state.files[k]), structure_colour(n)});
        renumber[k + 1] = static_cast<std::uint8_t>(n + 1);
    }
    for (auto& voxel : state.labels) voxel = renumber[voxel];
    segmentation.voxels = std::move(state.labels);
    segmentation.index_to_patient = index_to_patient;
    segmentation.dims = dims;
    return segmentation;
}

std::pair<Segmentation, std::optional<fs::path>> open_segmentation_folder(const fs::path& path, LabelMap map) {
    const auto folder = resolve_segmentation_path(path);
    if (folder && map.labels.size() == 1 && segmentation_name_hint(*folder) && archive::read_dir_entries(*folder)) {
        if (auto masks = open_mask_folder(*folder, map.dims, map.index_to_patient)) {
            std::optional<fs::path> parent;
            if (folder->has_parent_path() && folder->parent_path() != *folder) parent = folder->parent_path();
            return {std::move(*masks), parent};
        }
    }
    return {label_map_to_segmentation(std::move(map)), folder};
}

std::pair<Volume, Segmentation> attach_segmentation(const fs::path& path, LabelMap map) {
    auto [segmentation, folder] = open_segmentation_folder(path, std::move(map));
    const fs::path opened = opened_file(path);
    if (folder) {
        for (const auto& entry : sorted_entries(*folder)) {
            if (entry.kind != archive::EntryKind::File || entry.path == opened || !is_nifti_name(entry.path) ||
                segmentation_name_hint(entry.path))
                continue;
            const auto head = read_volume_file(entry.path);
            if (!head) continue;
            const auto probe = open_nifti_volume(*head);
            if (!probe || probe->labelled ||
                !same_grid(probe->dims, probe->index_to_patient, segmentation.dims, segmentation.index_to_patient))
                continue;
            auto scan = open_nrrd(entry.path);
            if (scan) return {std::move(*scan), std::move(segmentation)};
            NUVRA_LOG_WARN(kLogTarget, "volume: the scan beside a segmentation did not open: {}", scan.error().message);
        }
    }
    NUVRA_LOG_INFO(kLogTarget, "volume: a segmentation without a scan beside it, drawn alone");
    Volume scan = blank_scan(segmentation);
    return {std::move(scan), std::move(segmentation)};
}

std::optional<Segmentation> open_scan_with_segmentation(const fs::path& path, std::array<std::uint32_t, 3> dims,
                                                        const std::array<double, 16>& index_to_patient) {
    const auto folder = resolve_segmentation_path(path);
    if (!folder) return std::nullopt;
    const auto entries = sorted_entries(*folder);
    const fs::path opened = opened_file(path);
    std::optional<Segmentation> found;
    for (const auto& entry : entries) {
        if (entry.kind != archive::EntryKind::File || entry.path == opened || !is_nifti_name(entry.path)) continue;
        const auto head = read_volume_file(entry.path);
        if (!head) continue;
        const auto probe = open_nifti_volume(*head);
        if (!probe || !probe->integer_samples || (!probe->labelled && !segmentation_name_hint(entry.path))) continue;
        if (!same_grid(probe->dims, probe->index_to_patient, dims, index_to_patient)) {
            NUVRA_LOG_INFO(kLogTarget, "volume: a segmentation beside the scan lies on another grid and is left out");
            continue;
        }
        auto bytes = archive::read_file_bytes(entry.path);
        if (!bytes) continue;
        auto map = read_nifti_voxels(*bytes);
        if (!map || !*map) continue;
        found = label_map_to_segmentation(std::move(**map));
        break;
    }
    if (!found) {
        for (const auto& entry : entries) {
            if (entry.kind != archive::EntryKind::Folder || !segmentation_name_hint(entry.path)) continue;
            found = open_mask_folder(entry.path, dims, index_to_patient);
            if (found) break;
        }
    }
    if (found)
        NUVRA_LOG_INFO_F(kLogTarget, ({{"structures", found->structures.size()}}),
                         "volume: a segmentation beside the scan lies over it");
    return found;
}

}  // namespace nuvra::input::volume

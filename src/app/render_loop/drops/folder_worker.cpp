#include "app/render_loop/drops/folder_worker.h"

#include <algorithm>
#include <filesystem>

#include "logging/logging.h"
#include "playlist/expansion.h"
#include "playlist/order.h"

namespace nuvra::app::render_loop::drops {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "nuvra::app::file_inbox";

fs::path absolute_or_same(const fs::path& path) {
    std::error_code error;
    fs::path made = fs::absolute(path, error);
    return error ? path : made.lexically_normal();
}

// A folder's own media (no sub-folders), in natural order of their names.
std::vector<std::string> folder_media(const fs::path& folder) {
    const fs::path paths[] = {folder};
    std::vector<fs::path> found = playlist::expand_playlist(paths, false, {});
    std::ranges::stable_sort(found, [](const fs::path& a, const fs::path& b) {
        return playlist::natural_compare(a.filename().string(), b.filename().string()) < 0;
    });
    std::vector<std::string> out;
    out.reserve(found.size());
    for (fs::path& path : found) out.push_back(absolute_or_same(path).string());
    return out;
}

}  // namespace

ListingFit listing_fit(const FolderListing& listing, const std::optional<std::string>& open_locator,
                       std::uint64_t latest_open) {
    if (!open_locator || *open_locator != listing.around || listing.generation != latest_open) return ListingFit::Stale;
    return listing.paths.size() < 2 ? ListingFit::NoNeighbour : ListingFit::Fits;
}

FolderListing list_folder_around(const std::string& file, std::uint64_t generation, std::int8_t direction) {
    const fs::path open = absolute_or_same(fs::path(file));
    const fs::path folder = open.parent_path();
    FolderListing listing{.around = file, .file = open.string(), .generation = generation, .direction = direction};
    if (!folder.empty()) listing.paths = folder_media(folder);
    if (std::ranges::find(listing.paths, listing.file) == listing.paths.end()) listing.paths.push_back(listing.file);
    NUVRA_LOG_INFO(kLogTarget, "playlist: '{}' lists {} neighbor(s) around the open file", folder.string(),
                   listing.paths.size() - 1);
    return listing;
}

std::vector<std::string> step_to_neighbour_folder(const std::string& file, std::int8_t direction) {
    const fs::path current = absolute_or_same(fs::path(file)).parent_path();
    if (current.empty()) return {};
    std::vector<fs::path> folders;
    if (const fs::path grandparent = current.parent_path(); !grandparent.empty() && grandparent != current) {
        std::error_code error;
        for (fs::directory_iterator it(grandparent, error), end; !error && it != end; it.increment(error)) {
            std::error_code kind_error;
            // Links to folders are not followed: a link could lead anywhere, also back up the tree.
            if (it->is_directory(kind_error) && !it->is_symlink(kind_error)) folders.push_back(it->path());
        }
    }
    std::ranges::stable_sort(folders, [](const fs::path& a, const fs::path& b) {
        return playlist::natural_compare(a.filename().string(), b.filename().string()) < 0;
    });
    const auto at = std::ranges::find_if(folders, [&](const fs::path& f) { return f.filename() == current.filename(); });
    if (at != folders.end() && folders.size() >= 2) {
        const std::size_t n = folders.size(), i = static_cast<std::size_t>(at - folders.begin());
        for (std::size_t k = 1; k < n; ++k) {
            const std::size_t candidate = direction < 0 ? (i + n - k) % n : (i + k) % n;
            std::vector<std::string> media = folder_media(folders[candidate]);
            if (media.empty()) continue;
            NUVRA_LOG_INFO(kLogTarget, "playlist: stepped from '{}' to '{}', {} entr(ies)", current.string(),
                           folders[candidate].string(), media.size());
            return media;
        }
    }
    NUVRA_LOG_INFO(kLogTarget, "playlist: no folder beside '{}' holds media", current.string());
    return {};
}

Result<void> FolderWorker::start(std::string name, std::move_only_function<FolderResult()> body) {
    auto running = std::make_shared<std::atomic<bool>>(true);
    Result<NamedThread> thread = refuse_threads_ ? fail("Resource temporarily unavailable")
                                                 : NamedThread::start(std::move(name), [slot = slot_, running, body = std::move(body)]() mutable {
                                                       slot->set(body());
                                                       running->store(false);
                                                   });
    if (!thread) return std::unexpected(thread.error());
    thread_ = std::move(*thread);  // the previous worker has ended (is_running was false)
    running_ = std::move(running);
    return {};
}

Result<void> FolderWorker::start_listing(std::string file, std::uint64_t generation, std::int8_t direction) {
    auto started = start("folder-browse", [file = std::move(file), generation, direction]() -> FolderResult {
        return list_folder_around(file, generation, direction);
    });
    if (!started) NUVRA_LOG_WARN(kLogTarget, "cannot list the open file's folder, no thread to read it: {}", started.error().text());
    return started;
}

Result<void> FolderWorker::start_step(std::string file, std::int8_t direction) {
    auto started = start("folder-step", [file = std::move(file), direction]() -> FolderResult {
        return FolderStep{step_to_neighbour_folder(file, direction)};
    });
    if (!started) NUVRA_LOG_WARN(kLogTarget, "cannot step to a neighboring folder, no thread to read it: {}", started.error().text());
    return started;
}

}  // namespace nuvra::app::render_loop::drops

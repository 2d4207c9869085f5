#include "launch/internal/locator_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/ascii.h"
#include "core/fd.h"
#include "core/url/url.h"
#include "input/archive/archive_kind.h"
#include "input/archive/path_forms.h"
#include "launch/launch.h"

namespace nuvra::launch::internal {
namespace fs = std::filesystem;
namespace {

bool is_disc_image_name(std::string_view path) {
    return ascii::ends_with_nocase(path, ".iso") || ascii::ends_with_nocase(path, ".img");
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The entry of `folder` whose name equals `lower_name` without regard to ASCII case: discs
// mounted from ISO 9660 may show lower-case names.
std::optional<fs::path> find_child(const fs::path& folder, std::string_view lower_name) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (ascii::iequals(it->path().filename().string(), lower_name)) return it->path();
    return std::nullopt;
}

bool holds_child(const fs::path& folder, std::string_view lower_name) {
    return find_child(folder, lower_name).has_value();
}

bool is_structure_folder(const fs::path& folder, std::string_view lower_folder, std::string_view lower_file) {
    return ascii::iequals(folder.filename().string(), lower_folder) && holds_child(folder, lower_file);
}

bool holds_structure(const fs::path& folder, std::string_view lower_folder, std::string_view lower_file) {
    const auto child = find_child(folder, lower_folder);
    return child && is_folder(*child) && holds_child(*child, lower_file);
}

}  // namespace

bool is_plain_file(std::string_view path) {
    if (path.empty()) return false;
    struct stat info {};
    return ::stat(std::string(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool names_existing_entry(std::string_view path) {
    if (is_plain_file(path)) return true;
    return names_member_of_container(path);
}

std::string_view special_file_kind(std::string_view path) {
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0) return {};
    if (S_ISFIFO(info.st_mode)) return "a named pipe";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
    return {};
}

bool names_member_of_container(std::string_view path) {
    // Walk down from the path's start one component at a time, each looked up in the folder
    // reached so far: every step costs the same however deep the path is, so an argument of
    // thousands of components is checked in time linear in its length. The first component that
    // is not a folder decides: a container file there is what the path runs into.
    if (path.empty()) return false;
    const bool is_absolute = path.front() == '/';
    UniqueFd folder(::open(is_absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return false;
    std::size_t start = path.find_first_not_of('/');
    while (start != std::string_view::npos) {
        const std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) return false;  // the last component: the whole path, tested above
        const std::string component(path.substr(start, end - start));
        struct stat info {};
        if (::fstatat(folder.get(), component.c_str(), &info, 0) != 0) return false;
        if (S_ISREG(info.st_mode)) {
            // Archives and motion photos: whether the member exists is the container's answer.
            const std::string_view container = path.substr(0, end);
            if (is_disc_image_name(container)) return true;
            return input::archive::entry_path_is_file(fs::path(path));
        }
        if (!S_ISDIR(info.st_mode)) return false;
        folder.reset(::openat(folder.get(), component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return false;
        start = path.find_first_not_of('/', end);
    }
    return false;
}

bool names_disc(std::string_view path) {
    if (path.empty()) return false;
    // One stat first: only a path that names a folder (and so fits the system's path limit)
    // becomes a std::filesystem::path, whose splitting into components is not linear.
    const std::string text(path);
    struct stat info {};
    if (::stat(text.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const fs::path folder(text);
    return holds_structure(folder, "bdmv", "index.bdmv") || holds_structure(folder, "video_ts", "video_ts.ifo") ||
           is_structure_folder(folder, "bdmv", "index.bdmv") ||
           is_structure_folder(folder, "video_ts", "video_ts.ifo");
}

}  // namespace nuvra::launch::internal

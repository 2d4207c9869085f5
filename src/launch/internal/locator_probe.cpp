#include "launch/internal/locator_probe.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/ascii.h"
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
    const fs::path entry(path);
    if (path.empty()) return false;
    if (input::archive::entry_path_is_file(entry)) return true;
    // A member inside a disc image: the deepest part of the path that exists is the image.
    fs::path prefix = entry;
    while (prefix.has_relative_path() && prefix.has_parent_path() && prefix != prefix.parent_path()) {
        prefix = prefix.parent_path();
        const std::string text = prefix.string();
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(prefix, ec))) continue;
        return is_plain_file(text) && is_disc_image_name(text);
    }
    return false;
}

bool names_disc(std::string_view path) {
    if (path.empty()) return false;
    const fs::path folder(path);
    if (!is_folder(folder)) return false;
    return holds_structure(folder, "bdmv", "index.bdmv") || holds_structure(folder, "video_ts", "video_ts.ifo") ||
           is_structure_folder(folder, "bdmv", "index.bdmv") ||
           is_structure_folder(folder, "video_ts", "video_ts.ifo");
}

}  // namespace nuvra::launch::internal

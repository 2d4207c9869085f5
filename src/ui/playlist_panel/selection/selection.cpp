#include "ui/playlist_panel/selection/selection.h"

#include <algorithm>
#include <array>

#include "core/ascii.h"

namespace nuvra::ui::playlist_panel {
namespace {

// Still pictures ("gif" among them, which the test still refuses) and camera RAW files.
constexpr std::array<std::string_view, 56> kPictureExtensions{
    "jpg", "jpeg", "jpe",  "jfif", "pjp",  "pjpeg", "png",  "apng", "webp", "avif", "avifs", "jxl",
    "jp2", "j2k",  "jpf",  "jpx",  "dpx",  "jls",   "bmp",  "gif",  "tif",  "tiff", "tga",   "dds",
    "hdr", "exr",  "qoi",  "pbm",  "pgm",  "ppm",   "pam",  "pnm",  "ico",  "lif",  "mpo",   "jps",
    "pns", "stj",  "lfp",  "lfr",  "heic", "heif",  "heics", "hif", "insp", "psd",  "pcx",   "sgi",
    "ras", "sun",  "xwd",  "fits", "pfm",  "svg",   "svgz", "dcm"};
constexpr std::array<std::string_view, 31> kCameraRawExtensions{
    "dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2", "raw", "pef", "ptx", "srw",
    "dcr", "kdc", "k25", "dcs", "x3f", "rwl", "3fr", "fff", "iiq", "cap", "mef", "mos", "mrw", "erf", "ari"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

}  // namespace

void selection_toggle(PlaylistSelection& selection, std::span<const std::uint64_t> entry_ids, std::size_t index) {
    if (index >= entry_ids.size()) return;
    const std::uint64_t id = entry_ids[index];
    if (!selection.selected.erase(id)) selection.selected.insert(id);
    selection.anchor_id = id;
    selection.focus_id = id;
    selection.focus_index = index;
}

std::vector<std::uint64_t> selection_ids(const PlaylistSelection& selection) {
    return {selection.selected.begin(), selection.selected.end()};
}

bool image_extension_known(std::string_view path) {
    const auto extension = ascii::lowercase_extension(path);
    if (!extension || *extension == "gif") return false;
    return listed(kPictureExtensions, *extension) || listed(kCameraRawExtensions, *extension);
}

}  // namespace nuvra::ui::playlist_panel

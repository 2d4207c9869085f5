// The rules that judge each file of a walked folder, and the artwork filter.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>
#include <unordered_map>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/ascii.h"
#include "core/unicode/unicode.h"
#include "core/utf8.h"
#include "ffmpeg_util/media_input.h"
#include "input/dicom/open.h"
#include "input/archive/path_forms.h"
#include "input/photo_meta/photo_meta.h"
#include "playlist/expansion.h"
#include "playlist/order.h"

namespace nuvra::playlist {
namespace {

namespace fs = std::filesystem;
using input::archive::Bytes;

constexpr std::string_view kVideoExtensions[] = {
    "mp4", "mkv", "mk3d", "mov", "avi", "webm", "wmv", "m4v", "ts", "mts", "m2ts", "mpg", "mpeg", "f4v", "3gp",
    "3g2", "ogv", "vob", "mxf", "flv", "m2v", "divx", "asf", "m3u8", "mpd", "ism", "f4m", "iso", "img", "m2t",
    "tp", "trp", "mod", "tod", "vro", "dv", "dif", "m1v", "m2p", "mpe", "mpv", "qt", "ogm", "rm", "rmvb", "wtv",
    "dvr-ms", "nut", "ivf", "y4m", "264", "h264", "avc", "265", "h265", "hevc", "bdmv", "ssif", "insv"};
constexpr std::string_view kPictureExtensions[] = {
    "jpg", "jpeg", "jpe", "jfif", "pjp", "pjpeg", "png", "apng", "webp", "avif", "avifs", "jxl", "jp2", "j2k",
    "jpf", "jpx", "dpx", "jls", "bmp", "gif", "tif", "tiff", "tga", "dds", "hdr", "exr", "qoi", "pbm", "pgm",
    "ppm", "pam", "pnm", "ico", "lif", "mpo", "jps", "pns", "stj", "lfp", "lfr", "heic", "heif", "heics", "hif",
    "insp", "psd", "pcx", "sgi", "ras", "sun", "xwd", "fits", "pfm", "svg", "svgz", "dcm"};
constexpr std::string_view kAudioExtensions[] = {
    "mp3", "flac", "opus", "m4a", "aac", "ogg", "oga", "wav", "wma", "ac3", "eac3", "ec3", "dts", "dtshd",
    "thd", "mka", "aif", "aifc", "aiff", "caf", "m4b", "alac", "ape", "tak", "tta", "wv", "dsf", "dff",
    "amr", "awb", "au", "snd", "mpc", "spx", "voc", "w64", "mp2", "mp1", "aa", "aax", "mpa", "m2a", "weba",
    "ra", "oma", "aa3", "omg", "shn", "mlp", "xwma", "qcp", "gsm", "qoa"};
constexpr std::string_view kRawExtensions[] = {
    "dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2", "raw", "pef", "ptx", "srw",
    "dcr", "kdc", "k25", "dcs", "x3f", "rwl", "3fr", "fff", "iiq", "cap", "mef", "mos", "mrw", "erf", "ari"};
constexpr std::string_view kSplatExtensions[] = {"ply", "spz", "sog", "spx", "glb", "usd", "rad", "usda", "usdc",
                                                 "usdz", "psht", "splat", "licht", "ksplat"};
constexpr std::string_view kArtworkExtensions[] = {"jpg", "jpeg", "png", "webp", "tbn"};
constexpr std::string_view kPerVideoSuffixes[] = {"-poster", "", "-cover", "-default", "-movie", "-folder", "-thumb",
                                                  "-landscape"};
constexpr std::string_view kArtworkKinds[] = {"fanart", "backdrop", "background", "art", "banner", "clearart",
                                              "clearlogo", "discart", "keyart", "landscape"};
constexpr std::string_view kGenericNames[] = {"poster", "folder", "cover", "default", "movie",
                                              "show", "front", "albumart", "albumartsmall", "thumb"};
// Volume files named by their extension alone (a raw volume needs its description and is judged
// by the raw rule).
constexpr std::string_view kVolumeSuffixes[] = {".nii", ".nii.gz", ".nrrd", ".nhdr", ".mha", ".mhd"};

constexpr std::size_t kHeadBytes = 65'536;

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view value) {
    return std::ranges::find(list, value) != std::end(list);
}

bool exists_as_file(const fs::path& path) { return input::archive::entry_path_is_file(path); }

bool is_volume_name(const fs::path& path) {
    const std::string lower = ascii::to_lower(path.filename().string());
    return std::ranges::any_of(kVolumeSuffixes, [&](std::string_view s) { return lower.size() > s.size() && lower.ends_with(s); });
}

// LibRaw, loaded on first use; absent when the library cannot be loaded.
struct LibRaw {
    using Init = void* (*)(unsigned);
    using OpenFile = int (*)(void*, const char*);
    using Close = void (*)(void*);
    Init init = nullptr;
    OpenFile open_file = nullptr;
    Close close = nullptr;
};
const LibRaw* libraw() {
    static const std::optional<LibRaw> loaded = []() -> std::optional<LibRaw> {
        void* library = dlopen("libraw_r.so.20", RTLD_NOW | RTLD_LOCAL);
        if (!library) library = dlopen("libraw.so.20", RTLD_NOW | RTLD_LOCAL);
        if (!library) return std::nullopt;
        LibRaw api{reinterpret_cast<LibRaw::Init>(dlsym(library, "libraw_init")),
                   reinterpret_cast<LibRaw::OpenFile>(dlsym(library, "libraw_open_file")),
                   reinterpret_cast<LibRaw::Close>(dlsym(library, "libraw_close"))};
        if (!api.init || !api.open_file || !api.close) return std::nullopt;
        return api;
    }();
    return loaded ? &*loaded : nullptr;
}

bool libraw_opens(const fs::path& path) {
    const LibRaw* api = libraw();
    if (!api) return true;
    void* handle = api->init(0);
    if (!handle) return true;
    const std::string name = path.string();
    const bool is_opened = name.find('\0') != std::string::npos || api->open_file(handle, name.c_str()) == 0;
    api->close(handle);
    return is_opened;
}

bool raw_rule(const fs::path& path) {
    if (exists_as_file(fs::path(path).replace_extension("mhd"))) return false;
    if (exists_as_file(fs::path(path).replace_extension("nhdr"))) return false;
    if (exists_as_file(fs::path(path).replace_extension("json"))) return true;  // a raw volume and its description
    const auto head = read_file_head(path);
    if (!head) return false;
    if (head->size() >= 12) {
        const bool is_tiff = ((*head)[0] == 'I' && (*head)[1] == 'I') || ((*head)[0] == 'M' && (*head)[1] == 'M');
        const bool is_cr3 = std::equal(head->begin() + 4, head->begin() + 12, "ftypcrx ");
        if (is_tiff || is_cr3) return true;
    }
    if (ffmpeg_recognises_head(path, *head)) return true;
    if (input::archive::is_virtual_media_path(path)) return true;
    return libraw_opens(path);
}

// Files that are not plain: devices, pipes and sockets never enter a playlist.
bool is_special_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

std::vector<std::string_view> split_stem(std::string_view stem) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t underscore = stem.find('_');
        parts.push_back(stem.substr(0, underscore));
        if (underscore == std::string_view::npos) break;
        stem.remove_prefix(underscore + 1);
    }
    return parts;
}

std::string file_stem_text(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool passes_insta360_pairing(const fs::path& path) {
    const Insta360Role role = is_insta360_media(path);
    std::optional<fs::path> partner;
    if (role == Insta360Role::SecondLens) {
        const std::string stem = file_stem_text(path);
        partner = insta360_partner_path(path, split_stem(stem).front(), "00");
    } else if (role == Insta360Role::Proxy) {
        partner = insta360_partner_path(path, "VID", "00");
    }
    return !partner || !exists_as_file(*partner);
}

const std::vector<std::string>& video_suffixes() {
    static const std::vector<std::string> suffixes = [] {
        std::vector<std::string> out;
        for (const std::string_view e : kVideoExtensions) out.push_back("." + std::string(e));
        return out;
    }();
    return suffixes;
}

std::string artwork_extension(std::string_view lower) {
    const std::size_t dot = lower.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(lower.substr(dot + 1));
}

}  // namespace

std::optional<std::string> lowercase_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!utf8::is_valid(extension)) return std::nullopt;
    return ascii::to_lower(extension);
}


Insta360Role is_insta360_media(const fs::path& path) {
    const auto extension = lowercase_extension(path);
    if (!extension || (*extension != "insv" && *extension != "insp")) return Insta360Role::None;
    const std::string stem = file_stem_text(path);
    if (!utf8::is_valid(stem)) return Insta360Role::None;
    const auto parts = split_stem(stem);
    if (parts.size() < 4 || parts[3].size() != 2) return Insta360Role::None;
    if (parts[3] == "00") return Insta360Role::Main;
    if (parts[3] == "10") return Insta360Role::SecondLens;
    if (parts[3] == "11" && ascii::iequals(parts[0], "lrv")) return Insta360Role::Proxy;
    return Insta360Role::None;
}

std::optional<fs::path> insta360_partner_path(const fs::path& path, std::string_view first_part, std::string_view lens_code) {
    const std::string stem = file_stem_text(path);
    if (!utf8::is_valid(stem)) return std::nullopt;
    auto parts = split_stem(stem);
    if (parts.size() < 4) return std::nullopt;
    parts[0] = first_part;
    parts[3] = lens_code;
    std::string name;
    for (std::size_t i = 0; i < parts.size(); ++i) name += (i ? "_" : "") + std::string(parts[i]);
    const std::string file = path.filename().string();
    name += file.substr(file.rfind('.'));
    return path.parent_path() / name;
}

std::optional<Bytes> read_file_head(const fs::path& path) {
    auto reader = input::archive::open_media_reader(path);
    if (!reader) return std::nullopt;
    return input::archive::read_stream_head(**reader, kHeadBytes);
}

bool ffmpeg_recognises_head(const fs::path& path, std::span<const std::uint8_t> head) {
    if (head.empty()) return false;
    const std::string name = path.string();
    std::vector<std::uint8_t> buffer;
    int score = 0;
    std::size_t length = std::min<std::size_t>(head.size(), 2048);
    while (true) {
        buffer.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(length));
        buffer.resize(length + AVPROBE_PADDING_SIZE, 0);
        AVProbeData probe{name.find('\0') == std::string::npos ? name.c_str() : "", buffer.data(),
                          static_cast<int>(std::min<std::size_t>(length, 2'147'483'647)), nullptr};
        score = 0;
        av_probe_input_format3(&probe, 1, &score);
        if (score > 25 || length >= head.size()) break;
        length = std::min(length * 2, head.size());
    }
    if (score <= 49) return false;
    auto input = ffmpeg_util::open_input(name, ffmpeg_util::InputOptions{.find_stream_info = false});
    return input && input->probe_score() > 49;
}

bool accept_folder_file(const fs::path& path) {
    const auto extension = lowercase_extension(path);
    bool is_accepted = false;
    if (!extension) {
        is_accepted = !is_dicomdir_name(path) && nuvra::dicom::is_dicom_file(path);
    } else if (*extension == "raw") {
        is_accepted = raw_rule(path);
    } else {
        is_accepted = listed(kVideoExtensions, *extension) || listed(kPictureExtensions, *extension) ||
                      listed(kAudioExtensions, *extension) || listed(kRawExtensions, *extension) ||
                      listed(kSplatExtensions, *extension) || is_volume_name(path);
    }
    if (!is_accepted && extension == "cue") is_accepted = true;
    if (!is_accepted || is_special_file(path)) return false;
    return passes_insta360_pairing(path);
}

bool has_video_suffix(std::string_view name) { return name_has_listed_suffix(video_suffixes(), fs::path(std::string(name))); }

bool has_camera_exif(const fs::path& path) {
    auto reader = input::archive::open_media_reader(path);
    if (!reader) return false;
    std::array<std::uint8_t, 2> soi{};
    if (!input::archive::read_exact(**reader, soi) || soi[0] != 0xFF || soi[1] != 0xD8) return false;
    static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    const auto block = input::photo_meta::find_jpeg_app1(**reader, kExif);
    if (!block) return false;
    const auto facts = input::photo_meta::read_exif_facts(*block);
    return facts.make || facts.model;
}

bool name_has_listed_suffix(std::optional<std::span<const std::string>> suffixes, const fs::path& path) {
    if (!suffixes) return true;
    if (!path.has_filename()) return false;
    const std::string name = path.filename().string();
    if (!utf8::is_valid(name)) return false;
    const std::string lower = unicode::to_lower_full(name);
    return std::ranges::any_of(*suffixes, [&](const std::string& s) { return lower.size() > s.size() && lower.ends_with(s); });
}

std::span<const std::string> video_name_suffixes() { return video_suffixes(); }

std::string lowercase_file_stem(const fs::path& path) {
    if (!path.has_filename()) return unicode::to_lower_full(utf8::sanitize(path.string()));
    const std::string name = utf8::sanitize(path.filename().string());
    const std::size_t dot = name.rfind('.');
    const bool is_whole = dot == std::string::npos || dot == 0 || name == "..";
    return unicode::to_lower_full(is_whole ? name : name.substr(0, dot));
}

bool is_dicomdir_name(const fs::path& path) { return ascii::iequals(path.filename().string(), "dicomdir"); }

std::strong_ordering natural_name_cmp(std::string_view a, std::string_view b) { return natural_compare(a, b); }

ArtworkIndex artwork_index(std::span<const std::string> names) {
    ArtworkIndex index;
    std::optional<std::string> video;
    std::size_t videos = 0;
    for (const std::string& name : names) {
        std::string lower = unicode::to_lower_full(utf8::sanitize(name));
        if (has_video_suffix(name)) {
            ++videos;
            video = lower;
        }
        if (listed(kArtworkExtensions, artwork_extension(lower))) index.pictures.emplace(std::move(lower), name);
    }
    if (videos == 1) index.single_video = std::move(video);
    return index;
}

std::vector<std::string> video_artwork_files(const std::unordered_map<std::string, std::string>& pictures,
                                             const std::optional<std::string>& single_video, std::string_view file_name) {
    std::vector<std::string> found;
    if (pictures.empty() || !has_video_suffix(file_name)) return found;
    const std::string stem = lowercase_file_stem(fs::path(std::string(file_name)));
    auto look_up = [&](const std::string& base) {
        for (const std::string_view extension : kArtworkExtensions) {
            const auto hit = pictures.find(base + "." + std::string(extension));
            if (hit != pictures.end()) found.push_back(hit->second);
        }
    };
    for (const std::string_view suffix : kPerVideoSuffixes) look_up(stem + std::string(suffix));
    for (const std::string_view kind : kArtworkKinds) look_up(stem + "-" + std::string(kind));
    if (single_video && unicode::to_lower_full(file_name) == *single_video) {
        for (const std::string_view generic : kGenericNames) look_up(std::string(generic));
        for (const std::string_view kind : kArtworkKinds) look_up(std::string(kind));
    }
    std::ranges::sort(found);
    found.erase(std::ranges::unique(found).begin(), found.end());
    return found;
}

std::vector<fs::path> filter_folder_artwork(const fs::path& folder, std::vector<fs::path> added) {
    std::vector<std::string> names;
    for (const fs::path& path : added) names.push_back(utf8::sanitize(path.filename().string()));
    if (std::ranges::none_of(names, has_video_suffix)) return added;

    ArtworkIndex index = artwork_index(names);
    std::vector<std::string> videos;  // as listed
    std::ranges::copy_if(names, std::back_inserter(videos), has_video_suffix);
    // A photo taken beside a video of the same name (a camera's pair) is never artwork.
    for (const std::string& video : videos) {
        const std::string stem = lowercase_file_stem(fs::path(video));
        for (const std::string_view extension : kArtworkExtensions) {
            const auto found = index.pictures.find(stem + "." + std::string(extension));
            if (found != index.pictures.end() && has_camera_exif(folder / found->second)) index.pictures.erase(found);
        }
    }
    std::unordered_set<std::string> artwork;
    for (const std::string& video : videos)
        for (std::string& name : video_artwork_files(index.pictures, index.single_video, video)) artwork.insert(std::move(name));
    std::vector<fs::path> kept;
    for (std::size_t i = 0; i < added.size(); ++i)
        if (!artwork.contains(names[i])) kept.push_back(std::move(added[i]));
    return kept;
}

}  // namespace nuvra::playlist

#include "app/controllers/motion_photo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "core/byte_order.h"
#include "core/utf8.h"
#include "input/archive/path_forms.h"
#include "input/photo_meta/photo_probes.h"

namespace nuvra::app::controllers {
namespace {

namespace archive = input::archive;

constexpr std::size_t kHeadBytes = 256 * 1024;
constexpr std::uint32_t kMaxSamsungDirectory = 788;
constexpr std::uint32_t kMaxSamsungEntries = 64;
constexpr std::string_view kCameraNs = "http://ns.google.com/photos/1.0/camera/";
constexpr std::string_view kContainerNs = "http://ns.google.com/photos/1.0/container/";
constexpr std::string_view kItemNs = "http://ns.google.com/photos/1.0/container/item/";

// Reads up to `count` bytes at `offset`: fewer at the end of the data; none on an I/O error.
std::optional<std::vector<std::uint8_t>> read_at(archive::MediaReader& reader, std::uint64_t offset, std::uint64_t count) {
    if (!archive::seek_to(reader, offset)) return std::nullopt;
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto n = reader.read(std::span(bytes).subspan(filled));
        if (!n) return std::nullopt;
        if (*n == 0) break;
        filled += *n;
    }
    bytes.resize(filled);
    return bytes;
}

// An unsigned decimal: an optional "+", then digits only, without overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// ---- Samsung trailer ----

struct SamsungTrailer {
    std::uint64_t directory_start = 0;     // where the video of a micro-video description ends
    std::optional<MotionPhotoVideo> video;
};

// Nothing when there is no trailer; an error-free read that finds one gives its directory start
// and its video, if any. `failed` is set on an I/O error, which ends the whole search.
std::optional<SamsungTrailer> read_samsung_trailer(archive::MediaReader& reader, std::uint64_t n, bool& failed) {
    if (n < 8) return std::nullopt;
    const auto footer = read_at(reader, n - 8, 8);
    if (!footer) return failed = true, std::nullopt;
    if (footer->size() < 8 || std::memcmp(footer->data() + 4, "SEFT", 4) != 0) return std::nullopt;
    const std::uint32_t d = bytes::le32(*footer, 0);
    if (d > kMaxSamsungDirectory || d > n - 8) return std::nullopt;
    const std::uint64_t start = n - 8 - d;
    const auto directory = read_at(reader, start, d);
    if (!directory) return failed = true, std::nullopt;
    if (directory->size() < 4 || std::memcmp(directory->data(), "SEFH", 4) != 0) return std::nullopt;
    SamsungTrailer trailer{.directory_start = start};
    if (directory->size() < 12) return trailer;
    const std::uint32_t count = bytes::le32(*directory, 8);
    if (count > kMaxSamsungEntries) return std::nullopt;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t at = 12 + 12 * std::size_t{k};
        if (at + 12 > directory->size()) break;
        const std::uint32_t back = bytes::le32(*directory, at + 4), length = bytes::le32(*directory, at + 8);
        if (back > start) continue;
        const std::uint64_t record = start - back;
        const auto head = read_at(reader, record, 24);
        if (!head) return failed = true, std::nullopt;
        if (head->size() != 24 || bytes::le32(*head, 4) != 16 || std::memcmp(head->data() + 8, "MotionPhoto_Data", 16) != 0)
            continue;
        const std::uint64_t end = record + length;
        if (end < record || record + 24 > end || end > start) continue;
        trailer.video = MotionPhotoVideo{.offset = record + 24, .length = length - 24u, .kind = MotionPhotoKind::Samsung};
    }
    return trailer;
}

// ---- XMP ----

struct ContainerItem {
    std::string mime;
    std::uint64_t length = 0, padding = 0;
};

struct MotionXmp {
    bool motion_photo = false, micro_video = false;
    std::optional<std::uint64_t> micro_video_offset;
    std::vector<ContainerItem> items;
};

void apply_camera_property(MotionXmp& xmp, std::string_view name, std::string_view value) {
    if (name == "MotionPhoto") xmp.motion_photo = value == "1";
    else if (name == "MicroVideo") xmp.micro_video = value == "1";
    else if (name == "MicroVideoOffset") xmp.micro_video_offset = parse_decimal(value);
}

using Namespaces = std::unordered_map<std::string, std::string>;

// A qualified name split into its namespace (through the declarations in force) and local name.
std::pair<std::string, std::string_view> resolve(const Namespaces& ns, std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    const std::string prefix(colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon));
    const std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    const auto found = ns.find(prefix);
    return {found == ns.end() ? std::string() : found->second, local};
}

void walk_xmp(const pugi::xml_node& node, Namespaces ns, MotionXmp& xmp) {
    for (const pugi::xml_attribute& a : node.attributes()) {
        const std::string_view name = a.name();
        if (name == "xmlns") ns[""] = a.value();
        else if (name.starts_with("xmlns:")) ns[std::string(name.substr(6))] = a.value();
    }
    const auto [element_ns, element_local] = resolve(ns, node.name());
    ContainerItem item;
    const bool is_item = element_ns == kContainerNs && element_local == "Item";
    for (const pugi::xml_attribute& a : node.attributes()) {
        const auto [attr_ns, attr_local] = resolve(ns, a.name());
        if (attr_ns == kCameraNs) apply_camera_property(xmp, attr_local, a.value());
        if (is_item && attr_ns == kItemNs) {
            if (attr_local == "Mime") item.mime = a.value();
            else if (attr_local == "Length") item.length = parse_decimal(a.value()).value_or(0);
            else if (attr_local == "Padding") item.padding = parse_decimal(a.value()).value_or(0);
        }
    }
    if (is_item) xmp.items.push_back(std::move(item));
    if (element_ns == kCameraNs) apply_camera_property(xmp, element_local, node.text().get());
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element) walk_xmp(child, ns, xmp);
}

MotionXmp read_motion_xmp(std::span<const std::uint8_t> head) {
    MotionXmp xmp;
    const auto packet = input::photo_meta::find_jpeg_xmp(head);
    if (!packet || !utf8::is_valid(*packet)) return xmp;
    pugi::xml_document document;
    (void)document.load_buffer(packet->data(), packet->size(), pugi::parse_default | pugi::parse_fragment);
    for (const pugi::xml_node& child : document.children())
        if (child.type() == pugi::node_element) walk_xmp(child, {}, xmp);
    return xmp;
}

std::optional<MotionPhotoVideo> xmp_candidate(const MotionXmp& xmp, std::uint64_t n, const std::optional<SamsungTrailer>& trailer) {
    if (!xmp.motion_photo && !xmp.micro_video) return std::nullopt;
    if (xmp.motion_photo) {
        const auto video = std::ranges::find_if(xmp.items, [](const ContainerItem& i) {
            return i.mime.size() >= 6 && i.mime.starts_with("video/");
        });
        if (video != xmp.items.end()) {
            std::uint64_t sum = 0;
            for (auto it = video; it != xmp.items.end(); ++it) {
                const std::uint64_t add = it->length + it->padding;
                if (add < it->length || sum + add < sum) return std::nullopt;
                sum += add;
            }
            if (sum > n) return std::nullopt;
            return MotionPhotoVideo{.offset = n - sum, .length = video->length, .kind = MotionPhotoKind::GoogleMotionPhoto};
        }
    }
    if (!xmp.micro_video || !xmp.micro_video_offset || *xmp.micro_video_offset > n) return std::nullopt;
    const std::uint64_t offset = n - *xmp.micro_video_offset;
    const std::uint64_t end = trailer ? trailer->directory_start : n;
    if (end < offset) return std::nullopt;
    return MotionPhotoVideo{.offset = offset, .length = end - offset, .kind = MotionPhotoKind::GoogleMicroVideo};
}

bool starts_with_mp4_box(archive::MediaReader& reader, const MotionPhotoVideo& video, std::uint64_t n) {
    if (video.length < 16 || video.offset + video.length < video.offset || video.offset + video.length > n) return false;
    const auto box = read_at(reader, video.offset, 8);
    return box && box->size() == 8 && std::memcmp(box->data() + 4, "ftyp", 4) == 0;
}

}  // namespace

std::string_view motion_photo_kind_name(MotionPhotoKind kind) {
    switch (kind) {
        case MotionPhotoKind::GoogleMotionPhoto: return "GoogleMotionPhoto";
        case MotionPhotoKind::GoogleMicroVideo: return "GoogleMicroVideo";
        case MotionPhotoKind::Samsung: return "Samsung";
    }
    return "GoogleMotionPhoto";
}

std::optional<MotionPhotoVideo> locate_motion_photo_video(const std::filesystem::path& path) {
    if (!archive::has_jpeg_extension(path)) return std::nullopt;
    const auto length = archive::virtual_file_len(path);
    auto reader = archive::open_media_reader(path);
    if (!length || !reader) return std::nullopt;
    const std::uint64_t n = *length;
    const auto head = read_at(**reader, 0, std::min<std::uint64_t>(n, kHeadBytes));
    if (!head) return std::nullopt;
    bool failed = false;
    const std::optional<SamsungTrailer> trailer = read_samsung_trailer(**reader, n, failed);
    if (failed) return std::nullopt;
    const MotionXmp xmp = read_motion_xmp(*head);
    for (const std::optional<MotionPhotoVideo>& candidate : {xmp_candidate(xmp, n, trailer), trailer ? trailer->video : std::nullopt})
        if (candidate && starts_with_mp4_box(**reader, *candidate, n)) return candidate;
    return std::nullopt;
}

std::filesystem::path motion_photo_video_path(const std::filesystem::path& photo) {
    return photo / (photo.stem().string() + ".mp4");
}

void install_motion_photo_locator() {
    archive::set_motion_photo_locator([](const std::filesystem::path& photo) -> std::optional<archive::MotionPhotoVideo> {
        const auto video = locate_motion_photo_video(photo);
        if (!video) return std::nullopt;
        return archive::MotionPhotoVideo{.offset = video->offset, .length = video->length};
    });
}

}  // namespace nuvra::app::controllers

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/window/outputs.h"

namespace nuvra::platform::window {
namespace {

constexpr std::uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kBlockBytes = 128;
constexpr std::uint8_t kCtaExtensionTag = 0x02;
constexpr unsigned kExtendedTag = 7;
constexpr std::uint8_t kHdrStaticMetadata = 6;
constexpr std::uint8_t kSt2084Bit = 1u << 2;

// A 10-bit chromaticity coordinate: eight high bits in its own byte, two low bits packed.
float coordinate(std::uint8_t high, std::uint8_t low_bits) {
    return static_cast<float>((static_cast<unsigned>(high) << 2) | (low_bits & 3u)) / 1024.0f;
}

void read_hdr_static_metadata(const std::uint8_t* payload, std::size_t length, EdidColour& colour) {
    // payload[0] is the extended tag; then EOTFs, descriptor types and up to three luminance codes.
    if (length < 3) return;
    colour.takes_st2084 = (payload[1] & kSt2084Bit) != 0;
    if (length > 3 && payload[3] != 0) colour.max_luminance = 50.0f * std::exp2(payload[3] / 32.0f);
    if (length > 4 && payload[4] != 0) colour.max_frame_average_luminance = 50.0f * std::exp2(payload[4] / 32.0f);
    if (length > 5 && colour.max_luminance) {
        const float ratio = payload[5] / 255.0f;
        colour.min_luminance = *colour.max_luminance * ratio * ratio / 100.0f;
    }
}

void read_cta_block(const std::uint8_t* block, EdidColour& colour) {
    const std::size_t data_end = std::min<std::size_t>(block[2], kBlockBytes - 1);
    for (std::size_t at = 4; at < data_end;) {
        const unsigned tag = block[at] >> 5;
        const std::size_t length = block[at] & 0x1Fu;
        if (at + 1 + length > data_end) break;
        const std::uint8_t* payload = block + at + 1;
        if (tag == kExtendedTag && length >= 1 && payload[0] == kHdrStaticMetadata)
            read_hdr_static_metadata(payload, length, colour);
        at += 1 + length;
    }
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::optional<EdidColour> read_edid_colour(const std::vector<std::uint8_t>& edid) {
    if (edid.size() < kBlockBytes || !std::equal(std::begin(kEdidHeader), std::end(kEdidHeader), edid.begin()))
        return std::nullopt;
    EdidColour colour;
    const std::uint8_t rg = edid[25], bw = edid[26];
    colour.red = {coordinate(edid[27], rg >> 6), coordinate(edid[28], rg >> 4)};
    colour.green = {coordinate(edid[29], rg >> 2), coordinate(edid[30], rg)};
    colour.blue = {coordinate(edid[31], bw >> 6), coordinate(edid[32], bw >> 4)};
    colour.white = {coordinate(edid[33], bw >> 2), coordinate(edid[34], bw)};
    const bool digital = (edid[20] & 0x80) != 0;
    const bool version_1_4 = edid[18] == 1 && edid[19] >= 4;
    if (digital && version_1_4) {
        const unsigned depth = (edid[20] >> 4) & 7u;  // 1: 6 bits ... 6: 16 bits; 0 and 7: undefined
        if (depth >= 1 && depth <= 6) colour.bits_per_colour = static_cast<std::uint8_t>(4 + 2 * depth);
    }
    const std::size_t extensions = edid[126];
    for (std::size_t block = 1; block <= extensions && (block + 1) * kBlockBytes <= edid.size(); ++block) {
        const std::uint8_t* bytes = edid.data() + block * kBlockBytes;
        if (bytes[0] == kCtaExtensionTag) read_cta_block(bytes, colour);
    }
    return colour;
}

std::vector<std::uint8_t> read_drm_edid(const std::string& output_name, const std::string& drm_root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::vector<std::uint8_t>> connected;
    for (const fs::directory_entry& entry : fs::directory_iterator(drm_root, ec)) {
        const std::string name = entry.path().filename().string();
        std::ifstream status(entry.path() / "status");
        std::string state;
        if (!(status >> state) || state != "connected") continue;
        std::vector<std::uint8_t> edid = read_bytes(entry.path() / "edid");
        if (edid.empty()) continue;
        if (!output_name.empty() && name.size() > output_name.size() && name.ends_with(output_name) &&
            name[name.size() - output_name.size() - 1] == '-')
            return edid;
        connected.push_back(std::move(edid));
    }
    return connected.size() == 1 ? std::move(connected.front()) : std::vector<std::uint8_t>{};
}

}  // namespace nuvra::platform::window

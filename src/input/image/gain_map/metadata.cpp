#include "input/image/gain_map/metadata.h"

#include <cmath>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "input/photo_meta/photo_probes.h"

namespace nuvra::input::image {
namespace {

constexpr std::string_view kHdrgmNamespace = "http://ns.adobe.com/hdr-gain-map/1.0/";
constexpr std::string_view kIsoUrn("urn:iso:std:iso:ts:21496:-1\0", 28);

// The payload of the first APP2 segment before the scan that starts with the ISO identifier.
std::optional<std::span<const std::uint8_t>> iso_segment(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xFF) {
            ++at;
            continue;
        }
        if (jpeg[at] != 0xFF || jpeg[at + 1] == 0xDA || jpeg[at + 1] == 0x00) return std::nullopt;
        const std::size_t length = bytes::be16(jpeg, at + 2);
        if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
        const auto payload = jpeg.subspan(at + 4, length - 2);
        if (jpeg[at + 1] == 0xE2 && length >= 30 && std::memcmp(payload.data(), kIsoUrn.data(), kIsoUrn.size()) == 0)
            return payload.subspan(kIsoUrn.size());
        at += 2 + length;
    }
    return std::nullopt;
}

struct RationalReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::optional<std::uint32_t> common;

    std::optional<float> next(bool is_signed) {
        const std::size_t need = common ? 4 : 8;
        if (at > bytes.size() || bytes.size() - at < need) return std::nullopt;
        const std::uint32_t num = bytes::be32(bytes, at);
        const std::uint32_t den = common ? *common : bytes::be32(bytes, at + 4);
        at += need;
        if (den == 0) return std::nullopt;
        const double value = is_signed ? double(static_cast<std::int32_t>(num)) / den : double(num) / den;
        return static_cast<float>(value);
    }
};

// The properties gathered from one packet.
struct XmpLists {
    std::map<std::string, std::vector<float>, std::less<>> values;
    bool version_seen = false;
    bool base_is_hdr = false;
};

void store_value(XmpLists& lists, std::string_view name, std::string_view text) {
    if (name == "Version") {
        lists.version_seen = true;
    } else if (name == "BaseRenditionIsHDR") {
        lists.base_is_hdr = text.size() == 4 && (text[0] | 0x20) == 't' && (text[1] | 0x20) == 'r' &&
                            (text[2] | 0x20) == 'u' && (text[3] | 0x20) == 'e';
    } else if (name == "GainMapMin" || name == "GainMapMax" || name == "Gamma" || name == "OffsetSDR" || name == "OffsetHDR") {
        const std::string copy(text);
        if (copy.empty() || std::isspace(static_cast<unsigned char>(copy.front())) != 0) return;
        char* end = nullptr;
        const float value = std::strtof(copy.c_str(), &end);
        if (end == copy.c_str() + copy.size()) lists.values[std::string(name)].push_back(value);
    }
}

// The namespace URI bound to `prefix` at `node` (xmlns declarations of it and its ancestors).
std::string_view namespace_of(pugi::xml_node node, std::string_view prefix) {
    const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    for (; node; node = node.parent())
        if (auto declared = node.attribute(attribute.c_str())) return declared.value();
    return {};
}

// The local name of `qualified` when its prefix resolves to the hdrgm namespace.
std::optional<std::string_view> hdrgm_local(pugi::xml_node scope, std::string_view qualified, bool is_attribute) {
    const auto colon = qualified.find(':');
    if (colon == std::string_view::npos && is_attribute) return std::nullopt;  // unprefixed attributes have no namespace
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : qualified.substr(0, colon);
    if (prefix == "xmlns") return std::nullopt;
    if (namespace_of(scope, prefix) != kHdrgmNamespace) return std::nullopt;
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

void walk(pugi::xml_node node, XmpLists& lists, std::optional<std::string_view> open) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            if (open && *child.value() != '\0') store_value(lists, *open, child.value());
            continue;
        }
        if (child.type() != pugi::node_element) continue;
        for (pugi::xml_attribute attribute : child.attributes())
            if (auto local = hdrgm_local(child, attribute.name(), true)) store_value(lists, *local, attribute.value());
        auto inner = open;
        if (!inner) inner = hdrgm_local(child, child.name(), false);
        walk(child, lists, inner);
    }
}

std::optional<std::array<float, 3>> per_channel(const XmpLists& lists, std::string_view name, std::optional<float> absent) {
    const auto found = lists.values.find(name);
    const std::size_t count = found == lists.values.end() ? 0 : found->second.size();
    if (count == 0) {
        if (!absent) return std::nullopt;
        return std::array<float, 3>{*absent, *absent, *absent};
    }
    if (count == 1) return std::array<float, 3>{found->second[0], found->second[0], found->second[0]};
    if (count == 3) return std::array<float, 3>{found->second[0], found->second[1], found->second[2]};
    return std::nullopt;
}

}  // namespace

std::optional<std::array<float, 15>> validate_gain_map_params(const std::array<float, 15>& values) {
    for (float value : values)
        if (!std::isfinite(value)) return std::nullopt;
    for (std::size_t c = 0; c < 3; ++c) {
        const float min = values[c], max = values[3 + c], gamma = values[6 + c];
        if (!(gamma > 0) || min < -16 || min > max || max > 16) return std::nullopt;
    }
    return values;
}

std::optional<std::array<float, 15>> read_iso_gain_map(std::span<const std::uint8_t> metadata) {
    if (metadata.size() < 5 || bytes::be16(metadata, 0) != 0 || (metadata[4] & 0x04) != 0) return std::nullopt;
    const std::size_t channels = (metadata[4] & 0x80) != 0 ? 3 : 1;
    RationalReader reader{metadata, 5, std::nullopt};
    if ((metadata[4] & 0x08) != 0) {
        if (metadata.size() < 9 || bytes::be32(metadata, 5) == 0) return std::nullopt;
        reader.common = bytes::be32(metadata, 5);
        reader.at = 9;
    }
    if (!reader.next(false) || !reader.next(false)) return std::nullopt;
    std::array<std::array<float, 5>, 3> read{};
    static constexpr bool kSigned[5] = {true, true, false, true, true};
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t p = 0; p < 5; ++p) {
            auto value = reader.next(kSigned[p]);
            if (!value) return std::nullopt;
            read[c][p] = *value;
        }
    std::array<float, 15> values{};
    for (std::size_t p = 0; p < 5; ++p) {
        const auto triple = photo_meta::gain_map_channel_triple(read, channels, p);
        for (std::size_t c = 0; c < 3; ++c) values[p * 3 + c] = triple[c];
    }
    return validate_gain_map_params(values);
}

std::optional<std::array<float, 15>> read_xmp_gain_map(std::string_view packet) {
    pugi::xml_document document;
    // No DOCTYPE is ever processed: pugixml skips it without expanding entities.
    if (!document.load_buffer(packet.data(), packet.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
    XmpLists lists;
    walk(document, lists, std::nullopt);
    if (!lists.version_seen || lists.base_is_hdr) return std::nullopt;
    const auto min = per_channel(lists, "GainMapMin", 0.0f);
    const auto max = per_channel(lists, "GainMapMax", std::nullopt);
    const auto gamma = per_channel(lists, "Gamma", 1.0f);
    const auto sdr = per_channel(lists, "OffsetSDR", 0.015625f);
    const auto hdr = per_channel(lists, "OffsetHDR", 0.015625f);
    if (!min || !max || !gamma || !sdr || !hdr) return std::nullopt;
    std::array<float, 15> values{};
    const std::array<const std::array<float, 3>*, 5> order{&*min, &*max, &*gamma, &*sdr, &*hdr};
    for (std::size_t p = 0; p < 5; ++p)
        for (std::size_t c = 0; c < 3; ++c) values[p * 3 + c] = (*order[p])[c];
    return validate_gain_map_params(values);
}

bool find_gain_map_xmp(std::span<const std::uint8_t> jpeg) {
    const auto xmp = photo_meta::find_jpeg_xmp(jpeg);
    if (xmp && xmp->size() > 36 && xmp->find(kHdrgmNamespace) != std::string_view::npos) return true;
    return iso_segment(jpeg).has_value();
}

std::optional<FoundGainMap> find_jpeg_gain_map(std::span<const std::uint8_t> jpeg) {
    if (!find_gain_map_xmp(jpeg)) return std::nullopt;
    const auto index = read_mpf_index(jpeg);
    if (!index) return std::nullopt;
    for (std::size_t k = 1; k < index->pictures.size(); ++k) {
        const auto range = index->pictures[k];
        const auto picture = jpeg.subspan(range.offset, range.size);
        std::optional<std::array<float, 15>> values;
        if (auto iso = iso_segment(picture)) values = read_iso_gain_map(*iso);
        if (!values)
            if (auto xmp = photo_meta::find_jpeg_xmp(picture)) values = read_xmp_gain_map(*xmp);
        if (values) return FoundGainMap{range, GainMapParams{GainMapParams::Kind::IsoAdobe, *values}};
    }
    return std::nullopt;
}

}  // namespace nuvra::input::image

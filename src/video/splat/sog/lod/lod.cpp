#include "video/splat/sog/lod/lod.h"

#include <algorithm>
#include <map>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/fd.h"
#include "logging/logging.h"

namespace nuvra::video::splat::sog {
namespace {

constexpr const char* kTarget = "nuvra::video::splat::sog::lod";
constexpr std::size_t kMaxChunks = 4096;
constexpr std::uint64_t kMaxNodes = 1'048'576;
constexpr unsigned kMaxDepth = 64;

using Json = nlohmann::json;

SogError plain(std::string text) { return {SogErrorKind::LevelOfDetail, std::move(text)}; }

struct Entry {
    std::uint64_t file = 0, offset = 0, count = 0;
};
using Leaf = std::vector<Entry>;

// A chunk name as a path inside the scene folder (a name ending in "meta.json" names its folder).
std::optional<std::filesystem::path> chunk_path(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        const std::string_view part = name.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        const bool drive = part.size() >= 2 && part[1] == ':' &&
                           ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z'));
        if (part == ".." || drive) return std::nullopt;
        parts.push_back(part);
    }
    if (!parts.empty() && parts.back() == "meta.json") parts.pop_back();
    std::filesystem::path path;
    for (std::string_view part : parts) path /= std::string(part);
    return path;
}

// The level number of a key: decimal digits after at most one "+", within 32 bits.
std::optional<std::uint32_t> level_number(std::string_view key) {
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    if (key.empty() || key.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xffff'ffffu) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<SogError> walk_lod_tree(const Json& node, std::size_t chunk_count, std::vector<Leaf>& leaves, std::uint64_t& visited,
                                      unsigned depth) {
    if (++visited > kMaxNodes || depth > kMaxDepth)
        return plain(fmt::format("lod-meta.json holds more than {} nodes or nests past {}", kMaxNodes, kMaxDepth));
    if (!node.is_object() || node.empty()) return std::nullopt;
    if (const auto children = node.find("children"); children != node.end() && children->is_array()) {
        for (const Json& child : *children)
            if (auto e = walk_lod_tree(child, chunk_count, leaves, visited, depth + 1)) return e;
        return std::nullopt;
    }
    const auto lods = node.find("lods");
    if (lods == node.end() || !lods->is_object()) return std::nullopt;
    std::vector<std::pair<std::uint32_t, const Json*>> levels;
    for (const auto& [key, value] : lods->items())
        if (const auto level = level_number(key)) levels.emplace_back(*level, &value);
    std::ranges::stable_sort(levels, {}, &std::pair<std::uint32_t, const Json*>::first);
    Leaf leaf;
    for (const auto& [level, value] : levels) {
        Entry e;
        std::uint64_t* slots[] = {&e.file, &e.offset, &e.count};
        const char* names[] = {"file", "offset", "count"};
        for (std::size_t k = 0; k < 3; ++k) {
            const Json* v = value->is_object() && value->contains(names[k]) ? &(*value)[names[k]] : nullptr;
            if (!v || !v->is_number_unsigned()) return plain(fmt::format("a tree leaf carries no {}", names[k]));
            *slots[k] = v->get<std::uint64_t>();
        }
        if (e.file >= chunk_count) return plain(fmt::format("a tree leaf names chunk {} of {}", e.file, chunk_count));
        if (e.count > 0) leaf.push_back(e);
    }
    if (!leaf.empty()) leaves.push_back(std::move(leaf));
    return std::nullopt;
}

}  // namespace

std::expected<SplatCloud, SogError> read_sog_lod(const std::filesystem::path& folder, std::uint64_t splat_limit) {
    const auto text = read_file(folder / "lod-meta.json");
    if (!text) return std::unexpected(SogError{SogErrorKind::ReadFailed, fmt::format("read {}: {}", "lod-meta.json", text.error().text())});
    Json meta;
    try {
        meta = Json::parse(*text);
    } catch (const Json::exception& e) {
        return std::unexpected(SogError{SogErrorKind::InvalidJson, fmt::format("SOG meta.json is not valid JSON: {}", e.what())});
    }
    if (!meta.is_object() || !meta.contains("filenames") || !meta["filenames"].is_array())
        return std::unexpected(plain("lod-meta.json names no chunk files"));
    const Json& names = meta["filenames"];
    if (names.size() > kMaxChunks) return std::unexpected(plain(fmt::format("lod-meta.json names {} chunks", names.size())));
    std::vector<std::filesystem::path> chunks;
    for (const Json& name : names) {
        if (!name.is_string()) return std::unexpected(plain("a chunk name is not a string"));
        const auto path = chunk_path(name.get<std::string>());
        if (!path) return std::unexpected(plain(fmt::format("chunk name {} is not a path inside the scene", name.get<std::string>())));
        chunks.push_back(folder / *path);
    }
    if (!meta.contains("tree")) return std::unexpected(plain("lod-meta.json carries no tree"));
    std::vector<Leaf> leaves;
    std::uint64_t visited = 0;
    if (auto e = walk_lod_tree(meta["tree"], chunks.size(), leaves, visited, 0)) return std::unexpected(*e);
    if (leaves.empty()) return std::unexpected(plain("lod-meta.json names no primitives"));

    std::size_t level_count = 0;
    for (const Leaf& leaf : leaves) level_count = std::max(level_count, leaf.size());
    auto entry = [&](const Leaf& leaf, std::size_t k) { return leaf[std::min(k, leaf.size() - 1)]; };
    auto total = [&](std::size_t k) {
        std::uint64_t sum = 0;
        for (const Leaf& leaf : leaves) sum = std::min<std::uint64_t>(sum + entry(leaf, k).count, std::uint64_t{1} << 62);
        return sum;
    };
    std::size_t chosen = level_count - 1;
    for (std::size_t k = 0; k < level_count; ++k)
        if (total(k) <= splat_limit) {
            chosen = k;
            break;
        }
    const std::uint64_t primitives = total(chosen);
    if (chosen > 0)
        NUVRA_LOG_INFO_F(kTarget, ({{"level", chosen}, {"primitives", primitives}, {"finest", total(0)}}),
                         "the finest level of this scene is past what the GPU can hold, opening a coarser one");
    if (primitives > kMaxPrimitives)
        return std::unexpected(SogError{SogErrorKind::TooMany, fmt::format("SOG declares {} primitives, which exceeds the {} this reader accepts",
                                                                          primitives, kMaxPrimitives)});

    std::map<std::uint64_t, std::vector<Entry>> by_chunk;
    for (const Leaf& leaf : leaves) {
        const Entry e = entry(leaf, chosen);
        by_chunk[e.file].push_back(e);
    }
    SplatCloud cloud;
    std::vector<ShHarmonics> kept_harmonics;
    std::vector<HarmonicsPart> parts;
    std::vector<std::uint64_t> part_counts;
    std::optional<ScreenFilter> filter;
    bool filters_agree = true;
    for (const auto& [index, entries] : by_chunk) {
        auto chunk = read_sog_folder(chunks[index]);
        if (!chunk) return std::unexpected(chunk.error());
        const std::uint64_t held = chunk->splats.size();
        std::vector<std::uint8_t> marks(chunk->splats.size(), 0);
        for (const Entry& e : entries) {
            std::uint64_t end = 0;
            if (__builtin_add_overflow(e.offset, e.count, &end) || end > held)
                return std::unexpected(plain(fmt::format("a tree leaf names primitives from {} of a chunk holding {}", e.offset, held)));
            std::fill(marks.begin() + static_cast<std::ptrdiff_t>(e.offset), marks.begin() + static_cast<std::ptrdiff_t>(end), 1);
        }
        if (chunk->harmonics) chunk->harmonics->retain_primitives(marks);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (marks[i]) chunk->splats[kept++] = chunk->splats[i];
        cloud.splats.insert(cloud.splats.end(), chunk->splats.begin(), chunk->splats.begin() + static_cast<std::ptrdiff_t>(kept));
        part_counts.push_back(kept);
        kept_harmonics.push_back(chunk->harmonics ? std::move(*chunk->harmonics) : ShHarmonics{{}, 0});
        if (filter && *filter != chunk->screen_filter) filters_agree = false;
        filter = chunk->screen_filter;
    }
    for (std::size_t p = 0; p < kept_harmonics.size(); ++p)
        parts.push_back(HarmonicsPart{part_counts[p], kept_harmonics[p].degree, kept_harmonics[p].coefficients});
    cloud.harmonics = merge_part_harmonics(parts, cloud.splats.size());
    if (filters_agree && filter) {
        cloud.screen_filter = *filter;
    } else if (!filters_agree) {
        NUVRA_LOG_WARN(kTarget, "the chunks of this scene disagree on how its model was trained; it is drawn as if it said nothing");
    }
    return cloud;
}

}  // namespace nuvra::video::splat::sog

#include "depth/catalogue/depth_models.h"

#include <algorithm>
#include <array>

namespace nuvra::depth::catalogue {
namespace {

constexpr std::uint32_t kSizes14[] = {252, 364, 518};           // Depth Anything V1/V2, DA360
constexpr std::uint32_t kSizesV3[] = {252, 364, 518, 728, 1036};  // Depth Anything V3
constexpr std::uint32_t kSizesLotus[] = {256, 384, 512, 768, 1024};
constexpr std::uint32_t kSizesBelmara[] = {384, 512};
constexpr std::uint32_t kSizes256[] = {256};
constexpr std::uint32_t kSizes384[] = {384};

constexpr std::array<DepthModelEntry, 17> kCatalogue{{
    {"da-v2-small-fp16", kSizes14, false},
    {"da-v2-small-q4f16", kSizes14, false},
    {"da-v2-base-fp16", kSizes14, false},
    {"da-v2-base-q4f16", kSizes14, false},
    {"da-v2-large-q4f16", kSizes14, false},
    {"da-v3-mono-large", kSizesV3, false},
    {"da-v3-mono-large-q4f16", kSizesV3, false},
    {"lotus-depth-d", kSizesLotus, false},
    {"da-v1-small-fp16", kSizes14, false},
    {"da-v1-base-fp16", kSizes14, false},
    {"belmara-fp16", kSizesBelmara, false},
    {"belmara-fp32", kSizesBelmara, false},
    {"midas-v21-small", kSizes256, false},
    {"midas-dpt-swin2-tiny", kSizes256, false},
    {"midas-dpt-hybrid-fp16", kSizes384, false},
    {"da360-small-fp16", kSizes14, true},
    {"da360-base-fp16", kSizes14, true},
}};

std::optional<std::size_t> find_row(std::string_view id, bool include_sphere) {
    for (std::size_t row = 0; row < kCatalogue.size(); ++row) {
        if (!include_sphere && kCatalogue[row].is_sphere) continue;
        if (kCatalogue[row].id == id) return row;
    }
    return std::nullopt;
}

std::uint32_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::span<const DepthModelEntry> depth_models() { return kCatalogue; }

std::optional<std::size_t> depth_model_by_id(std::string_view id) { return find_row(id, true); }

std::optional<std::size_t> flat_depth_model_by_id(std::string_view id) { return find_row(id, false); }

std::uint32_t pick_depth_resolution(const DepthModelEntry& row, std::uint32_t requested_size) {
    if (row.sizes.empty()) return kFallbackDepthResolution;
    if (requested_size == 0) return *std::max_element(row.sizes.begin(), row.sizes.end());
    std::uint32_t best = row.sizes.front();
    for (const std::uint32_t size : row.sizes)
        if (distance(size, requested_size) < distance(best, requested_size)) best = size;
    return best;
}

}  // namespace nuvra::depth::catalogue

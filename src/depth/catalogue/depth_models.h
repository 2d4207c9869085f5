// The built-in depth-model catalogue: which models exist, in which fixed order, and the input
// sizes each is offered at. Pure data and lookups; any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nuvra::depth::catalogue {

// One row of the catalogue. A row's place (its index) is part of its identity: stored choices
// and the settings panel refer to rows by position as well as by id.
struct DepthModelEntry {
    std::string_view id;                   // file and settings id, e.g. "da-v2-small-fp16"
    std::span<const std::uint32_t> sizes;  // square input edge lengths in pixels, ascending
    bool is_sphere = false;                // offered for 360° sources only
};

// Row used when no valid choice is stored: the default flat model.
inline constexpr std::size_t kDefaultDepthModelRow = 0;

// Input size used for a row that lists no size.
inline constexpr std::uint32_t kFallbackDepthResolution = 518;

// All rows, in catalogue order.
std::span<const DepthModelEntry> depth_models();

// The row whose id equals `id` byte for byte, among all rows; nullopt when none does.
std::optional<std::size_t> depth_model_by_id(std::string_view id);

// As `depth_model_by_id`, but only among the rows for flat pictures (every row but the 360° ones).
std::optional<std::size_t> flat_depth_model_by_id(std::string_view id);

// The input size to run `row` at. A request of 0 takes the largest listed size; any other request
// takes the listed size nearest to it, a tie going to the size listed first. A row without sizes
// runs at kFallbackDepthResolution.
std::uint32_t pick_depth_resolution(const DepthModelEntry& row, std::uint32_t requested_size);

}  // namespace nuvra::depth::catalogue

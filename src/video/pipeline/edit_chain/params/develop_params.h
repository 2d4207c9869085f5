// The develop pass's uniform block of one eye: the global adjustments of the parameter block, the
// colour context the chain supplies, and eight local-adjustment slots whose mask parts are already
// moved into the corrected eye picture's coordinates and whose values are premultiplied by the
// item's amount. Also the tests the chain reads off a block: whether it needs the develop pass
// with the local tools, and how many local slots are on. Values and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "editor/stack/edit_params.h"
#include "video/pipeline/edit_chain/params/depth_grids.h"

namespace nuvra::video::pipeline::edit_chain {

inline constexpr std::size_t kDevelopBytes = 5152;
inline constexpr std::size_t kDevelopHeaderBytes = 544;
inline constexpr std::size_t kLocalSlotBytes = 576;
inline constexpr std::size_t kLocalSlots = 8;
inline constexpr std::size_t kPartRecordFloats = 20;

// Byte offsets of the header fields the chain writes or tests after the block is built.
namespace develop_at {
inline constexpr std::size_t kDehaze = 76;
inline constexpr std::size_t kTexelSize = 88;
inline constexpr std::size_t kVignette = 256;
inline constexpr std::size_t kGrain = 272;
inline constexpr std::size_t kToneFlag = 304;
inline constexpr std::size_t kColourFlag = 308;
inline constexpr std::size_t kSelected = 316;
inline constexpr std::size_t kDepthFlag = 400;
inline constexpr std::size_t kDepthTintAmount = 404;
inline constexpr std::size_t kDepthTintLevel = 408;
inline constexpr std::size_t kDepthTintMix = 412;
inline constexpr std::size_t kRegion = 416;
inline constexpr std::size_t kRelightWindow = 440;
// A slot's last float: above 0.5 while the slot holds a local adjustment.
inline constexpr std::size_t kSlotUsed = 572;
}  // namespace develop_at

struct DevelopParams {
    std::array<float, kDevelopBytes / 4> words{};

    float at(std::size_t byte_offset) const { return words[byte_offset / 4]; }
    void set(std::size_t byte_offset, float value) { words[byte_offset / 4] = value; }
    std::span<const std::byte> bytes() const { return std::as_bytes(std::span(words)); }
    bool operator==(const DevelopParams&) const = default;
};

// What the chain knows of the picture's colour beyond the edits: the matrix from linear BT.709 to
// the output's primaries, the white level in nits, the source's and the display's headroom, and the
// output mode when the picture goes out in high range (its mode byte, peak and reference).
struct DevelopContext {
    std::array<std::array<double, 3>, 3> colour_matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    float white_level = 100;
    std::array<float, 2> headroom{1, 1};
    struct OutputPart {
        std::uint8_t kind = 0;  // 0 or 1
        float first = 0;
        std::int8_t mode = 0;
        float second = 0;
    };
    std::optional<OutputPart> output;
};

// One of the chain's eight brush-raster slots: whether it holds a raster, and whose.
struct BrushSlot {
    bool present = false;
    std::uint64_t brush_id = 0;
};

struct DevelopInputs {
    float aspect = 1;                        // of the corrected eye picture; at least 1e-4
    std::array<float, 2> pass_through{};     // header 88 and 92 (the texel size of the target)
    bool left = true;
    DevelopContext context;
    std::optional<std::size_t> selected;     // the selected local item, when one is
    bool has_depth = false;                  // every eye has depth for the picture
    const DisparityGrid* disparity = nullptr;
    std::span<const BrushSlot> brush_slots;  // up to eight
};

DevelopParams build_develop_params(const editor::stack::EditParams& params, const DevelopInputs& inputs);

// Whether the block asks for the develop pass with the local tools.
bool needs_develop_tools(const DevelopParams& block);
// The number of leading local slots that are on (0 to 8).
std::size_t active_local_count(const DevelopParams& block);

}  // namespace nuvra::video::pipeline::edit_chain

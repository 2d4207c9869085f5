// The built-in model catalogue: every model file the program can download and run, with what is
// needed to offer, fetch, verify and feed it. The depth rows keep a fixed order: files and
// settings name a model by its id, the running program by its row index. Pure constant data and
// lookups; any thread may call these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace nuvra::depth::catalogue {

// Identity and download descriptor of one model file. Static constant data.
struct ModelFile {
    std::string_view id;                          // also the file stem: "<id>.onnx" in the model folder
    std::span<const std::string_view> locations;  // https URLs, the maker's host first; may be empty
    std::string_view sha256;                      // 64 lower-case hex digits of the whole file
    std::uint64_t size_bytes = 0;                 // exact file length
};

enum class ModelPrecision : std::uint8_t { Fp32 = 0, Fp16 = 1, Q4F16 = 2 };

// How sessions are built: a Standard graph is fixed to one input size per session; the other
// kinds take any spatial size and one session may be re-pointed to another size.
enum class ModelKind : std::uint8_t { Standard = 0, DepthAnythingV3 = 1, Lotus = 2 };

// One row of the depth-model table. A row's index is part of its identity.
struct DepthModelEntry {
    std::string_view id;                   // equals file.id
    std::string_view display_name;         // "Depth Anything V2 Small (47 MB, FP16)"
    std::span<const std::uint32_t> sizes;  // square input edge lengths in pixels, ascending
    std::string_view family;               // rows of one family are siblings
    ModelFile file;
    std::array<float, 3> mean{};           // per-channel (R, G, B) input normalisation
    std::array<float, 3> std{};
    ModelPrecision precision = ModelPrecision::Fp32;
    ModelKind kind = ModelKind::Standard;
    bool is_sphere = false;                // offered for 360° sources only
};

// Row used when no valid choice is stored: the default flat model, one whose file can be fetched.
inline constexpr std::size_t kDefaultDepthModelRow = 0;
// The last row; a stored row index above it means this row.
inline constexpr std::size_t kLastDepthModelRow = 16;

// Input size used for a row that lists no size.
inline constexpr std::uint32_t kFallbackDepthResolution = 518;

// All depth rows, in catalogue order (17 rows).
std::span<const DepthModelEntry> depth_models();

// The model files outside the depth table.
const ModelFile& splat_generator_model();
const ModelFile& object_select_encoder_model();
const ModelFile& object_select_decoder_model();

// Every known model file: the 17 depth rows in order, then the splat generator's and the two
// object-selection files.
std::span<const ModelFile* const> known_model_files();

// The known model file whose id equals `id` byte for byte; none when no file has it.
const ModelFile* find_model_by_id(std::string_view id);

// The row whose id equals `id` byte for byte, among the depth rows; nullopt when none does.
std::optional<std::size_t> depth_model_by_id(std::string_view id);

// As `depth_model_by_id`, but only among the rows for flat pictures (every row but the 360° ones).
std::optional<std::size_t> flat_depth_model_by_id(std::string_view id);

// The display name without its trailing " (size, precision)" note: the text before the last
// " (" when the name ends with ")", else the whole name.
std::string_view short_model_name(std::string_view display_name);

// The GPU memory a model needs at one input size, where a need is recorded: measured bytes plus
// 25 % (see `with_memory_margin`); none when nothing is recorded for the pair.
using MemoryNeed = std::function<std::optional<std::uint64_t>(std::string_view model_id, std::uint32_t size)>;

// The budget a depth model's size must fit. No bytes: no budget, every size fits.
struct DepthMemoryBudget {
    std::optional<std::uint64_t> bytes;
    MemoryNeed need;
};

// A measured byte count plus 25 % in integer arithmetic, saturating at the largest value.
std::uint64_t with_memory_margin(std::uint64_t measured_bytes);

// The input size to run `row` at, among the sizes that fit the budget (the smallest listed size
// always fits, and so does a size without a recorded need). A request of 0 takes the largest
// fitting size; any other request takes the fitting size nearest to it, a tie going to the size
// listed first. A row without sizes runs at kFallbackDepthResolution.
std::uint32_t pick_depth_resolution(const DepthModelEntry& row, std::uint32_t requested_size,
                                    const DepthMemoryBudget& budget = {});
// The largest listed size of `row` that fits the budget; kFallbackDepthResolution without sizes.
std::uint32_t largest_depth_resolution(const DepthModelEntry& row, const DepthMemoryBudget& budget = {});

}  // namespace nuvra::depth::catalogue

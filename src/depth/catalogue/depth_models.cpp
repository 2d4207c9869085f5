#include "depth/catalogue/depth_models.h"

#include <algorithm>

namespace nuvra::depth::catalogue {
namespace {

constexpr std::uint32_t kSizes14[] = {252, 364, 518};             // Depth Anything V1/V2, DA360
constexpr std::uint32_t kSizesV3[] = {252, 364, 518, 728, 1036};  // Depth Anything V3
constexpr std::uint32_t kSizesLotus[] = {256, 384, 512, 768, 1024};
constexpr std::uint32_t kSizesBelmara[] = {384, 512};
constexpr std::uint32_t kSizes256[] = {256};
constexpr std::uint32_t kSizes384[] = {384};

constexpr std::array<float, 3> kImageNetMean{0.485f, 0.456f, 0.406f};
constexpr std::array<float, 3> kImageNetStd{0.229f, 0.224f, 0.225f};
constexpr std::array<float, 3> kZero{0.0f, 0.0f, 0.0f};
constexpr std::array<float, 3> kOne{1.0f, 1.0f, 1.0f};
constexpr std::array<float, 3> kHalf{0.5f, 0.5f, 0.5f};

// A file the catalogue can fetch: its hub locations and digest. A row whose file is not published
// keeps no location and no digest: choosing it fails at once with "no download address is known",
// and a file without a digest is never taken as verified, so nothing unverified is ever run.
constexpr ModelFile file(std::string_view id, std::uint64_t size_bytes) {
    return ModelFile{.id = id, .locations = {}, .sha256 = {}, .size_bytes = size_bytes};
}

// Files on the public model hub, at https://huggingface.co/REPO/resolve/REVISION/PATH; pinned to
// a revision where it is known, else the main branch, which the digest keeps honest.
constexpr std::string_view kDav2SmallFp16Locations[] = {
    "https://huggingface.co/onnx-community/depth-anything-v2-small/resolve/4472b7362082ad9968fee890ca0f1e5aca36b93d/onnx/model_fp16.onnx"};
constexpr std::string_view kDav2SmallQ4f16Locations[] = {
    "https://huggingface.co/onnx-community/depth-anything-v2-small/resolve/4472b7362082ad9968fee890ca0f1e5aca36b93d/onnx/model_q4f16.onnx"};
constexpr std::string_view kMidasSmallLocations[] = {
    "https://huggingface.co/Heliosoph/midas-small-onnx/resolve/main/midas_v21_small_256.onnx"};

struct Published {
    std::span<const std::string_view> locations;
    std::string_view sha256;
};

constexpr std::pair<std::string_view, Published> kPublished[] = {
    {"da-v2-small-fp16", {kDav2SmallFp16Locations, "2df6223f206b5164e21f664ace61dabeb9bb6a49b8b5a3e00510b4807d0f5b04"}},
    {"da-v2-small-q4f16", {kDav2SmallQ4f16Locations, "eca72971aea64216d767c70c534160de53b5435b588d362bac6dbd5a73f9bf1e"}},
    {"midas-v21-small", {kMidasSmallLocations, "b0a5b3f12625137e626805167907fe0410665bec671685d59daaa2daab19f977"}},
};

constexpr ModelFile catalogue_file(std::string_view id, std::uint64_t size_bytes) {
    for (const auto& [published_id, published] : kPublished)
        if (published_id == id)
            return ModelFile{.id = id, .locations = published.locations, .sha256 = published.sha256, .size_bytes = size_bytes};
    return file(id, size_bytes);
}

struct RowText {
    std::string_view id;
    std::string_view display_name;
    std::string_view family;
};

constexpr DepthModelEntry row(RowText text, std::span<const std::uint32_t> sizes, std::uint64_t size_bytes,
                              std::array<float, 3> mean, std::array<float, 3> std, ModelPrecision precision,
                              ModelKind kind = ModelKind::Standard, bool is_sphere = false) {
    return DepthModelEntry{.id = text.id,
                           .display_name = text.display_name,
                           .sizes = sizes,
                           .family = text.family,
                           .file = catalogue_file(text.id, size_bytes),
                           .mean = mean,
                           .std = std,
                           .precision = precision,
                           .kind = kind,
                           .is_sphere = is_sphere};
}

using P = ModelPrecision;
using K = ModelKind;
constexpr std::string_view kDav2 = "Depth Anything V2";
constexpr std::string_view kDav3 = "Depth Anything V3";
constexpr std::string_view kDav1 = "Depth Anything V1";

constexpr std::array<DepthModelEntry, 17> kCatalogue{{
    row({"da-v2-small-fp16", "Depth Anything V2 Small (47 MB, FP16)", kDav2}, kSizes14, 49642442,
        kImageNetMean, kImageNetStd, P::Fp16),
    row({"da-v2-small-q4f16", "Depth Anything V2 Small (18 MB, Q4F16)", kDav2}, kSizes14, 19126267,
        kImageNetMean, kImageNetStd, P::Q4F16),
    row({"da-v2-base-fp16", "Depth Anything V2 Base (185 MB, FP16)", kDav2}, kSizes14, 194570657,
        kImageNetMean, kImageNetStd, P::Fp16),
    row({"da-v2-base-q4f16", "Depth Anything V2 Base (69 MB, Q4F16)", kDav2}, kSizes14, 72484282,
        kImageNetMean, kImageNetStd, P::Q4F16),
    row({"da-v2-large-q4f16", "Depth Anything V2 Large (223 MB, Q4F16)", kDav2}, kSizes14, 234560369,
        kImageNetMean, kImageNetStd, P::Q4F16),
    row({"da-v3-mono-large", "Depth Anything V3 Mono Large (655 MB, FP16)", kDav3}, kSizesV3, 687732291,
        kImageNetMean, kImageNetStd, P::Fp16, K::DepthAnythingV3),
    row({"da-v3-mono-large-q4f16", "Depth Anything V3 Mono Large (336 MB, Q4F16)", kDav3}, kSizesV3,
        352473291, kImageNetMean, kImageNetStd, P::Q4F16, K::DepthAnythingV3),
    row({"lotus-depth-d", "Lotus-D (1815 MB, FP16)", "Lotus"}, kSizesLotus, 1903382629, kImageNetMean,
        kImageNetStd, P::Fp16, K::Lotus),
    row({"da-v1-small-fp16", "Depth Anything V1 Small (48 MB, FP16)", kDav1}, kSizes14, 50549690,
        kImageNetMean, kImageNetStd, P::Fp16),
    row({"da-v1-base-fp16", "Depth Anything V1 Base (187 MB, FP16)", kDav1}, kSizes14, 196510091,
        kImageNetMean, kImageNetStd, P::Fp16),
    row({"belmara-fp16", "Belmara (11 MB, FP16)", "Belmara"}, kSizesBelmara, 12358469, kZero, kOne, P::Fp16),
    row({"belmara-fp32", "Belmara (23 MB, FP32)", "Belmara"}, kSizesBelmara, 24626515, kZero, kOne, P::Fp32),
    row({"midas-v21-small", "MiDaS v2.1 Small (63 MB, FP32)", "MiDaS"}, kSizes256, 66389153, kZero, kOne,
        P::Fp32),
    row({"midas-dpt-swin2-tiny", "MiDaS DPT-Swin2-Tiny (157 MB, FP32)", "MiDaS"}, kSizes256, 165110304, kZero,
        kOne, P::Fp32),
    row({"midas-dpt-hybrid-fp16", "MiDaS DPT-Hybrid (231 MB, FP16)", "MiDaS"}, kSizes384, 242514547, kHalf,
        kHalf, P::Fp16),
    row({"da360-small-fp16", "DA360 Small (48 MB, FP16)", "DA360"}, kSizes14, 50429474, kZero, kOne, P::Fp16,
        K::Standard, true),
    row({"da360-base-fp16", "DA360 Base (186 MB, FP16)", "DA360"}, kSizes14, 195911733, kZero, kOne, P::Fp16,
        K::Standard, true),
}};
static_assert(kCatalogue.size() == kLastDepthModelRow + 1);

constexpr ModelFile kSplatGeneratorModel = file("sharp-fp16", 1318312555);
constexpr ModelFile kObjectSelectEncoderModel = file("sam21-tiny-encoder-fp16", 69800598);
constexpr ModelFile kObjectSelectDecoderModel = file("sam21-tiny-decoder-fp32", 17609270);

constexpr std::array<const ModelFile*, 20> kKnownFiles = [] {
    std::array<const ModelFile*, 20> files{};
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) files[i] = &kCatalogue[i].file;
    files[17] = &kSplatGeneratorModel;
    files[18] = &kObjectSelectEncoderModel;
    files[19] = &kObjectSelectDecoderModel;
    return files;
}();

std::optional<std::size_t> find_row(std::string_view id, bool include_sphere) {
    for (std::size_t index = 0; index < kCatalogue.size(); ++index) {
        if (!include_sphere && kCatalogue[index].is_sphere) continue;
        if (kCatalogue[index].id == id) return index;
    }
    return std::nullopt;
}

std::uint32_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::span<const DepthModelEntry> depth_models() { return kCatalogue; }

const ModelFile& splat_generator_model() { return kSplatGeneratorModel; }
const ModelFile& object_select_encoder_model() { return kObjectSelectEncoderModel; }
const ModelFile& object_select_decoder_model() { return kObjectSelectDecoderModel; }

std::span<const ModelFile* const> known_model_files() { return kKnownFiles; }

const ModelFile* find_model_by_id(std::string_view id) {
    for (const ModelFile* known : kKnownFiles)
        if (known->id == id) return known;
    return nullptr;
}

std::optional<std::size_t> depth_model_by_id(std::string_view id) { return find_row(id, true); }

std::optional<std::size_t> flat_depth_model_by_id(std::string_view id) { return find_row(id, false); }

std::string_view short_model_name(std::string_view display_name) {
    const std::size_t note = display_name.rfind(" (");
    if (note == std::string_view::npos || !display_name.ends_with(')')) return display_name;
    return display_name.substr(0, note);
}

std::uint64_t with_memory_margin(std::uint64_t measured_bytes) {
    const std::uint64_t margin = measured_bytes / 100 * 25;
    return measured_bytes > UINT64_MAX - margin ? UINT64_MAX : measured_bytes + margin;
}

namespace {

bool fits_budget(const DepthModelEntry& row, std::uint32_t size, const DepthMemoryBudget& budget) {
    if (size == row.sizes.front() || !budget.bytes || !budget.need) return true;  // the smallest always runs
    const std::optional<std::uint64_t> need = budget.need(row.id, size);
    return !need || *need <= *budget.bytes;
}

}  // namespace

std::uint32_t largest_depth_resolution(const DepthModelEntry& row, const DepthMemoryBudget& budget) {
    if (row.sizes.empty()) return kFallbackDepthResolution;
    std::uint32_t best = row.sizes.front();
    for (const std::uint32_t size : row.sizes)
        if (size > best && fits_budget(row, size, budget)) best = size;
    return best;
}

std::uint32_t pick_depth_resolution(const DepthModelEntry& row, std::uint32_t requested_size,
                                    const DepthMemoryBudget& budget) {
    if (row.sizes.empty()) return kFallbackDepthResolution;
    if (requested_size == 0) return largest_depth_resolution(row, budget);
    std::uint32_t best = row.sizes.front();
    for (const std::uint32_t size : row.sizes)
        if (fits_budget(row, size, budget) && distance(size, requested_size) < distance(best, requested_size))
            best = size;
    return best;
}

}  // namespace nuvra::depth::catalogue

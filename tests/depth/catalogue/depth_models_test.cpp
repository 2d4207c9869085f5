#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "depth/catalogue/depth_models.h"

namespace nuvra::depth::catalogue {
namespace {

TEST(DepthModelCatalogueTest, RowsKeepTheirOrderAndSphereFlags) {
    const std::vector<std::string> ids = {
        "da-v2-small-fp16", "da-v2-small-q4f16", "da-v2-base-fp16", "da-v2-base-q4f16",
        "da-v2-large-q4f16", "da-v3-mono-large", "da-v3-mono-large-q4f16", "lotus-depth-d",
        "da-v1-small-fp16", "da-v1-base-fp16", "belmara-fp16", "belmara-fp32", "midas-v21-small",
        "midas-dpt-swin2-tiny", "midas-dpt-hybrid-fp16", "da360-small-fp16", "da360-base-fp16"};
    const auto rows = depth_models();
    ASSERT_EQ(rows.size(), ids.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, ids[i]);
        EXPECT_EQ(rows[i].is_sphere, i >= 15) << ids[i];
        EXPECT_FALSE(rows[i].sizes.empty()) << ids[i];
    }
    EXPECT_EQ(rows[kDefaultDepthModelRow].id, "da-v2-small-fp16");
}

TEST(DepthModelCatalogueTest, LookupsMatchExactlyAndFlatOnesSkipSphereRows) {
    EXPECT_EQ(depth_model_by_id("belmara-fp32"), 11u);
    EXPECT_EQ(depth_model_by_id("da360-base-fp16"), 16u);
    EXPECT_EQ(depth_model_by_id("DA-V2-SMALL-FP16"), std::nullopt);
    EXPECT_EQ(depth_model_by_id("da-v2-small-fp16 "), std::nullopt);
    EXPECT_EQ(flat_depth_model_by_id("midas-dpt-hybrid-fp16"), 14u);
    EXPECT_EQ(flat_depth_model_by_id("da360-small-fp16"), std::nullopt);
    EXPECT_EQ(flat_depth_model_by_id("same-as-video"), std::nullopt);
}

TEST(DepthModelCatalogueTest, PickDepthResolution) {
    const auto rows = depth_models();
    struct Case {
        std::size_t row;
        std::uint32_t requested;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 518},     {0, 518, 518},   {0, 364, 364},  {0, 1, 252},   {0, 400, 364},
        {0, 442, 518},   {0, 441, 364} /* tie */, {0, 100000, 518}, {5, 0, 1036}, {5, 800, 728},
        {7, 640, 512},   {7, 4000000000u, 1024}, {12, 999, 256}, {10, 448, 384},  // tie: earlier size
    };
    for (const auto& c : cases)
        EXPECT_EQ(pick_depth_resolution(rows[c.row], c.requested), c.expected)
            << rows[c.row].id << " @" << c.requested;

    const DepthModelEntry no_sizes{.id = "x"};
    EXPECT_EQ(pick_depth_resolution(no_sizes, 0), kFallbackDepthResolution);
    EXPECT_EQ(pick_depth_resolution(no_sizes, 1024), kFallbackDepthResolution);
}

TEST(DepthModelCatalogueTest, AMemoryBudgetKeepsSizesThatDoNotFitOut) {
    const std::uint32_t sizes[] = {252, 364, 518};
    const DepthModelEntry row{.id = "m", .sizes = sizes};
    // 364 needs 600 bytes, 518 needs 900; the smallest size always runs.
    const MemoryNeed need = [](std::string_view, std::uint32_t size) -> std::optional<std::uint64_t> {
        if (size == 364) return 600;
        if (size == 518) return 900;
        return 5000;
    };
    EXPECT_EQ(pick_depth_resolution(row, 0, {.bytes = 700, .need = need}), 364u);
    EXPECT_EQ(pick_depth_resolution(row, 518, {.bytes = 700, .need = need}), 364u);
    EXPECT_EQ(pick_depth_resolution(row, 518, {.bytes = 100, .need = need}), 252u);
    EXPECT_EQ(largest_depth_resolution(row, {.bytes = 100, .need = need}), 252u);
    EXPECT_EQ(largest_depth_resolution(row), 518u);
    EXPECT_EQ(pick_depth_resolution(row, 300), 252u);   // 48 against 64
    EXPECT_EQ(pick_depth_resolution(row, 308), 252u);   // a tie: the earlier size
    EXPECT_EQ(with_memory_margin(1000), 1250u);
    EXPECT_EQ(with_memory_margin(199), 224u);            // 199 / 100 * 25 in integers
    EXPECT_EQ(with_memory_margin(UINT64_MAX - 10), UINT64_MAX);
}

TEST(DepthModelCatalogueTest, DisplayNamesCarryTheFileSizeAndPrecision) {
    for (const auto& entry : depth_models()) {
        EXPECT_EQ(entry.file.id, entry.id);
        const char* precision = entry.precision == ModelPrecision::Fp32   ? "FP32"
                                : entry.precision == ModelPrecision::Fp16 ? "FP16"
                                                                          : "Q4F16";
        const std::string note = " (" + std::to_string(entry.file.size_bytes >> 20) + " MB, " + precision + ")";
        EXPECT_TRUE(std::string(entry.display_name).ends_with(note)) << entry.display_name << " vs" << note;
        EXPECT_EQ(short_model_name(entry.display_name).size() + note.size(), entry.display_name.size());
    }
}

TEST(DepthModelCatalogueTest, FindModelByIdCoversTheOtherFilesButRowLookupsDoNot) {
    ASSERT_NE(find_model_by_id("belmara-fp16"), nullptr);
    EXPECT_EQ(find_model_by_id("belmara-fp16"), &depth_models()[10].file);
    EXPECT_EQ(find_model_by_id("belmara-fp32"), &depth_models()[11].file);
    EXPECT_EQ(find_model_by_id("sharp-fp16"), &splat_generator_model());
    EXPECT_EQ(find_model_by_id("sam21-tiny-encoder-fp16")->size_bytes, 69800598u);
    EXPECT_EQ(find_model_by_id("sam21-tiny-decoder-fp32")->size_bytes, 17609270u);
    EXPECT_EQ(find_model_by_id("Belmara-fp16"), nullptr);
    EXPECT_EQ(find_model_by_id(""), nullptr);
    EXPECT_EQ(depth_model_by_id("sharp-fp16"), std::nullopt);
    EXPECT_EQ(known_model_files().size(), 20u);
}

TEST(DepthModelCatalogueTest, ShortModelName) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Depth Anything V2 Small (47 MB, FP16)", "Depth Anything V2 Small"},
        {"Lotus-D (1815 MB, FP16)", "Lotus-D"},
        {"Plain name", "Plain name"},
        {"Open (note", "Open (note"},
        {"A (x) tail", "A (x) tail"},
        {" (only)", ""},
        {"Two (a) (b)", "Two (a)"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(short_model_name(name), expected) << name;
}

TEST(DepthModelCatalogueTest, PublishedRowsCarryTheirHubLocationsDigestsAndSizes) {
    struct Published {
        std::string_view id;
        std::string_view location;
        std::string_view sha256;
        std::uint64_t size;
    };
    const Published published[] = {
        {"da-v2-small-fp16",
         "https://huggingface.co/onnx-community/depth-anything-v2-small/resolve/4472b7362082ad9968fee890ca0f1e5aca36b93d/onnx/model_fp16.onnx",
         "2df6223f206b5164e21f664ace61dabeb9bb6a49b8b5a3e00510b4807d0f5b04", 49642442},
        {"da-v2-small-q4f16",
         "https://huggingface.co/onnx-community/depth-anything-v2-small/resolve/4472b7362082ad9968fee890ca0f1e5aca36b93d/onnx/model_q4f16.onnx",
         "eca72971aea64216d767c70c534160de53b5435b588d362bac6dbd5a73f9bf1e", 19126267},
        {"midas-v21-small", "https://huggingface.co/Heliosoph/midas-small-onnx/resolve/main/midas_v21_small_256.onnx",
         "b0a5b3f12625137e626805167907fe0410665bec671685d59daaa2daab19f977", 66389153},
    };
    std::size_t with_location = 0;
    for (const ModelFile* file : known_model_files()) {
        // A file is fetched only with its digest, and a digest without an address helps nobody.
        EXPECT_EQ(file->locations.empty(), file->sha256.empty()) << file->id;
        with_location += !file->locations.empty();
    }
    EXPECT_EQ(with_location, std::size(published));
    for (const Published& p : published) {
        const ModelFile* file = find_model_by_id(p.id);
        ASSERT_NE(file, nullptr) << p.id;
        ASSERT_EQ(file->locations.size(), 1u) << p.id;
        EXPECT_EQ(file->locations[0], p.location);
        EXPECT_EQ(file->sha256, p.sha256);
        EXPECT_EQ(file->size_bytes, p.size);
    }
    // The default model of flat sources is one that can be fetched.
    EXPECT_FALSE(depth_models()[kDefaultDepthModelRow].file.locations.empty());
    EXPECT_FALSE(find_model_by_id("da-v2-base-fp16")->locations.size());
}

}  // namespace
}  // namespace nuvra::depth::catalogue

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "video/splat/sog/sog.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::sog {
namespace {

using test::StoredSplat;
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCount = 200;
constexpr std::uint32_t kWidth = 16;

std::uint8_t quantise(float v, float lo, float hi, float steps = 255.0f) {
    return static_cast<std::uint8_t>(std::lround(std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f) * steps));
}

// The known cloud as a SOG scene: the planes, the harmonic palette of degree 1 (one entry per
// primitive) and both codings of scale and colour.
struct Scene {
    std::vector<StoredSplat> stored = test::known_cloud(kCount);
    SogMembers members;
    Json range_meta, codebook_meta;
    float position_lo[3], position_hi[3];
};

Scene make_scene(const std::filesystem::path& folder) {
    Scene s;
    const std::size_t texels = (kCount + kWidth - 1) / kWidth * kWidth;
    Bytes low(texels * 4, 0), high(texels * 4, 0), quats(texels * 4, 0), scales(texels * 4, 0), sh0(texels * 4, 0);
    Bytes book_scales(texels * 4, 0), book_sh0(texels * 4, 0), labels(texels * 4, 0);
    auto log_space = [](float p) { return std::copysign(std::log(std::abs(p) + 1.0f), p); };
    float scale_lo = 1e9f, scale_hi = -1e9f, dc_lo = 1e9f, dc_hi = -1e9f;
    for (int a = 0; a < 3; ++a) {
        s.position_lo[a] = 1e9f;
        s.position_hi[a] = -1e9f;
    }
    for (const StoredSplat& p : s.stored)
        for (int a = 0; a < 3; ++a) {
            s.position_lo[a] = std::min(s.position_lo[a], log_space(p.position[a]));
            s.position_hi[a] = std::max(s.position_hi[a], log_space(p.position[a]));
            scale_lo = std::min(scale_lo, p.log_scale[a]);
            scale_hi = std::max(scale_hi, p.log_scale[a]);
            dc_lo = std::min(dc_lo, p.dc[a]);
            dc_hi = std::max(dc_hi, p.dc[a]);
        }
    // Codebooks: 256 evenly spaced values.
    std::vector<float> scale_book, colour_book, band_book;
    for (int i = 0; i < 256; ++i) {
        scale_book.push_back(-6.0f + 6.0f * static_cast<float>(i) / 255.0f);
        colour_book.push_back(-2.0f + 4.0f * static_cast<float>(i) / 255.0f);
        band_book.push_back(-0.5f + static_cast<float>(i) / 255.0f);
    }
    const std::uint32_t centroid_width = 64 * 3;
    Bytes centroids(256 * 3 * 4, 0);
    for (std::size_t i = 0; i < kCount; ++i) {
        const StoredSplat& p = s.stored[i];
        for (int a = 0; a < 3; ++a) {
            const auto q = static_cast<std::uint32_t>(
                std::lround((log_space(p.position[a]) - s.position_lo[a]) / (s.position_hi[a] - s.position_lo[a]) * 65535.0f));
            low[4 * i + a] = static_cast<std::uint8_t>(q & 0xff);
            high[4 * i + a] = static_cast<std::uint8_t>(q >> 8);
            scales[4 * i + a] = quantise(p.log_scale[a], scale_lo, scale_hi);
            sh0[4 * i + a] = quantise(p.dc[a], dc_lo, dc_hi);
            book_scales[4 * i + a] = quantise(p.log_scale[a], -6.0f, 0.0f);
            book_sh0[4 * i + a] = quantise(p.dc[a], -2.0f, 2.0f);
            for (int k = 0; k < 3; ++k) centroids[4 * (3 * i + k) + a] = quantise(p.rest[a * 15 + k], -0.5f, 0.5f);
        }
        sh0[4 * i + 3] = book_sh0[4 * i + 3] = static_cast<std::uint8_t>(std::lround(255.0f / (1.0f + std::exp(-p.logit_opacity))));
        std::array<float, 4> q = p.rotation;
        const std::size_t largest = test::largest_positive(q);
        std::size_t byte = 0;
        for (std::size_t c = 0; c < 4; ++c)
            if (c != largest) quats[4 * i + byte++] = quantise(q[c] * 1.4142135f, -1.0f, 1.0f);
        quats[4 * i + 3] = static_cast<std::uint8_t>(252 + largest);
        labels[4 * i] = static_cast<std::uint8_t>(i & 0xff);
        labels[4 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    }
    auto put = [&](const std::string& name, std::uint32_t width, const Bytes& rgba) { s.members[name] = test::webp_of(folder, name, width, rgba); };
    put("means_l.webp", kWidth, low);
    put("means_u.webp", kWidth, high);
    put("quats.webp", kWidth, quats);
    put("scales.webp", kWidth, scales);
    put("sh0.webp", kWidth, sh0);
    put("codebook_scales.webp", kWidth, book_scales);
    put("codebook_sh0.webp", kWidth, book_sh0);
    put("shN_centroids.webp", centroid_width, centroids);
    put("shN_labels.webp", kWidth, labels);

    const Json means{{"mins", {s.position_lo[0], s.position_lo[1], s.position_lo[2]}},
                     {"maxs", {s.position_hi[0], s.position_hi[1], s.position_hi[2]}},
                     {"shape", {kCount, 3}},
                     {"files", {"means_l.webp", "means_u.webp"}}};
    s.range_meta = {{"count", kCount},
                    {"antialias", true},
                    {"means", means},
                    {"scales", {{"mins", {scale_lo, scale_lo, scale_lo}}, {"maxs", {scale_hi, scale_hi, scale_hi}}}},
                    {"quats", {{"files", {"quats.webp"}}}},
                    {"sh0", {{"mins", {dc_lo, dc_lo, dc_lo, 0}}, {"maxs", {dc_hi, dc_hi, dc_hi, 1}}}},
                    {"shN", {{"count", 256}, {"bands", 1}, {"codebook", band_book}}}};
    s.codebook_meta = {{"means", means},
                       {"model", "antialiased"},
                       {"antialias", false},
                       {"scales", {{"codebook", scale_book}, {"files", {"codebook_scales.webp"}}}},
                       {"sh0", {{"codebook", colour_book}, {"files", {7, "codebook_sh0.webp"}}}}};
    return s;
}

class SogReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<nuvra::test::TempDir>();
        scene_ = std::make_unique<Scene>(make_scene(folder_->path()));
    }
    static void TearDownTestSuite() {
        scene_.reset();
        folder_.reset();
    }
    static SogMembers with_meta(const Json& meta) {
        SogMembers m = scene_->members;
        const std::string text = meta.dump();
        m["meta.json"] = Bytes(text.begin(), text.end());
        return m;
    }
    static std::vector<Splat> expected() {
        std::vector<Splat> out;
        for (const StoredSplat& s : scene_->stored) out.push_back(test::decoded(s));
        return out;
    }
    static std::string message(const SogMembers& m) {
        const auto read = read_sog(m);
        return read ? std::string("read") : read.error().text();
    }

    static std::unique_ptr<nuvra::test::TempDir> folder_;
    static std::unique_ptr<Scene> scene_;
};
std::unique_ptr<nuvra::test::TempDir> SogReader::folder_;
std::unique_ptr<Scene> SogReader::scene_;

TEST_F(SogReader, AFolderOfLosslessPlanesDecodesToItsSource) {
    nuvra::test::write_file(folder_->path() / "meta.json", scene_->range_meta.dump());
    const auto cloud = read_sog_folder(folder_->path());
    ASSERT_TRUE(cloud) << cloud.error().text();
    // Positions to 16 bits in log space, scales and colours to 8 bits over their ranges.
    test::expect_splats_near(cloud->splats, expected(), 0.01f, 1e-3f);
    EXPECT_EQ(cloud->screen_filter, ScreenFilter::AntialiasedReference);
    ASSERT_TRUE(cloud->harmonics);
    EXPECT_EQ(cloud->harmonics->degree, 1);
    const auto want = test::expected_harmonics(scene_->stored, 1);
    ASSERT_EQ(cloud->harmonics->coefficients.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR(cloud->harmonics->coefficients[i], want[i], i % 4 == 0 ? 0.007f : 0.5f / 255.0f + 1e-6f) << i;

    const auto book = read_sog(with_meta(scene_->codebook_meta));
    ASSERT_TRUE(book) << book.error().text();
    test::expect_splats_near(book->splats, expected(), 0.01f, 1e-3f);
    EXPECT_FALSE(book->harmonics);
    EXPECT_EQ(book->screen_filter, ScreenFilter::AntialiasedReference);  // "model" wins over "antialias"
}

TEST_F(SogReader, CountsFiltersAndPlanesFollowTheDocument) {
    Json meta = scene_->codebook_meta;
    meta.erase("model");
    auto classic = read_sog(with_meta(meta));
    ASSERT_TRUE(classic);
    EXPECT_EQ(classic->screen_filter, ScreenFilter::Classic);
    EXPECT_EQ(classic->splats.size(), kCount);  // from means "shape"
    meta.erase("antialias");
    meta["count"] = 150;
    auto fewer = read_sog(with_meta(meta));
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->splats.size(), 150u);
    EXPECT_EQ(fewer->screen_filter, ScreenFilter::Unset);
    meta["count"] = 10.0;  // not an integer: the shape decides
    EXPECT_EQ(read_sog(with_meta(meta))->splats.size(), kCount);

    const std::uint64_t texels = (kCount + kWidth - 1) / kWidth * kWidth;
    meta["count"] = texels + 1;
    EXPECT_EQ(message(with_meta(meta)), "SOG means_l plane holds " + std::to_string(texels) + " texels for " + std::to_string(texels + 1) +
                                            " primitives");
    meta["count"] = 64'000'001;
    EXPECT_EQ(message(with_meta(meta)), "SOG declares 64000001 primitives, which exceeds the 64000000 this reader accepts");
    EXPECT_EQ(message(with_meta(Json::object())), "SOG declares 0 primitives, which exceeds the 64000000 this reader accepts");
    meta["count"] = 5;
    meta["quats"] = {{"files", {"elsewhere.webp"}}};
    EXPECT_EQ(message(with_meta(meta)), "SOG bundle is missing elsewhere.webp");
    meta["quats"] = {{"files", {"meta.json"}}};
    EXPECT_TRUE(message(with_meta(meta)).starts_with("SOG quats plane could not be decoded: ")) << message(with_meta(meta));
    SogMembers bad = scene_->members;
    bad["meta.json"] = {'{', 'x'};
    EXPECT_TRUE(message(bad).starts_with("SOG meta.json is not valid JSON: "));
    EXPECT_EQ(message(scene_->members), "SOG bundle is missing meta.json");
}

TEST_F(SogReader, APaletteThatDoesNotLoadCostsOnlyTheBands) {
    const nuvra::test::LogCapture log;
    Json meta = scene_->range_meta;
    meta["shN"]["files"] = {"shN_centroids.webp", "gone.webp"};
    auto cloud = read_sog(with_meta(meta));
    ASSERT_TRUE(cloud);
    EXPECT_FALSE(cloud->harmonics);
    EXPECT_TRUE(log.has("SOG declares an SH palette but it did not load: SOG bundle is missing gone.webp"));

    meta["shN"].erase("files");
    meta["shN"]["codebook"] = Json::array();
    EXPECT_FALSE(read_sog(with_meta(meta))->harmonics);
    EXPECT_TRUE(log.has("SOG SH palette is missing its codebook or labels, ignoring it"));

    // Labels pointing past the centroid picture.
    SogMembers members = with_meta(scene_->range_meta);
    Bytes labels(kCount / kWidth * kWidth * 4 + kWidth * 4, 0);
    labels[4] = 0x00;
    labels[5] = 0x01;  // label 256 of the second primitive
    members["shN_labels.webp"] = test::webp_of(folder_->path(), "far_labels.webp", kWidth, labels);
    EXPECT_FALSE(read_sog(members)->harmonics);
    EXPECT_TRUE(log.has("SOG centroid image holds 3072 bytes; label 256 needs 3840, and the asset declares 256 entries"));

    meta = scene_->range_meta;
    meta["shN"]["bands"] = 4;
    meta["shN"]["files"] = {"none.webp"};
    EXPECT_FALSE(read_sog(with_meta(meta))->harmonics);
    EXPECT_FALSE(log.has("none.webp"));
}

TEST(SogQuaternion, DecodesTheLargestComponentFromAlpha) {
    EXPECT_EQ(decode_sog_quaternion(250u << 24 | 0x808080), (std::array<float, 4>{1, 0, 0, 0}));
    const auto z = decode_sog_quaternion(255u << 24 | 0x808080);
    EXPECT_GT(z[3], 0.99f);
    const auto w = decode_sog_quaternion(252u << 24 | 0xff8080);  // x, y about 0, z = 1/√2
    EXPECT_NEAR(w[0], 0.7071f, 0.01f);
    EXPECT_NEAR(w[3], 0.7071f, 0.01f);
}

}  // namespace
}  // namespace nuvra::video::splat::sog

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "video/splat/sog/lod/lod.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::sog {
namespace {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kWidth = 8;

// A plain SOG folder of `count` primitives with pseudo-random planes; `meta` adds to meta.json.
void write_chunk(const std::filesystem::path& folder, std::size_t count, std::uint32_t seed, const Json& meta = Json::object()) {
    std::filesystem::create_directories(folder);
    const std::size_t texels = (count + kWidth - 1) / kWidth * kWidth;
    std::uint32_t x = seed * 2654435761u + 1;
    for (const char* name : {"means_l.webp", "means_u.webp", "quats.webp", "scales.webp", "sh0.webp"}) {
        Bytes rgba(4 * texels);
        for (auto& b : rgba) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<std::uint8_t>(x);
        }
        test::webp_of(folder, name, kWidth, rgba);
    }
    Json m = {{"count", count}, {"means", {{"mins", {-1, -1, -1}}, {"maxs", {1, 1, 1}}}}};
    m.update(meta);
    nuvra::test::write_file(folder / "meta.json", m.dump());
}

Json entry(int file, int offset, int count) { return {{"file", file}, {"offset", offset}, {"count", count}}; }

class SogLod : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scene_ = std::make_unique<nuvra::test::TempDir>();
        write_chunk(scene_->path() / "c0", 24, 1, {{"antialias", true}});
        write_chunk(scene_->path() / "deep" / "c1", 12, 2, {{"antialias", true}});
        write_chunk(scene_->path() / "c2", 12, 3);
    }
    static void TearDownTestSuite() { scene_.reset(); }

    static std::expected<SplatCloud, SogError> read(const Json& lod, std::uint64_t limit = 1000) {
        nuvra::test::write_file(scene_->path() / "lod-meta.json", lod.dump());
        return read_sog_lod(scene_->path(), limit);
    }
    static std::string message(const Json& lod) {
        const auto r = read(lod);
        return r ? std::string("read") : r.error().text();
    }
    static std::vector<Splat> chunk(const char* name, std::size_t from, std::size_t to) {
        const auto c = read_sog_folder(scene_->path() / name);
        return {c->splats.begin() + static_cast<std::ptrdiff_t>(from), c->splats.begin() + static_cast<std::ptrdiff_t>(to)};
    }
    static std::unique_ptr<nuvra::test::TempDir> scene_;
};
std::unique_ptr<nuvra::test::TempDir> SogLod::scene_;

const Json kNames = {"./c0/meta.json", "deep\\c1/", "/c2"};

TEST_F(SogLod, ReadsTheFinestLevelThatFitsChunkByChunk) {
    // Leaf A: levels 0 and 1 in c0; leaf B: one entry in c1 that stands in both levels; an inner
    // node holds a leaf with two ranges of c0 that overlap the first.
    const Json tree = {{"children",
                        {{{"lods", {{"0", entry(0, 0, 20)}, {"+1", entry(0, 0, 8)}, {"x", 5}}}},
                         {{"children", {{{"lods", {{"3", entry(1, 2, 6)}}}}, Json::object(), 7}}}}}};
    const Json lod = {{"filenames", kNames}, {"tree", tree}};
    const nuvra::test::LogCapture log;
    const auto finest = read(lod);
    ASSERT_TRUE(finest) << finest.error().text();
    auto want = chunk("c0", 0, 20);
    for (const Splat& s : chunk("deep/c1", 2, 8)) want.push_back(s);
    test::expect_splats_near(finest->splats, want, 0);
    EXPECT_EQ(finest->screen_filter, ScreenFilter::AntialiasedReference);
    EXPECT_FALSE(log.has("opening a coarser one"));
    EXPECT_EQ(read(lod, 26)->splats.size(), 26u);  // the limit equal to the finest total

    const auto coarse = read(lod, 3);  // no level fits: the last one
    ASSERT_TRUE(coarse);
    EXPECT_EQ(coarse->splats.size(), 14u);
    EXPECT_TRUE(log.has("the finest level of this scene is past what the GPU can hold, opening a coarser one"));
    EXPECT_TRUE(log.has("level=1"));

    // Two leaves naming overlapping ranges of one chunk keep each primitive once, in chunk order.
    const Json overlap = {{"filenames", kNames},
                          {"tree", {{"children", {{{"lods", {{"0", entry(0, 10, 10)}}}}, {{"lods", {{"0", entry(0, 5, 10)}}}}}}}}};
    const auto joined = read(overlap);
    ASSERT_TRUE(joined);
    test::expect_splats_near(joined->splats, chunk("c0", 5, 20), 0);
    // Chunks that disagree on the filter give none.
    const Json mixed = {{"filenames", kNames},
                        {"tree", {{"children", {{{"lods", {{"0", entry(0, 0, 2)}}}}, {{"lods", {{"0", entry(2, 0, 2)}}}}}}}}};
    EXPECT_EQ(read(mixed)->screen_filter, ScreenFilter::Unset);
    EXPECT_TRUE(log.has("the chunks of this scene disagree on how its model was trained; it is drawn as if it said nothing"));
}

TEST_F(SogLod, RefusesBrokenDescriptionsWithTheirTexts) {
    const Json leaf = {{"lods", {{"0", entry(0, 0, 10)}}}};
    Json many = Json::array();
    for (int i = 0; i < 4097; ++i) many.push_back(i == 7 ? Json(3) : Json("c0"));
    Json nested = leaf;
    for (int i = 0; i < 65; ++i) nested = {{"children", {nested}}};
    Json deep_ok = leaf;
    for (int i = 0; i < 64; ++i) deep_ok = {{"children", {deep_ok}}};
    struct Case {
        Json lod;
        std::string text;
    };
    const Case cases[] = {
        {{{"filenames", "a"}, {"tree", Json::object()}}, "lod-meta.json names no chunk files"},
        {Json::array({1, 2}), "lod-meta.json names no chunk files"},
        {{{"filenames", many}, {"tree", leaf}}, "lod-meta.json names 4097 chunks"},
        {{{"filenames", {"c0", 4}}, {"tree", leaf}}, "a chunk name is not a string"},
        {{{"filenames", {"../c0"}}, {"tree", leaf}}, "chunk name ../c0 is not a path inside the scene"},
        {{{"filenames", {"C:c0"}}, {"tree", leaf}}, "chunk name C:c0 is not a path inside the scene"},
        {{{"filenames", {"c0"}}}, "lod-meta.json carries no tree"},
        {{{"filenames", {"c0"}}, {"tree", nullptr}}, "lod-meta.json names no primitives"},
        {{{"filenames", {"c0"}}, {"tree", {{"lods", {{"0", entry(0, 0, 0)}}}}}}, "lod-meta.json names no primitives"},
        {{{"filenames", {"c0"}}, {"tree", {{"lods", {{"0", {{"file", 0}, {"count", 5}}}}}}}}, "a tree leaf carries no offset"},
        {{{"filenames", {"c0"}}, {"tree", {{"lods", {{"0", {{"file", 0}, {"offset", 1.0}, {"count", 5}}}}}}}}, "a tree leaf carries no offset"},
        {{{"filenames", {"c0", "c0", "c0"}}, {"tree", {{"lods", {{"0", entry(3, 0, 5)}}}}}}, "a tree leaf names chunk 3 of 3"},
        {{{"filenames", {"c0"}}, {"tree", nested}}, "lod-meta.json holds more than 1048576 nodes or nests past 64"},
        {{{"filenames", {"c2"}}, {"tree", {{"lods", {{"0", entry(0, 10, 5)}}}}}}, "a tree leaf names primitives from 10 of a chunk holding 12"},
        {{{"filenames", {"c0"}}, {"tree", {{"lods", {{"0", entry(0, 0, 64'000'001)}}}}}},
         "SOG declares 64000001 primitives, which exceeds the 64000000 this reader accepts"},
        {{{"filenames", {"c0", "gone"}}, {"tree", {{"lods", {{"0", entry(1, 0, 1)}}}}}}, ""},
    };
    for (const Case& c : cases) {
        if (c.text.empty()) {
            EXPECT_EQ(read(c.lod).error().kind, SogErrorKind::ReadFailed);  // the chunk reader's own failure
            continue;
        }
        EXPECT_EQ(message(c.lod), c.text);
    }
    EXPECT_TRUE(read({{"filenames", {"c0"}}, {"tree", deep_ok}}));
    std::filesystem::remove(scene_->path() / "lod-meta.json");
    EXPECT_TRUE(read_sog_lod(scene_->path(), 10).error().text().starts_with("read lod-meta.json: "));
}

}  // namespace
}  // namespace nuvra::video::splat::sog

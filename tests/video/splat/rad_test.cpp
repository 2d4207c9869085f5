#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "support/log_capture.h"
#include "video/splat/rad/parts.h"
#include "video/splat/splat_test_files.h"

namespace nuvra::video::splat::rad {
namespace {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using test::put_f32;
using test::put_u32;
using test::StoredSplat;

Bytes raw_deflate(const Bytes& in) { return test::deflate_bytes(in, -15); }

void pad8(Bytes& b) { b.resize((b.size() + 7) / 8 * 8, 0); }

struct Column {
    std::string name, encoding;
    Bytes bytes;
    Json extra = Json::object();  // "compression", "min", "max"
};

// A chunk: "RADC", its JSON, padding and 8 skipped bytes, then the columns back to back.
Bytes chunk_bytes(std::uint64_t base, std::uint64_t count, const std::vector<Column>& columns) {
    Json properties = Json::array();
    std::uint64_t at = 0;
    for (const Column& c : columns) {
        Json p = {{"offset", at}, {"bytes", c.bytes.size()}, {"property", c.name}, {"encoding", c.encoding}};
        p.update(c.extra);
        properties.push_back(p);
        at += c.bytes.size();
    }
    const std::string json = Json{{"base", base}, {"count", count}, {"properties", properties}}.dump();
    Bytes out{'R', 'A', 'D', 'C'};
    put_u32(out, static_cast<std::uint32_t>(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    pad8(out);
    out.resize(out.size() + 8, 0);
    for (const Column& c : columns) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    return out;
}

Bytes rad_file(Json meta, const std::vector<Bytes>& chunks) {
    Json ranges = Json::array();
    std::uint64_t at = 0;
    for (const Bytes& c : chunks) {
        ranges.push_back({{"offset", at}, {"bytes", c.size()}});
        at += (c.size() + 7) / 8 * 8;
    }
    if (!meta.contains("chunks")) meta["chunks"] = ranges;
    const std::string json = meta.dump();
    Bytes out{'R', 'A', 'D', '0'};
    put_u32(out, static_cast<std::uint32_t>(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    pad8(out);
    for (const Bytes& c : chunks) {
        out.insert(out.end(), c.begin(), c.end());
        pad8(out);
    }
    return out;
}

// Component-major f32 values of `components` per splat.
template <class Get>
Bytes f32_column(const std::vector<StoredSplat>& s, std::size_t from, std::size_t to, std::size_t components, Get get) {
    Bytes out;
    for (std::size_t k = 0; k < components; ++k)
        for (std::size_t i = from; i < to; ++i) put_f32(out, get(s[i], k));
    return out;
}

std::vector<Column> cloud_columns(const std::vector<StoredSplat>& s, std::size_t from, std::size_t to) {
    std::vector<Column> out;
    out.push_back({"center", "f32", f32_column(s, from, to, 3, [](const StoredSplat& p, std::size_t k) { return p.position[k]; })});
    out.push_back({"scales", "f32", f32_column(s, from, to, 3, [](const StoredSplat& p, std::size_t k) { return std::exp(p.log_scale[k]); })});
    out.push_back({"rgb", "f32", f32_column(s, from, to, 3, [](const StoredSplat& p, std::size_t k) { return 0.5f + kShC0 * p.dc[k]; })});
    out.push_back({"alpha", "f32", f32_column(s, from, to, 1, [](const StoredSplat& p, std::size_t) { return 1.0f / (1.0f + std::exp(-p.logit_opacity)); })});
    // Orientation planes of x, y, z with w ≥ 0 implied.
    out.push_back({"orientation", "f32", f32_column(s, from, to, 3, [](const StoredSplat& p, std::size_t k) {
                       return p.rotation[0] < 0 ? -p.rotation[k + 1] : p.rotation[k + 1];
                   })});
    // Band 1 as slots 3j + c.
    out.push_back({"sh1", "f32", f32_column(s, from, to, 9, [](const StoredSplat& p, std::size_t slot) { return p.rest[(slot % 3) * 15 + slot / 3]; })});
    out.push_back({"sh_label", "whatever", Bytes(3, 0)});
    return out;
}

std::string message(const Bytes& file, std::uint64_t budget = 1000) {
    const auto read = read_rad(file, budget);
    return read ? std::string("read") : read.error().text();
}

const Json kMeta = {{"version", 1}, {"type", "gsplat"}, {"count", 30}};

TEST(RadReader, ReadsAChunkedSceneWithCompressedColumns) {
    const auto stored = test::known_cloud(30);
    auto first = cloud_columns(stored, 0, 20);
    auto second = cloud_columns(stored, 20, 30);
    first[0].bytes = test::gzip_bytes(first[0].bytes);
    first[0].extra = {{"compression", "gz"}};
    second[1].bytes = raw_deflate(second[1].bytes);
    second[1].extra = {{"compression", "gz"}, {"min", nullptr}};
    second.push_back({"mystery", "f32", {}});
    const nuvra::test::LogCapture log;
    const auto cloud = read_rad(rad_file(kMeta, {chunk_bytes(0, 20, first), chunk_bytes(20, 10, second)}), 5);
    ASSERT_TRUE(cloud) << cloud.error().text();
    std::vector<Splat> expected;
    for (const StoredSplat& s : stored) expected.push_back(test::decoded(s));
    test::expect_splats_near(cloud->splats, expected, 1e-5f);  // no tree: the budget does not apply
    ASSERT_TRUE(cloud->harmonics);
    EXPECT_EQ(cloud->harmonics->degree, 1);
    const auto want = test::expected_harmonics(stored, 1);
    ASSERT_EQ(cloud->harmonics->coefficients.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(cloud->harmonics->coefficients[i], want[i], 1e-5f) << i;
    EXPECT_EQ(cloud->screen_filter, ScreenFilter::Unset);
    EXPECT_TRUE(log.has("ignoring unknown .rad column mystery"));

    // Harmonics only in the first chunk: the slots do not cover the scene, so none at all.
    first = cloud_columns(stored, 0, 20);
    second = cloud_columns(stored, 20, 30);
    second.erase(second.begin() + 5);
    EXPECT_FALSE(read_rad(rad_file(kMeta, {chunk_bytes(0, 20, first), chunk_bytes(20, 10, second)}), 100)->harmonics);
    // A chunk in a separate file is skipped with a warning; the uncovered nodes keep their defaults.
    Json meta = kMeta;
    const Bytes only = chunk_bytes(20, 10, cloud_columns(stored, 20, 30));
    meta["chunks"] = {{{"offset", 0}, {"bytes", only.size()}, {"filename", "elsewhere.radc"}}, {{"offset", 0}, {"bytes", only.size()}}};
    const auto partial = read_rad(rad_file(meta, {only}), 100);
    ASSERT_TRUE(partial) << partial.error().text();
    ASSERT_EQ(partial->splats.size(), 30u);
    EXPECT_EQ(partial->splats[3].scale, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(partial->splats[3].colour, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(partial->splats[3].opacity, 1.0f);
    EXPECT_EQ(partial->harmonics->coefficients[3 * 4 * 3 + 1], 0.0f);  // node 3's band 1 reads as 0
    EXPECT_TRUE(log.has("skipping .rad chunk 0, which lives in a separate file (elsewhere.radc)"));
}

TEST(RadColumns, DecodeEveryEncoding) {
    auto decode = [](std::string encoding, Bytes bytes, std::uint64_t components, std::uint64_t count, std::optional<ColumnRange> range = {},
                     std::optional<float> max = {}) {
        Property p{.property = "x", .encoding = encoding};
        p.max = max;
        return decode_rad_column(0, p, bytes, components, count, Encoding{}, range);
    };
    Bytes f32;
    for (int i = 1; i <= 6; ++i) put_f32(f32, static_cast<float>(i));
    EXPECT_EQ(*decode("f32", f32, 3, 2), (std::vector<float>{1, 3, 5, 2, 4, 6}));
    // 1.5 as a half is 0x3E00; byte planes: low bytes then high bytes.
    EXPECT_EQ(*decode("f16_lebytes", {0x00, 0x00, 0x3e, 0x3c}, 1, 2), (std::vector<float>{1.5f, 1.0f}));
    EXPECT_EQ(*decode("f16", {0x00, 0x3e}, 1, 1), (std::vector<float>{1.5f}));
    const std::uint32_t two = std::bit_cast<std::uint32_t>(2.0f);
    EXPECT_EQ(*decode("f32_lebytes", {static_cast<std::uint8_t>(two), static_cast<std::uint8_t>(two >> 8), static_cast<std::uint8_t>(two >> 16),
                                      static_cast<std::uint8_t>(two >> 24)}, 1, 1),
              (std::vector<float>{2.0f}));
    EXPECT_EQ(*decode("r8", {0, 255}, 1, 2, ColumnRange{0, 1}), (std::vector<float>{0.0f, 1.0f}));
    const auto delta = *decode("r8_delta", {200, 100}, 1, 2, ColumnRange{0, 255});
    EXPECT_FLOAT_EQ(delta[0], 200.0f);
    EXPECT_FLOAT_EQ(delta[1], 44.0f);
    EXPECT_FLOAT_EQ((*decode("s8", {0x80}, 1, 1, {}, 2.0f))[0], -128.0f / 127.0f * 2.0f);
    EXPECT_FLOAT_EQ((*decode("s8_delta", {0x7f, 0x02}, 1, 2, {}, 1.0f))[1], -127.0f / 127.0f);
    const auto ln = *decode("ln_0r8", {0, 1, 255}, 1, 3);
    EXPECT_EQ(ln[0], 0.0f);
    EXPECT_NEAR(ln[1], 6.1e-6f, 0.1e-6f);
    EXPECT_NEAR(ln[2], 8103.08f, 0.1f);
    EXPECT_FLOAT_EQ((*decode("ln_f16", {0x00, 0x00}, 1, 1))[0], 1.0f);
    EXPECT_TRUE(decode("f32", {}, 3, 0)->empty());

    EXPECT_EQ(decode("r8", {1}, 1, 1).error().kind, RadErrorKind::MissingRange);
    EXPECT_EQ(decode("s8", {1}, 1, 1).error().kind, RadErrorKind::MissingRange);
    EXPECT_EQ(decode("oct88r8", {1}, 1, 1).error().text(), ".rad column x of chunk 0 uses the unsupported encoding oct88r8");
    EXPECT_EQ(decode("f32", {1, 2, 3}, 1, 1).error().text(),
              ".rad column x of chunk 0 does not decompress: the column is shorter than its own header declares");

    const Property oct{.property = "orientation", .encoding = "oct88r8"};
    const auto q = *decode_rad_orientation(0, oct, Bytes{128, 128, 0, 255, 255, 255, 128, 128, 128}, 3);
    EXPECT_EQ(q[0], (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_NEAR(q[1][0], 0.0f, 1e-6f);
    EXPECT_NEAR(q[1][3], -1.0f, 1e-6f);
    EXPECT_NEAR(q[2][0], 0.7049f, 1e-4f);
    EXPECT_NEAR(q[2][1], 0.0028f, 1e-4f);
    EXPECT_NEAR(q[2][3], 0.7093f, 1e-4f);
    EXPECT_EQ(decode_rad_orientation(0, Property{.property = "orientation", .encoding = "r8"}, Bytes{}, 0).error().kind,
              RadErrorKind::UnsupportedEncoding);
    EXPECT_EQ(*read_rad_u16_column(0, "child_count", Bytes{1, 2, 3, 4}, 2), (std::vector<std::uint16_t>{0x201, 0x403}));
    EXPECT_FALSE(read_rad_u32_column(0, "child_start", Bytes{1, 2, 3}, 1));
}

// Nodes with the given child counts and starts, scales s and alpha 1.
RadNodes tree(std::vector<std::uint16_t> counts, std::vector<std::uint32_t> starts, std::vector<float> sizes) {
    RadNodes nodes(true, counts.size());
    nodes.resize(counts.size());
    nodes.child_counts = counts;
    nodes.child_starts = starts;
    for (std::size_t i = 0; i < sizes.size(); ++i) nodes.scales[i] = {sizes[i], sizes[i], sizes[i]};
    return nodes;
}
std::vector<std::uint8_t> flags(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(RadTree, CutsTheTreeToTheBudget) {
    // A root with two leaves.
    const auto pair = tree({2, 0, 0}, {1, 0, 0}, {4, 1, 1});
    EXPECT_EQ(choose_rad_nodes(pair, 2), flags({0, 1, 1}));
    EXPECT_EQ(choose_rad_nodes(pair, 1), flags({1, 0, 0}));
    // A root with three children, one of which has two: four leaves under a budget of three.
    const auto deeper = tree({3, 0, 2, 0, 0, 0}, {1, 0, 4, 0, 0, 0}, {9, 1, 2, 1, 1, 1});
    EXPECT_EQ(choose_rad_nodes(deeper, 3), flags({0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(choose_rad_nodes(deeper, 4), flags({0, 1, 0, 1, 1, 1}));
    // Two roots of equal key: the larger index is expanded first.
    const auto twins = tree({2, 2, 0, 0, 0, 0}, {2, 4, 0, 0, 0, 0}, {3, 3, 1, 1, 1, 1});
    EXPECT_EQ(cut_rad_lod_tree(twins, 3), flags({1, 0, 0, 0, 1, 1}));
    // A candidate too large to expand stays; a smaller one after it still fits.
    const auto mixed = tree({4, 1, 0, 0, 0, 0, 0}, {2, 6, 0, 0, 0, 0, 0}, {9, 3, 1, 1, 1, 1, 1});
    EXPECT_EQ(cut_rad_lod_tree(mixed, 3), flags({1, 0, 0, 0, 0, 0, 1}));
    // Every node a leaf: all of them, whatever the budget.
    EXPECT_EQ(choose_rad_nodes(tree({0, 0, 0}, {0, 0, 0}, {1, 1, 1}), 1), flags({1, 1, 1}));
}

TEST(RadTree, AssemblesSanitisedSplatsAndTheirBands) {
    RadNodes nodes(false, 2);
    nodes.resize(2);
    nodes.orientations[0] = {0, 0, 0, 0};
    nodes.orientations[1] = {std::nanf(""), 0, 0, 1};
    nodes.colours[0] = {1.3f, 0.5f, 0.5f};
    std::vector<float> sh2(15, 0.25f);
    nodes.store_harmonics("sh2", 1, 1, sh2);
    nodes.store_harmonics("sh2", 0, 1, sh2);
    const SplatCloud cloud = assemble_rad_cloud(nodes, flags({1, 1}));
    EXPECT_EQ(cloud.splats[0].rotation, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(cloud.splats[1].rotation, (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(cloud.splats[0].colour[0], 1.0f);
    ASSERT_TRUE(cloud.harmonics);
    EXPECT_EQ(cloud.harmonics->degree, 2);
    EXPECT_NEAR(cloud.harmonics->coefficients[0], 2.836f, 1e-3f);
    EXPECT_EQ(cloud.harmonics->coefficients[1], 0.0f);   // band 1 was never stored
    EXPECT_EQ(cloud.harmonics->coefficients[4], 0.25f);  // band 2
}

TEST(RadReader, RefusesDamagedFilesWithTheirTexts) {
    const auto stored = test::known_cloud(2);
    const Json meta2 = {{"version", 1}, {"type", "gsplat"}, {"count", 2}};
    const Bytes chunk = chunk_bytes(0, 2, cloud_columns(stored, 0, 2));
    auto header = [](std::string json) {
        Bytes out{'R', 'A', 'D', '0'};
        put_u32(out, static_cast<std::uint32_t>(json.size()));
        out.insert(out.end(), json.begin(), json.end());
        return out;
    };
    Bytes not_radc = chunk;
    not_radc[3] = 'X';
    auto with = [&](Json m) { return rad_file(m, {chunk}); };
    Json over = meta2;
    over["count"] = 1;
    Json far = meta2;
    far["chunks"] = {{{"offset", 1u << 20}, {"bytes", 8}}};
    struct Case {
        Bytes file;
        std::string text;
    };
    const Case cases[] = {
        {Bytes{'R', 'A', 'D', '0', 0, 0, 0}, "file is too small to be a .rad"},
        {Bytes{'R', 'A', 'D', '0', 9, 0, 0, 0, '{', '}'}, "file is too small to be a .rad"},
        {with({{"version", 2}, {"type", "mesh"}, {"count", 2}}), "unsupported .rad version 2"},
        {with({{"version", 1}, {"type", "mesh"}, {"count", 2}}), ".rad holds mesh, which is not a Gaussian splat scene"},
        {with({{"version", 1}, {"type", "gsplat"}, {"count", 64'000'001}}),
         ".rad declares 64000001 primitives, which exceeds the 64000000 this reader accepts"},
        {rad_file(meta2, {not_radc}), ".rad chunk 0 runs past the end of the file"},
        {rad_file(over, {chunk}), ".rad chunk 0 claims nodes 0..+2 of a scene that declares only 1"},
        {rad_file(far, {}), ".rad chunk 0 runs past the end of the file"},
        {rad_file(meta2, {chunk_bytes(0, 2, {{"sh_label", "x", {1}, {{"compression", "br"}}}})}),
         ".rad column sh_label of chunk 0 uses the unsupported encoding br"},
        {rad_file(meta2, {chunk_bytes(0, 2, {{"sh1", "r8", Bytes(18, 0), {{"min", -1}}}})}),
         ".rad column sh1 of chunk 0 needs a range its header does not give"},
        {rad_file(meta2, {chunk_bytes(0, 2, {{"center", "r8", Bytes(6, 0), {{"min", -1}, {"max", 1}}}})}),
         ".rad column center of chunk 0 needs a range its header does not give"},
    };
    for (const Case& c : cases) EXPECT_EQ(message(c.file), c.text);
    EXPECT_TRUE(message(rad_file(meta2, {chunk_bytes(0, 2, {{"alpha", "f32", {0x1f, 0x8b, 1, 2}, {{"compression", "gz"}}}})}))
                    .starts_with(".rad column alpha of chunk 0 does not decompress: "));

    for (const std::string bad : {R"({"version":-1,"type":"gsplat","count":0,"chunks":[]})",
                                  R"({"version":4294967296,"type":"gsplat","count":0,"chunks":[]})",
                                  R"({"version":1,"version":1,"type":"gsplat","count":0,"chunks":[]})",
                                  R"({"version":1,"type":"gsplat","count":0,"chunks":[]} {})", R"([1,"gsplat",0])",
                                  R"({"version":1.0,"type":"gsplat","count":0,"chunks":[]})"})
        EXPECT_TRUE(message(header(bad)).starts_with(".rad header is not readable JSON: ")) << bad << " " << message(header(bad));
    // The array form, trailing white space, skipped keys with any value and repeated unknown keys.
    for (const std::string good : {"[1,\"gsplat\",0,false,[]]\n",
                                   R"({"extra":{"a":[1,{"b":2}]},"x":1,"x":2,"version":1,"type":"gsplat","count":0,"chunks":[]})"}) {
        const auto read = read_rad(header(good), 10);
        ASSERT_TRUE(read) << good << " " << read.error().text();
        EXPECT_TRUE(read->splats.empty());
    }
    const std::string only_max = R"({"version":1,"type":"gsplat","count":0,"chunks":[],"splatEncoding":{"rgbMax":2}})";
    const auto encoding = parse_rad_meta(Bytes(only_max.begin(), only_max.end()));
    ASSERT_TRUE(encoding);
    EXPECT_EQ(encoding->encoding.rgb_min, 0.0f);
    EXPECT_EQ(encoding->encoding.rgb_max, 2.0f);
    EXPECT_EQ(encoding->encoding.ln_scale_min, -12.0f);
}

}  // namespace
}  // namespace nuvra::video::splat::rad

// USD scenes: the LZ4 block decoder against liblz4, the text layer reader, variant flattening,
// composition with its cycle and folder guards, and splat prims from text layers and packages.
#include <gtest/gtest.h>

#include <lz4.h>

#include <fstream>
#include <random>

#include <fmt/format.h>

#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "video/splat/usd/compose.h"
#include "video/splat/usd/usd.h"

namespace nuvra::video::splat::usd {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }
std::vector<std::uint8_t> vec(std::initializer_list<int> b) {
    std::vector<std::uint8_t> out;
    for (int v : b) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(UsdLz4, DecodesHandMadeBlocks) {
    auto abc = decode_lz4_block(vec({0x50, 'a', 'b', 'c', 'd', 'e'}), 100, "TOKENS");
    ASSERT_TRUE(abc);
    EXPECT_EQ(std::string(abc->begin(), abc->end()), "abcde");

    // One literal, then a match of offset 1 and length 8 repeats it.
    auto run = decode_lz4_block(vec({0x14, 'x', 1, 0}), 100, "TOKENS");
    ASSERT_TRUE(run);
    EXPECT_EQ(std::string(run->begin(), run->end()), std::string(9, 'x'));

    std::vector<std::uint8_t> long_literals = vec({0xF0, 255, 10});
    long_literals.resize(long_literals.size() + 280, 'q');
    auto literals = decode_lz4_block(long_literals, 1000, "TOKENS");
    ASSERT_TRUE(literals);
    EXPECT_EQ(literals->size(), 280u);
}

TEST(UsdLz4, ErrorsNameTheBlock) {
    struct Case {
        std::vector<std::uint8_t> block;
        std::uint64_t limit;
        std::string text;
    };
    const std::vector<Case> cases = {
        {vec({0x14, 'x', 0, 0}), 100, "the FIELDS block references data before its own start"},
        {vec({0x14, 'x', 2, 0}), 100, "the FIELDS block references data before its own start"},
        {vec({0x14, 'x', 1, 0}), 8, "the FIELDS block expands past the 8 bytes this reader allows"},
        {vec({0x50, 'a', 'b'}), 100, "the FIELDS block is truncated"},
        {vec({0x10, 'a', 1}), 100, "the FIELDS block is truncated"},
    };
    for (const Case& c : cases) {
        auto out = decode_lz4_block(c.block, c.limit, "FIELDS");
        ASSERT_FALSE(out) << c.text;
        EXPECT_EQ(out.error().text(), c.text);
    }
    auto chunked = decompress_chunked(vec({2, 1, 0, 0, 0, 0x00, 200, 0, 0, 0}), 100, "PATHS");
    ASSERT_FALSE(chunked);
    EXPECT_EQ(chunked.error().text(), "the PATHS block is truncated");
}

TEST(UsdLz4, MatchesLiblz4OnRandomBlocks) {
    std::mt19937 random(35);
    for (int round = 0; round < 40; ++round) {
        // Text with repeats, so that the compressor emits matches of every length.
        std::string source;
        const int pieces = 1 + static_cast<int>(random() % 200);
        for (int i = 0; i < pieces; ++i) {
            if (random() % 3 == 0 && !source.empty()) {
                const std::size_t from = random() % source.size();
                source += source.substr(from, random() % 300);
            } else {
                for (unsigned j = random() % 40; j > 0; --j) source.push_back(static_cast<char>(random() % 7 + 'a'));
            }
        }
        std::vector<char> packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(source.size()))));
        const int size = LZ4_compress_default(source.data(), packed.data(), static_cast<int>(source.size()), static_cast<int>(packed.size()));
        ASSERT_GT(size, 0);
        auto out = decode_lz4_block({reinterpret_cast<const std::uint8_t*>(packed.data()), static_cast<std::size_t>(size)}, source.size(), "TOKENS");
        ASSERT_TRUE(out) << out.error().text();
        EXPECT_EQ(std::string(out->begin(), out->end()), source);
    }
}

TEST(UsdLz4, CompressedIntegers) {
    // Common value 1; codes 1,0,0,0 | 1; differences 5 and 92 as bytes; one uncompressed chunk.
    const std::vector<std::uint8_t> raw = vec({1, 0, 0, 0, 0b00000001, 0b00000001, 5, 92});
    std::vector<std::uint8_t> block{static_cast<std::uint8_t>(raw.size() << 4)};
    block.insert(block.end(), raw.begin(), raw.end());
    std::vector<std::uint8_t> container{0};
    container.insert(container.end(), block.begin(), block.end());
    auto ints = decode_compressed_ints(container, 5, "path jumps");
    ASSERT_TRUE(ints) << ints.error().text();
    EXPECT_EQ(*ints, (std::vector<std::int64_t>{5, 6, 7, 8, 100}));
}

UsdLayer parse(std::string_view text) {
    auto layer = read_usd_layer(bytes_of(text));
    EXPECT_TRUE(layer) << (layer ? "" : layer.error().text());
    return layer ? std::move(*layer) : UsdLayer{};
}

TEST(UsdaReader, NestedPrimsGiveTheirSpecs) {
    const UsdLayer layer = parse("#usda 1.0\ndef Xform \"World\" { def \"P\" {} }\n");
    ASSERT_EQ(layer.specs.size(), 3u);
    EXPECT_EQ(layer.specs.at("/").kind, SpecKind::PseudoRoot);
    for (const char* path : {"/World", "/World/P"}) {
        const UsdSpec& spec = layer.specs.at(path);
        EXPECT_EQ(spec.kind, SpecKind::Prim);
        EXPECT_EQ(std::get<std::int64_t>(spec.first("specifier")->value), 0);
    }
    EXPECT_EQ(std::get<TokenText>(layer.specs.at("/World").first("typeName")->value).text, "Xform");
    EXPECT_EQ(layer.specs.at("/World/P").first("typeName"), nullptr);
}

TEST(UsdaReader, ValuesByKind) {
    const UsdLayer layer = parse(R"(#usda 1.0
def "A" (
    kind = "component"
    prepend references = @a.usda@</X>
    append references = @b.usda@
)
{
    point3f[] positions = [(1, 2, 3), (4, 5, 6)]
    float[] opacities = [0.5, 1]
    quatf[] orientations = [(1, 0, 0, 0)]
    float2[] pairs = [(1, 2)]
    string[] names = ["a\"b", "c\nd"]
    int n = 3
    double e = 1e3
    double big = 99999999999999999999
    token t = hello
    bool b = true
    double3 v = (1, 2, 3)
    matrix4d m = ((1,0,0,0),(0,1,0,0),(0,0,1,0),(5,6,7,1))
}
)");
    auto value = [&](const char* name) { return attribute_default(layer, "/A", name); };
    EXPECT_EQ(std::get<Float3Array>(*value("positions")), (Float3Array{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(std::get<std::vector<float>>(*value("opacities")), (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(std::get<QuatArray>(*value("orientations")), (QuatArray{{1, 0, 0, 0}}));
    EXPECT_TRUE(std::holds_alternative<Unsupported>(*value("pairs")));
    EXPECT_EQ(std::get<TokenArray>(*value("names")).items, (std::vector<std::string>{"a\"b", "c\nd"}));
    EXPECT_EQ(std::get<std::int64_t>(*value("n")), 3);
    EXPECT_EQ(std::get<double>(*value("e")), 1000.0);
    EXPECT_TRUE(std::holds_alternative<double>(*value("big")));
    EXPECT_EQ(std::get<TokenText>(*value("t")).text, "hello");
    EXPECT_EQ(std::get<bool>(*value("b")), true);
    EXPECT_EQ((std::get<std::array<double, 3>>(*value("v"))), (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ((*std::get<std::shared_ptr<const std::array<double, 16>>>(*value("m")))[12], 5.0);

    const UsdSpec& prim = layer.specs.at("/A");
    EXPECT_EQ(std::get<TokenText>(prim.first("kind")->value).text, "component");
    const auto& refs = std::get<ListOp>(prim.first("references")->value);
    EXPECT_EQ(refs.prepended, (std::vector<ArcItem>{{"a.usda", "/X"}}));
    EXPECT_EQ(refs.appended, (std::vector<ArcItem>{{"b.usda", ""}}));
}

TEST(UsdaReader, LargeArraysParseInChunksLikeOne) {
    // Bodies of several megabytes: chunk edges fall inside numbers and inside tuples.
    std::string floats = "#usda 1.0\ndef \"A\" {\nfloat[] f = [";
    std::string triples = "point3f[] p = [";
    std::vector<float> want_floats;
    Float3Array want_triples;
    for (int i = 0; i < 300000; ++i) {
        const float v = static_cast<float>(i) * 0.125f - 7.0f;
        floats += fmt::format("{}{}", i == 0 ? "" : ", ", v);
        want_floats.push_back(v);
        triples += fmt::format("{}({}, {}, -{})", i == 0 ? "" : ", ", i, v, i % 97);
        want_triples.push_back({static_cast<float>(i), v, -static_cast<float>(i % 97)});
    }
    const UsdLayer layer = parse(floats + "]\n" + triples + "]\n}\n");
    EXPECT_EQ(std::get<std::vector<float>>(*attribute_default(layer, "/A", "f")), want_floats);
    EXPECT_EQ(std::get<Float3Array>(*attribute_default(layer, "/A", "p")), want_triples);
}

TEST(UsdaReader, Failures) {
    std::string deep = "#usda 1.0\n";
    for (int i = 0; i < 65; ++i) deep += "def \"x\" {";
    deep += std::string(65, '}');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#usda 1.0\ndef \"A\" {\n", "a prim block is not closed"},
        {"#usda 1.0\ndef \"A\" { variantSet \"v\" = { \"x\" {", "a prim block is not closed"},
        {deep, "the layer nests more than 64 levels deep"},
        {"#usda 1.0\n\xff", "the layer is not valid UTF-8"},
        {"#USDA 1.0\n", "not a USD layer"},
        {"#usd", "not a USD layer"},
    };
    for (const auto& [text, message] : cases) {
        auto layer = read_usd_layer(bytes_of(text));
        ASSERT_FALSE(layer) << message;
        EXPECT_EQ(layer.error().text(), message);
    }
}

TEST(UsdaReader, VariantsFlattenByTheLayersSelection) {
    const UsdLayer layer = parse(R"(#usda 1.0
def "A" ( variants = { string look = "red" } )
{
    variantSet "look" = {
        "red" { def "B" {} }
        "blue" { def "C" {} }
    }
}
)");
    EXPECT_TRUE(layer.specs.contains("/A/B"));
    EXPECT_FALSE(layer.specs.contains("/A/C"));
    for (const auto& [path, spec] : layer.specs) EXPECT_EQ(path.find('{'), std::string::npos) << path;
}

TEST(UsdLayerModel, PruneDropsUndefinedPrims) {
    UsdLayer layer = parse(R"(#usda 1.0
class "C" { float points = 1
  def "Child" {} }
def "Cx" {}
over "O" {}
def "Off" ( active = false ) {}
)");
    set_spec_kind(layer, "/Bare", SpecKind::Prim);
    prune_undefined_prims(layer);
    std::vector<std::string> paths;
    for (const auto& [path, spec] : layer.specs) paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/Bare", "/Cx"}));
}

TEST(UsdCompose, JoinAssetPath) {
    EXPECT_EQ(join_asset_path("/a/b", "../../../c.usda"), std::nullopt);
    EXPECT_EQ(join_asset_path("a", "./c.usda"), "a/c.usda");
    EXPECT_EQ(join_asset_path("/a", "c.usda"), "/a/c.usda");
    EXPECT_EQ(join_asset_path("/a", "/x/c.usda"), "x/c.usda");
}

constexpr std::string_view kSplatPrim = R"(def ParticleField3DGaussianSplat "S" {
    point3f[] positions = [(1, 2, 3), (4, 5, 6)]
    float3[] scales = [(0.5, 0.5, 0.5), (1, 1, 1)]
    float[] opacities = [0.25, 1.5]
}
)";

TEST(UsdSplats, TextSceneWithPlacement) {
    const test::TempDir dir;
    const std::string scene = "#usda 1.0\ndef Xform \"W\" {\n double3 xformOp:translate = (1, 0, 0)\n double3 xformOp:scale = (2, 2, 2)\n"
                              " uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:scale\"]\n" + std::string(kSplatPrim) + "}\n";
    auto cloud = read_usd_splats(bytes_of(scene), dir.path() / "scene.usda");
    ASSERT_TRUE(cloud) << cloud.error().text();
    ASSERT_EQ(cloud->splats.size(), 2u);
    EXPECT_FLOAT_EQ(cloud->splats[0].position[0], 3.0f);  // scale first, then translate
    EXPECT_FLOAT_EQ(cloud->splats[0].position[2], 6.0f);
    EXPECT_FLOAT_EQ(cloud->splats[0].scale[0], 1.0f);
    EXPECT_FLOAT_EQ(cloud->splats[1].opacity, 1.5f);
    EXPECT_EQ(cloud->splats[0].colour, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(cloud->harmonics);
}

TEST(UsdSplats, Errors) {
    const test::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#usda 1.0\nover ParticleField3DGaussianSplat \"S\" {}\n", "the USD layer holds no ParticleField3DGaussianSplat prim"},
        {"#usda 1.0\ndef ParticleField3DGaussianSplat \"S\" { float[] opacities = [1] }\n", "/S carries no positions"},
        {"plain text", "not a USD layer"},
    };
    for (const auto& [text, message] : cases) {
        auto cloud = read_usd_splats(bytes_of(text), dir.path() / "scene.usda");
        ASSERT_FALSE(cloud) << message;
        EXPECT_EQ(cloud.error().text(), message);
    }
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(UsdSplats, StoredPackageOpensItsFirstLayer) {
    const test::TempDir dir;
    test::write_file(dir.path() / "scene.usda", "#usda 1.0\ndef Xform \"Root\" ( prepend references = @parts/part.usda@ ) {}\n");
    test::write_file(dir.path() / "parts" / "part.usda", "#usda 1.0\n(\n defaultPrim = \"P\"\n)\ndef \"P\" {\n" + std::string(kSplatPrim) + "}\n");
    ASSERT_TRUE(test::run_tool({"zip", "-0", "-q", "scene.usdz", "scene.usda", "parts/part.usda"}, dir.path()));
    const auto package = read_bytes(dir.path() / "scene.usdz");
    ASSERT_EQ(package_first_layer_name(package), "scene.usda");
    std::filesystem::remove_all(dir.path() / "parts");  // members come from the package, not the folder
    auto cloud = read_usd_splats(package, dir.path() / "scene.usdz");
    ASSERT_TRUE(cloud) << cloud.error().text();
    ASSERT_EQ(cloud->splats.size(), 2u);
    EXPECT_FLOAT_EQ(cloud->splats[1].position[0], 4.0f);

    ASSERT_TRUE(test::run_tool({"zip", "-0", "-q", "texture.usdz", "scene.usdz"}, dir.path()));
    test::write_file(dir.path() / "bad.usda", "not a layer");
    ASSERT_TRUE(test::run_tool({"zip", "-0", "-q", "bad.usdz", "bad.usda"}, dir.path()));
    auto bad = read_usd_splats(read_bytes(dir.path() / "bad.usdz"), dir.path() / "bad.usdz");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "the USD package holds no layer as its first member");
}

TEST(UsdSplats, MembersNoArcNamesAreNeverExtracted) {
    const test::TempDir dir;
    test::write_file(dir.path() / "scene.usda", "#usda 1.0\n" + std::string(kSplatPrim));
    test::write_file(dir.path() / "junk.bin", std::string(4096, 'j'));
    ASSERT_TRUE(test::run_tool({"zip", "-0", "-q", "scene.usdz", "scene.usda", "junk.bin"}, dir.path()));
    auto package = read_bytes(dir.path() / "scene.usdz");
    // The second central record's method becomes one no reader knows.
    const std::string_view text(reinterpret_cast<const char*>(package.data()), package.size());
    const std::size_t first = text.find("PK\x01\x02");
    const std::size_t second = text.find("PK\x01\x02", first + 4);
    ASSERT_NE(second, std::string_view::npos);
    package[second + 10] = 99;
    auto cloud = read_usd_splats(package, dir.path() / "scene.usdz");
    ASSERT_TRUE(cloud) << cloud.error().text();
    EXPECT_EQ(cloud->splats.size(), 2u);

    // The same damage to the first member is reported.
    package[first + 10] = 99;
    auto bad = read_usd_splats(package, dir.path() / "scene.usdz");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "the USD package cannot be opened: zip member scene.usda uses compression method 99, which this build does not read");
}

TEST(UsdSplats, LayersReferencingEachOtherStillCompose) {
    const test::TempDir dir;
    test::write_file(dir.path() / "a.usda", "#usda 1.0\n(\n defaultPrim = \"A\"\n)\ndef \"A\" ( references = @b.usda@ ) {\n" + std::string(kSplatPrim) + "}\n");
    test::write_file(dir.path() / "b.usda", "#usda 1.0\n(\n defaultPrim = \"B\"\n)\ndef \"B\" ( references = @a.usda@ ) { float extra = 1 }\n");
    const test::LogCapture log;
    const auto content = read_bytes(dir.path() / "a.usda");
    auto cloud = read_usd_splats(content, dir.path() / "a.usda");
    ASSERT_TRUE(cloud) << cloud.error().text();
    EXPECT_EQ(cloud->splats.size(), 2u);
    EXPECT_TRUE(log.has("a USD layer takes part in a composition cycle"));
}

TEST(UsdSplats, ArcsStayInsideTheScenesFolder) {
    const test::TempDir dir;
    test::write_file(dir.path() / "x.usda", "#usda 1.0\ndef \"Q\" {\n" + std::string(kSplatPrim) + "}\n");
    const std::filesystem::path scene_dir = dir.path() / "a" / "b";
    const std::vector<std::string> assets = {"/etc/passwd.usda", "../../x.usda", "/etc/passwd", (dir.path() / "x.usda").string()};
    for (const std::string& asset : assets) {
        const std::string scene = "#usda 1.0\ndef \"R\" ( references = @" + asset + "@</Q> ) {}\ndef ParticleField3DGaussianSplat \"Own\" { point3f[] positions = [(0, 0, 0)] }\n";
        test::write_file(scene_dir / "scene.usda", scene);
        const test::LogCapture log;
        auto cloud = read_usd_splats(bytes_of(scene), scene_dir / "scene.usda");
        ASSERT_TRUE(cloud) << cloud.error().text();
        EXPECT_EQ(cloud->splats.size(), 1u) << asset;  // only the scene's own prim
    }
    // The same reference from a scene beside the file is followed.
    const std::string scene = "#usda 1.0\ndef \"R\" ( references = @x.usda@</Q> ) {}\n";
    auto cloud = read_usd_splats(bytes_of(scene), dir.path() / "scene.usda");
    ASSERT_TRUE(cloud) << cloud.error().text();
    EXPECT_EQ(cloud->splats.size(), 2u);
}

}  // namespace
}  // namespace nuvra::video::splat::usd

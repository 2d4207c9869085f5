// Masks, brushes, packed stroke paths and seed rasters; heal strokes and depth items.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>

#include "core/codec/codec.h"
#include "editor/depth/depth.h"
#include "editor/heal/heal.h"
#include "editor/mask_list/mask_list.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::editor::mask_list {
namespace {

using mask_raster::MaskRaster;
using mask_raster::new_mask_raster;

std::string packed_bytes_base64(std::vector<std::uint8_t> bytes) { return codec::base64_encode(bytes); }

TEST(PackedPathTest, TheWorkedExampleRoundTrips) {
    const std::vector<Point> points = {{0.5f, 0.25f}, {0.5f, 0.75f}, {0.25f, 0.75f}};
    const Json packed = pack_stroke_path(points);
    EXPECT_EQ(packed, Json("gIAEgIACAICABP//AQA="));
    EXPECT_EQ(unpack_stroke_path(packed), points);
    EXPECT_EQ(pack_stroke_path(std::vector<Point>{{0, 0}}), Json(packed_bytes_base64({0, 0})));
    EXPECT_EQ(pack_stroke_path({}), Json(""));
    EXPECT_EQ(unpack_stroke_path(Json("")), std::vector<Point>{});
    EXPECT_EQ(unpack_stroke_path(Json::array()), std::vector<Point>{});
}

TEST(PackedPathTest, OffGridCoordinatesWriteTheWholePathPlain) {
    const float edge = 16777215.0f / 65536.0f;
    EXPECT_TRUE(pack_stroke_path(std::vector<Point>{{edge, -edge}}).is_string());
    for (float bad : {-0.0f, 0.1f, 256.0f, INFINITY, NAN}) {
        const Json plain = pack_stroke_path(std::vector<Point>{{0.5f, 0.5f}, {bad, 0.25f}});
        ASSERT_TRUE(plain.is_array()) << bad;
        EXPECT_EQ(plain[0], Json::array({0.5, 0.5}));
        if (std::isfinite(bad)) {
            EXPECT_EQ(unpack_stroke_path(plain)->at(1)[0], bad);
            EXPECT_EQ(std::signbit(unpack_stroke_path(plain)->at(1)[0]), std::signbit(bad));
        } else {
            EXPECT_TRUE(plain[1][0].is_null());
            EXPECT_FALSE(unpack_stroke_path(plain));
        }
    }
    EXPECT_EQ(pack_stroke_path(std::vector<Point>{{0.1f, 0}})[0][0].dump(), "0.10000000149011612");
}

TEST(PackedPathTest, DamagedPathsGiveTheirMessages) {
    const struct {
        Json value;
        std::string error;
    } cases[] = {
        {Json(packed_bytes_base64({0x00})), "a packed stroke path holds an x without its y"},
        {Json(packed_bytes_base64({0x80})), "a packed stroke path ends inside a step"},
        {Json(packed_bytes_base64({0x80, 0x80, 0x80, 0x80, 0x80})), "a packed stroke path ends inside a step"},
        {Json(packed_bytes_base64({0x80, 0x80, 0x80, 0x80, 0x80, 0x00})), "a packed stroke path holds an overlong step"},
        // A step of 16777216 (zigzag 33554432 = 80 80 80 10) leaves the grid.
        {Json(packed_bytes_base64({0x80, 0x80, 0x80, 0x10, 0x00})), "a packed stroke path leaves the grid's range"},
        {Json("AAA"), "a packed stroke path is no base64"},
        {Json("AA\n=="), "a packed stroke path is no base64"},
        {Json("-_8="), "a packed stroke path is no base64"},
        {Json(5), "data did not match any variant of untagged enum Stored"},
        {Json::object(), "data did not match any variant of untagged enum Stored"},
        {Json::parse("[[1, 2, 3]]"), "data did not match any variant of untagged enum Stored"},
        {Json::parse("[1, 2]"), "data did not match any variant of untagged enum Stored"},
        {Json::parse("[[1, null]]"), "data did not match any variant of untagged enum Stored"},
    };
    for (const auto& c : cases) {
        auto read = unpack_stroke_path(c.value);
        ASSERT_FALSE(read) << c.value.dump();
        EXPECT_EQ(read.error(), c.error) << c.value.dump();
    }
    EXPECT_EQ(unpack_stroke_path(Json::parse("[[1, 2]]")), (std::vector<Point>{{1.0f, 2.0f}}));
    // A five-byte step whose last byte ends it reads (and here stays on the grid).
    EXPECT_EQ(unpack_stroke_path(Json(packed_bytes_base64({0x82, 0x80, 0x80, 0x80, 0x00, 0x00}))),
              (std::vector<Point>{{1.0f / 65536.0f, 0.0f}}));
}

TEST(MaskPartTest, MissingKeysTakeTheKindsDefaults) {
    auto radial = deserialize_mask_part(Json::parse(R"({"kind": "radial"})"));
    ASSERT_TRUE(radial);
    EXPECT_EQ(*radial, MaskPart{});
    EXPECT_EQ(std::get<LinearShape>(deserialize_mask_part(Json::parse(R"({"kind": "linear"})"))->shape), LinearShape{});
    EXPECT_EQ(std::get<LuminanceShape>(deserialize_mask_part(Json::parse(R"({"kind":"luminance"})"))->shape).lo, 0.6f);
    EXPECT_EQ(std::get<DepthRangeShape>(deserialize_mask_part(Json::parse(R"({"kind":"depth"})"))->shape).near, 1.0f);
    const auto color = deserialize_mask_part(Json::parse(R"({"kind":"color","combine":"intersect","invert":true})"));
    ASSERT_TRUE(color);
    EXPECT_EQ(color->combine, MaskCombine::Intersect);
    EXPECT_TRUE(color->invert);
    EXPECT_EQ(std::get<ColorShape>(color->shape), ColorShape{});

    EXPECT_EQ(deserialize_mask_part(Json::parse(R"({"center": [1, 2]})")).error(), "missing field `kind`");
    EXPECT_FALSE(deserialize_mask_part(Json::parse(R"({"kind": "radial", "combine": "xor"})")));
    EXPECT_EQ(deserialize_mask_part(Json::parse(R"({"kind":"color","samples":[{"at":[0,0]}]})")).error(),
              "missing field `lab`");
}

TEST(MaskPartTest, ColourSamplesKeepTheFirstFourAndPartsRoundTrip) {
    Json samples = Json::array();
    for (int i = 0; i < 5; ++i) samples.push_back(Json::array({Json::array({i, 0}), Json::array({50, 1, 2})}));
    auto part = deserialize_mask_part(Json{{"kind", "color"}, {"samples", samples}});
    ASSERT_TRUE(part);
    const auto& shape = std::get<ColorShape>(part->shape);
    EXPECT_EQ(shape.sample_count, 4);
    EXPECT_EQ(shape.samples[3].at[0], 3.0f);
    EXPECT_EQ(deserialize_mask_part(serialize_mask_part(*part)), part);

    const MaskPart brush{.shape = BrushShape{.id = 255}, .invert = true, .combine = MaskCombine::Subtract};
    const Json written = serialize_mask_part(brush);
    EXPECT_EQ(written.dump(), R"({"combine":"subtract","id":"00000000000000ff","invert":true,"kind":"brush"})");
    EXPECT_EQ(deserialize_mask_part(written), brush);
}

TEST(MaskPartTest, TheWalkerLogsEveryBadPartAndKeepsSix) {
    test::LogCapture log;
    const Json parts = Json::parse(R"([5, {}, "x", {"kind": "radial"}])");
    const Mask mask = read_mask_parts(parts);
    EXPECT_EQ(mask.count, 1);
    for (int position : {0, 1, 2})
        EXPECT_TRUE(log.has(fmt::format("editor: mask part {} rejected (", position))) << position;
    EXPECT_FALSE(log.has("editor: mask part 3 rejected"));

    Json many = Json::array();
    for (int i = 0; i < 7; ++i) many.push_back({{"kind", "radial"}, {"rx", i}});
    many.push_back(Json("bad"));
    const Mask six = read_mask_parts(many);
    EXPECT_EQ(six.count, 6);
    EXPECT_EQ(std::get<RadialShape>(six.parts[5].shape).rx, 5.0f);
    EXPECT_TRUE(log.has("editor: mask part 7 rejected"));
}

TEST(BrushTest, IdsAreSixteenHexDigitsAndReadLeniently) {
    EXPECT_EQ(serialize_brush_id(255), "00000000000000ff");
    for (std::string_view text : {"FF", "+ff", "00000000000000ff", "0000000000000000000ff"})
        EXPECT_EQ(parse_brush_id(Json(text)), 255u) << text;
    for (std::string_view text : {"-1", "", "+", "ffffffffffffffff0", "12g"}) EXPECT_FALSE(parse_brush_id(Json(text))) << text;
    EXPECT_FALSE(parse_brush_id(Json(255)));
}

TEST(BrushTest, RoundTripWithAndWithoutSeed) {
    BrushStroke stroke{.points = {{0.5f, 0.25f}, {0.75f, 0.5f}}, .size = 0.1f, .flow = 0.5f, .erase = true};
    Brush plain{.strokes = {stroke}};
    plain.id = hash_mask_strokes(plain.strokes, plain.seed);
    Brush seeded = plain;
    seeded.seed = new_mask_raster(3, 2, {0, 128, 255, 7, 9, 200});
    seeded.id = hash_mask_strokes(seeded.strokes, seeded.seed);
    EXPECT_NE(plain.id, seeded.id);

    auto written = serialize_brushes(std::vector<Brush>{plain, seeded});
    ASSERT_TRUE(written);
    EXPECT_FALSE((*written)[0].contains("seed"));
    EXPECT_TRUE((*written)[0]["strokes"][0]["points"].is_string());
    auto back = deserialize_brushes(*written);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<Brush>{plain, seeded}));
}

TEST(BrushTest, BadBrushesAreSkippedWithTheirPositions) {
    test::LogCapture log;
    const Json brushes = Json::parse(R"([
        {"id": "-1"},
        {"id": "1", "strokes": [{"points": "gA=="}]},
        [ "2", [] ],
        ["3", [], null, 4],
        {"strokes": [{"size": 0.2}]}
    ])");
    auto read = deserialize_brushes(brushes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].id, 2u);
    EXPECT_EQ((*read)[1].strokes[0].size, 0.2f);
    EXPECT_EQ((*read)[1].strokes[0].feather, 0.5f);
    EXPECT_TRUE(log.has("editor: brush 0 rejected"));
    EXPECT_TRUE(log.has("editor: brush 1 rejected (a packed stroke path ends inside a step); skipping"));
    EXPECT_TRUE(log.has("editor: brush 3 rejected"));
    EXPECT_FALSE(deserialize_brushes(Json::object()));
}

TEST(SeedTest, WrongSizesAndFormatsAreRejectedWithThePartsTexts) {
    auto wide = mask_raster::encode_seed_png(new_mask_raster(1025, 4, std::vector<std::uint8_t>(1025 * 4, 9)));
    ASSERT_TRUE(wide);
    auto refused = read_mask_seed(Json(codec::base64_encode(*wide)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "1025 x 4 texels");
    auto largest = mask_raster::encode_seed_png(new_mask_raster(1024, 1024, std::vector<std::uint8_t>(1024 * 1024, 1)));
    ASSERT_TRUE(largest);
    EXPECT_TRUE(read_mask_seed(Json(codec::base64_encode(*largest))));

    // PNGs written by ImageMagick: 8-bit RGB and 16-bit grey are refused, 8-bit grey is read.
    test::TempDir dir;
    const auto make = [&](const std::string& name, std::vector<std::string> args, const std::string& format = "") {
        std::vector<std::string> all{"convert", "-size", "4x3", "gradient:"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(format + (dir.path() / name).string());
        EXPECT_TRUE(test::run_tool(all)) << name;
        return Json(codec::base64_encode(test::read_file_text(dir.path() / name)));
    };
    for (auto [name, format, depth] : {std::tuple{"rgb.png", "PNG24:", "8"}, std::tuple{"deep.png", "", "16"}}) {
        const auto refused_png = read_mask_seed(make(name, {"-depth", depth}, format));
        ASSERT_FALSE(refused_png) << name;
        EXPECT_EQ(refused_png.error(), "not an eight-bit grayscale PNG");
    }
    auto grey = read_mask_seed(make("grey.png", {"-type", "Grayscale", "-depth", "8", "-define", "png:color-type=0"}));
    ASSERT_TRUE(grey) << grey.error();
    ASSERT_TRUE(*grey);
    EXPECT_EQ((*grey)->width, 4u);
    EXPECT_EQ((*grey)->height, 3u);
    EXPECT_EQ((*grey)->texels[0], 255);  // the gradient runs from white at the top
}

TEST(SeedTest, OurPngHasOneIdatAndTheRightHash) {
    const MaskRaster one = new_mask_raster(1, 1, {255});
    // FNV-1a of 01 00 00 00 01 00 00 00 FF.
    std::uint64_t expected = 0xcbf29ce484222325ULL;
    for (std::uint8_t b : {1, 0, 0, 0, 1, 0, 0, 0, 255}) expected = (expected ^ b) * 0x100000001b3ULL;
    EXPECT_EQ(one.hash, expected);

    auto png = mask_raster::encode_seed_png(new_mask_raster(64, 64, std::vector<std::uint8_t>(64 * 64, 3)));
    ASSERT_TRUE(png);
    const std::string text(png->begin(), png->end());
    EXPECT_EQ(text.find("IDAT"), text.rfind("IDAT"));
    EXPECT_EQ(text.substr(12, 4), "IHDR");
    EXPECT_EQ(text.substr(text.size() - 8, 4), "IEND");
}

TEST(TransformTest, QuarterTurnsAndMirrorsMoveRastersAndMasks) {
    const MaskRaster start = new_mask_raster(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    const std::array<float, 4> turn{0, -1, 1, 0};  // R: (x, y) -> (-y, x)
    MaskRaster turned = mask_raster::transform_mask_raster(start, turn);
    EXPECT_EQ(turned.width, 2u);
    EXPECT_EQ(turned.height, 4u);
    for (int i = 0; i < 3; ++i) turned = mask_raster::transform_mask_raster(turned, turn);
    EXPECT_EQ(turned, start);
    const MaskRaster mirrored = mask_raster::transform_mask_raster(start, {-1, 0, 0, 1});
    EXPECT_EQ(mirrored.texels, (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));

    Mask mask;
    mask.push(MaskPart{.shape = RadialShape{.center = {0.75f, 0.5f}, .rx = 0.2f}});
    mask.push(MaskPart{.shape = BrushShape{.id = 7}});
    transform_mask_parts(mask, {0, -1, 1, 0, 0.5f}, {{7, 9}, {7, 11}});
    const auto& radial = std::get<RadialShape>(mask.parts[0].shape);
    EXPECT_FLOAT_EQ(radial.center[0], 0.5f);
    EXPECT_FLOAT_EQ(radial.center[1], 0.75f);
    EXPECT_FLOAT_EQ(radial.rx, 0.1f);
    EXPECT_FLOAT_EQ(radial.angle, std::numbers::pi_v<float> / 2);
    EXPECT_EQ(std::get<BrushShape>(mask.parts[1].shape).id, 9u);
}

TEST(TransformTest, BrushesGetTheIdOfTheirNewContent) {
    Brush a{.strokes = {BrushStroke{.points = {{0.25f, 0.5f}}, .size = 0.1f}}};
    a.id = hash_mask_strokes(a.strokes, a.seed);
    auto [moved, ids] = transform_brushes({a, a}, {-1, 0, 0, 1, 1});
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0].first, a.id);
    EXPECT_EQ(moved[0].strokes[0].points[0], (Point{0.75f, 0.5f}));
    EXPECT_EQ(ids[0].second, hash_mask_strokes(moved[0].strokes, moved[0].seed));

    Mask uses;
    uses.push(MaskPart{.shape = BrushShape{.id = 2}});
    uses.push(MaskPart{.shape = BrushShape{.id = 2}});
    std::vector<std::uint64_t> used;
    collect_brush_ids(uses, used);
    const auto kept = retain_referenced_brushes(used, {Brush{.id = 1}, Brush{.id = 2}, Brush{.id = 2, .strokes = {{}}}},
                                                Brush{.id = 3});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].strokes.empty());  // the first brush of an id wins
}

}  // namespace
}  // namespace nuvra::editor::mask_list

namespace nuvra::editor {
namespace {

using json::Json;

TEST(HealStrokeTest, ReadsWithDefaultsAndSkipsBadStrokes) {
    test::LogCapture log;
    const Json strokes = Json::parse(R"([
        {"points": [[0.1, 0.2]]},
        {"offset": [1, 2, 3]},
        {"mode": "clone", "size": 0.5},
        {"mode": 1},
        {"mode": "smudge"},
        {"mode": {"clone": null}}
    ])");
    auto read = heal::read_heal_strokes(strokes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 4u);
    EXPECT_EQ((*read)[0], (heal::HealStroke{.points = {{0.1f, 0.2f}}}));
    EXPECT_EQ((*read)[0].size, 0.3f);
    EXPECT_EQ((*read)[0].feather, 0.02f);
    EXPECT_EQ((*read)[1].mode, heal::HealMode::Clone);
    EXPECT_EQ((*read)[2].mode, heal::HealMode::Clone);
    EXPECT_EQ((*read)[3].mode, heal::HealMode::Clone);
    EXPECT_TRUE(log.has("editor: heal stroke 1 rejected (invalid length 3, expected 2 elements in sequence); skipping"));
    EXPECT_TRUE(log.has("editor: heal stroke 4 rejected (unknown variant `smudge`, expected `heal` or `clone`)"));
    EXPECT_EQ(heal::read_heal_strokes(heal::serialize_heal_strokes(*read)), *read);
}

TEST(HealStrokeTest, OutlinesFollowTheFootprint) {
    const auto spot = heal::heal_stroke_outline(heal::HealStroke{.points = {{0.5f, 0.5f}}, .size = 0.1f}, 2.0f);
    ASSERT_EQ(spot.size(), 32u);
    EXPECT_NEAR(spot[0][0], 0.5f + 0.1f / 2.0f, 1e-6);  // horizontal radius r / aspect
    EXPECT_NEAR(spot[8][1], 0.6f, 1e-6);
    EXPECT_TRUE(heal::heal_stroke_outline(heal::HealStroke{}, 1.0f).empty());
    // Clamped sizes: 1.0 draws with 0.3, 0 with 0.002.
    EXPECT_NEAR(heal::heal_stroke_outline(heal::HealStroke{.points = {{0, 0}}, .size = 1.0f}, 1.0f)[0][0], 0.3f, 1e-6);
    EXPECT_NEAR(heal::heal_stroke_outline(heal::HealStroke{.points = {{0, 0}}, .size = 0}, 1.0f)[0][0], 0.002f, 1e-6);
    // Two far points are joined by samples r / 2 apart; no outline point lies inside another
    // sample's disc.
    const auto line = heal::heal_stroke_outline(heal::HealStroke{.points = {{0.2f, 0.5f}, {0.8f, 0.5f}}, .size = 0.1f}, 1.0f);
    EXPECT_GT(line.size(), 32u);
    for (const auto& p : line) {
        for (int k = 0; k <= 12; ++k) EXPECT_GE(std::hypot(p[0] - (0.2f + 0.05f * k), p[1] - 0.5f), 0.0999f - 1e-6f);
    }
}

TEST(DepthItemTest, ReadsStrokesAndAreasAndSkipsBadItems) {
    test::LogCapture log;
    auto items = depth::read_depth_items(Json::parse(R"([
        5,
        {"tool": "push"},
        {"area": {"effect": "shift", "amount": 0.2}, "tool": "nearer"},
        {"area": {"effect": "ramp", "from": [0, 0], "from-value": 0, "to": [1, 1]}},
        {"tool": {"grow": null}, "points": "gIAEgIACAICABP//AQA="},
        {"tool": "lift"}
    ])"));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ(std::get<depth::DepthStroke>((*items)[0]), depth::DepthStroke{.tool = depth::DepthTool::Push});
    const auto& area = std::get<depth::AreaRepr>((*items)[1]);
    EXPECT_EQ(area.mask.count, 0);
    EXPECT_EQ(std::get<depth::ShiftEffect>(area.effect).amount, 0.2f);
    EXPECT_EQ(std::get<depth::DepthStroke>((*items)[2]).points.size(), 3u);
    EXPECT_TRUE(log.has("editor: depth item 0 rejected"));
    EXPECT_TRUE(log.has("editor: depth item 3 rejected (missing field `to-value`); skipping"));
    EXPECT_TRUE(log.has("editor: depth item 5 rejected (unknown variant `lift`"));
    EXPECT_EQ(depth::read_depth_items(depth::serialize_depth_items(*items)), *items);
}

TEST(DepthItemTest, TheChangeKeyFollowsTheContent) {
    EXPECT_EQ(depth::depth_items_key({}), 0u);
    depth::AreaRepr area;
    area.mask.push(mask_list::MaskPart{});
    const std::vector<depth::DepthItem> items = {depth::DepthStroke{.points = {{0.5f, 0.5f}}}, area};
    const std::uint64_t key = depth::depth_items_key(items);
    EXPECT_NE(key, 0u);
    auto inverted = items;
    std::get<depth::AreaRepr>(inverted[1]).mask.parts[0].invert = true;
    EXPECT_NE(depth::depth_items_key(inverted), key);
    const std::vector<depth::DepthItem> swapped = {items[1], items[0]};
    EXPECT_NE(depth::depth_items_key(swapped), key);
    EXPECT_EQ(depth::depth_items_key(items), key);
}

}  // namespace
}  // namespace nuvra::editor

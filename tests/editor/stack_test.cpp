// Edit operations: the reader's table of forms and refusals, the writer's keys and numbers, the
// stored stack text, neutrality, the compiled parameter block and look blending.
#include <gtest/gtest.h>

#include <cmath>

#include "core/codec/codec.h"
#include "editor/stack/edit_params.h"
#include "editor/stack/looks.h"
#include "editor/stack/stack_text.h"
#include "support/log_capture.h"

namespace nuvra::editor::stack {
namespace {

EditOp read(std::string_view text) {
    auto op = deserialize_edit_op(Json::parse(text));
    EXPECT_TRUE(op) << text << ": " << (op ? "" : op.error());
    return op ? *op : EditOp{};
}

std::string refusal(std::string_view text) {
    auto op = deserialize_edit_op(Json::parse(text));
    EXPECT_FALSE(op) << text;
    return op ? "" : op.error();
}

std::string written(const EditOp& op) { return serialize_edit_op(op)->dump(); }

TEST(EditOpReaderTest, MissingKeysTakeDefaultsAndUnknownKeysAreIgnored) {
    EXPECT_EQ(std::get<GrainParams>(read(R"({"tool": "grain"})")), (GrainParams{0, 0.5f}));
    EXPECT_EQ(std::get<GrainParams>(read(R"({"tool": "grain", "amount": 0.25, "size": 3, "zzz": [1]})")),
              (GrainParams{0.25f, 3.0f}));
    EXPECT_EQ(std::get<GrainParams>(read(R"(["grain", 0.25])")), (GrainParams{0.25f, 0.5f}));
    read(R"({"tool": "swap-eyes", "anything": {"x": 1}})");
    EXPECT_EQ(std::get<LightParams>(read(R"({"tool": "light", "exposure": 1e40})")).exposure, INFINITY);
    EXPECT_FALSE(std::get<HdrParams>(read(R"({"tool": "hdr", "on": null})")).on);
    EXPECT_EQ(std::get<AlignParams>(read(R"({"tool": "align", "tilt-deg": 2})")).roll_deg, 2.0f);
    EXPECT_EQ(std::get<AlignParams>(read(R"({"tool": "align", "stretch": 2})")).scale, 2.0f);
    EXPECT_EQ(std::get<AlignParams>(read(R"({"tool": "align"})")).scale, 0.0f);
    EXPECT_EQ(std::get<ColorMatchParams>(read(R"({"tool": "color-match", "gain": [10, 20, 30]})")).matrix,
              (Matrix3{{{10, 0, 0}, {0, 20, 0}, {0, 0, 30}}}));
    EXPECT_EQ(std::get<ColorMatchParams>(read(R"({"tool": "color-match", "matrix": [[1,2,3],[4,5,6],[7,8,9]], "gain": [1,1,1]})"))
                  .matrix[1][0],
              4.0f);
    EXPECT_EQ(std::get<ColorMatchParams>(read(R"({"tool": "color-match"})")).matrix, kIdentity3);
    const auto warp = std::get<WarpParams>(read(R"({"tool":"warp","assists":[{},{},{},{},{},{}]})"));
    EXPECT_EQ(warp, WarpParams{});
    const auto orient = std::get<OrientParams>(read(R"({"tool": "orient", "left": {"turns": 5, "mirror": true}})"));
    EXPECT_EQ(orient.left, (EyeOrientation{.mirror = true, .turns = 1}));
    const auto geometry = std::get<GeometryParams>(read(R"({"tool": "geometry", "perspective": [0.1, 0.2]})"));
    EXPECT_EQ(geometry.perspective, (Perspective{0.1f, 0.2f}));
    EXPECT_EQ(geometry.crop, (Rect{0, 0, 1, 1}));
    EXPECT_FALSE(geometry.chosen_crop);
    EXPECT_EQ(std::get<DepthShapeParams>(read(R"({"tool": "depth-shape"})")), DepthShapeParams{});
}

TEST(EditOpReaderTest, RefusalsNameTheProblem) {
    const struct {
        std::string_view text;
        std::string error;
    } cases[] = {
        {R"({"tool": "Grain"})", "unknown variant `Grain`, expected one of `swap-eyes`, `light`, `hdr`"},
        {R"({"tool": 11})", "invalid type: integer `11`, expected variant identifier"},
        {R"({})", "missing field `tool`"},
        {R"([])", "missing field `tool`"},
        {R"(5)", "invalid type: integer `5`, expected internally tagged enum EditOp"},
        {R"(["swap-eyes", 1])", "invalid length 1, expected 0 elements in sequence"},
        {R"(["grain", 0.25, 3, 4])", "invalid length 3, expected 2 elements in sequence"},
        {R"({"tool": "light", "exposure": "0.5"})", "invalid type: string \"0.5\", expected f32"},
        {R"({"tool": "light", "exposure": null})", "invalid type: null, expected f32"},
        {R"({"tool": "hdr", "on": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"tool": "hsl", "hue": [1, 2, 3, 4, 5, 6, 7]})", "invalid length 7, expected an array of length 8"},
        {R"({"tool": "hsl", "hue": [1, 2, 3, 4, 5, 6, 7, 8, 9]})", "invalid length 9, expected 8 elements in sequence"},
        {R"({"tool": "align", "roll-deg": 1, "tilt-deg": 2})", "duplicate field `roll-deg`"},
        {R"({"tool": "warp", "assists": [{}]})", "invalid length 1, expected an array of length 6"},
        {R"({"tool": "warp", "assists": [{}, {}, {}, {}, {}, null]})", "invalid type: null, expected struct AssistPoint"},
        {R"({"tool": "warp", "link": "zz"})", "unknown variant `zz`, expected one of `linked`, `opposed`, `single`"},
        {R"({"tool": "orient", "left": {"turns": 256}})", "invalid value: integer `256`, expected u8"},
        {R"({"tool": "orient", "left": {"turns": -1}})", "invalid value: integer `-1`, expected u8"},
        {R"({"tool": "orient", "left": {"turns": 2.0}})", "invalid type: floating point `2.0`, expected u8"},
        {R"({"tool": "geometry", "perspective": 3})", "invalid type: integer `3`, expected struct Perspective"},
        {R"({"tool": "local", "adjustments": [5]})", "invalid type: integer `5`, expected struct LocalRepr"},
        {R"({"tool": "local", "brushes": {}})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) EXPECT_TRUE(refusal(c.text).starts_with(c.error)) << c.text << " gave " << refusal(c.text);
}

TEST(EditOpReaderTest, AnUnknownLensCharacterIsLoggedAndIdeal) {
    test::LogCapture log;
    EXPECT_EQ(std::get<LensParams>(read(R"({"tool": "lens", "character": "zz"})")).character, LensCharacter::Ideal);
    EXPECT_TRUE(log.has("editor: unknown lens character (unknown variant `zz`"));
    EXPECT_EQ(std::get<LensParams>(read(R"({"tool": "lens", "character": "kit-zoom"})")).character, LensCharacter::KitZoom);
}

TEST(EditOpReaderTest, LocalItemsReadPartsAndLegacyMasks) {
    auto item = [](std::string_view text) { return deserialize_local_item(Json::parse(text)); };
    EXPECT_EQ(*item("{}"), LocalAdjustment{});
    const auto set = *item(R"({"amount": 1.5, "temperature": 2, "sharpness": 3, "adjustments": {"amount": 9}})");
    EXPECT_EQ(set.amount, 1.5f);
    EXPECT_EQ(set.sharpness, 3.0f);
    EXPECT_FALSE(item("[]"));
    const auto legacy = *item(R"({"mask": {"cx": 0.25}})");
    ASSERT_EQ(legacy.mask.count, 1);
    EXPECT_EQ(std::get<mask_list::RadialShape>(legacy.mask.parts[0].shape),
              (mask_list::RadialShape{.center = {0.25f, 0.5f}, .rx = 0.3f, .ry = 0.3f, .angle = 0, .feather = 0.5f}));
    const auto array_form = *item(R"({"mask": [0.1, 0.2, 0.7, 0.4]})");
    EXPECT_EQ(std::get<mask_list::RadialShape>(array_form.mask.parts[0].shape).rx, 0.7f);
    EXPECT_FALSE(item(R"({"mask": [0.1, 0.2, 0.7, 0.4, 5]})"));
    EXPECT_EQ(std::get<mask_list::RadialShape>(item(R"({"parts": [{"kind": "radial", "rx": 0.1}], "mask": {"cx": 0.25}})")
                                                   ->mask.parts[0]
                                                   .shape)
                  .rx,
              0.1f);
    EXPECT_EQ(item(R"({"parts": [5], "mask": {"cx": 0.25}})")->mask.count, 1);
    EXPECT_FALSE(item(R"({"parts": [{"kind": "radial"}], "mask": 5})"));
    const auto unclamped = *item(R"({"mask": {"radius": -1, "cx": 1e40}})");
    EXPECT_EQ(std::get<mask_list::RadialShape>(unclamped.mask.parts[0].shape).rx, -1.0f);
}

TEST(EditOpWriterTest, ALensOpWithOnlyFocusWritesBackInKeyOrder) {
    const EditOp lens = read(R"({"tool":"lens","focus":1})");
    EXPECT_EQ(std::get<LensParams>(lens), (LensParams{.aperture = 0, .focus = 1, .highlights = 0.5f}));
    EXPECT_EQ(written(lens), R"({"aperture":0.0,"character":"ideal","focus":1.0,"highlights":0.5,"tool":"lens"})");
}

TEST(EditOpWriterTest, WritesCurrentNamesNullsAndOptionalKeys) {
    EXPECT_EQ(written(read(R"({"tool": "align", "tilt-deg": 2})")),
              R"({"keystone-horizontal":0.0,"keystone-vertical":0.0,"roll-deg":2.0,"scale":0.0,"tool":"align","vertical":0.0})");
    EXPECT_EQ(written(read(R"({"tool": "color-match", "gain": [1, 2, 3]})")),
              R"({"matrix":[[1.0,0.0,0.0],[0.0,2.0,0.0],[0.0,0.0,3.0]],"offset":[0.0,0.0,0.0],"tool":"color-match","vignette":[0.0,0.0]})");
    EXPECT_EQ(written(HdrParams{}), R"({"on":null,"tool":"hdr"})");
    EXPECT_EQ(written(DepthShapeParams{}), R"({"contrast":0.0,"far":0.0,"near":1.0,"tool":"depth-shape"})");
    EXPECT_EQ(written(LocalStack{}), R"({"adjustments":[],"brushes":[],"tool":"local"})");
    EXPECT_EQ(written(DepthStack{}), R"({"strokes":[],"tool":"depth"})");
    EXPECT_EQ(written(SwapEyesParams{}), R"({"tool":"swap-eyes"})");
    EXPECT_EQ(written(LightParams{.exposure = 0.1f}).substr(0, 43), R"({"blacks":0.0,"contrast":0.0,"exposure":0.1)");
    EXPECT_TRUE(written(LightParams{.exposure = NAN}).find(R"("exposure":null)") != std::string::npos);

    // Every kind's default, written and read back, is itself.
    for (std::size_t kind = 0; kind < kOpKindCount; ++kind) {
        EditOp op = read(fmt::format(R"({{"tool": "{}"}})", kOpTags[kind]));
        EXPECT_EQ(deserialize_edit_op(*serialize_edit_op(op)), op) << kOpTags[kind];
    }
}

TEST(StackTextTest, AnUnknownToolBesideAKnownOneGivesOneRowAndOneWarning) {
    test::LogCapture log;
    const Json entries = Json::parse(R"([{"op":{"tool":"nope"}},{"op":{"tool":"swap-eyes"},"enabled":false}])");
    const EditStack stack = read_stack_entries(entries);
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(op_kind(stack[0].op), OpKind::SwapEyes);
    EXPECT_FALSE(stack[0].enabled);
    EXPECT_EQ(log.matching("rejected").size(), 1u);
    EXPECT_TRUE(log.has("editor: edit-stack entry 0 rejected (unknown variant `nope`"));

    const EditStack enabled = read_stack_entries(Json::parse(R"([{"op":{"tool":"grain"}}, [{"tool":"grain"}, false], [], 7])"));
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_TRUE(enabled[0].enabled);
    EXPECT_FALSE(enabled[1].enabled);
}

TEST(StackTextTest, EncodesAsDeflateBase64AndDecodesBack) {
    const EditStack swap = {EditEntry{.op = SwapEyesParams{}}};
    auto text = encode_edit_stack(swap);
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->starts_with("deflate:"));
    auto packed = codec::base64_decode(std::string_view(*text).substr(8));
    ASSERT_TRUE(packed);
    EXPECT_EQ((*packed)[0], 0x78);
    EXPECT_EQ((*packed)[1], 0xDA);
    auto plain = codec::zlib_inflate(*packed, 1000);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), R"({"entries":[{"enabled":true,"op":{"tool":"swap-eyes"}}]})");
    EXPECT_EQ(decode_stored_stack(*text), swap);
    EXPECT_EQ(decode_stored_stack("  " + *text + "\n"), swap);

    // The older form: base64 of the JSON without compression.
    const EditStack light = {EditEntry{.op = LightParams{.exposure = 0.5f}, .enabled = false}};
    EXPECT_EQ(decode_stored_stack(codec::base64_encode(std::string_view(R"({"entries":[[{"tool":"light","exposure":0.5},false]],"x":1})"))),
              light);
    EXPECT_EQ(decode_stored_stack(codec::base64_encode(std::string_view(R"([[{"op":{"tool":"light","exposure":0.5},"enabled":false}]])"))),
              light);
}

TEST(StackTextTest, DamagedTextsStartEmptyWithTheirReasons) {
    test::LogCapture log;
    const auto deflated = [](std::string_view json_text) {
        auto packed = codec::zlib_compress({reinterpret_cast<const std::uint8_t*>(json_text.data()), json_text.size()}, 9);
        return "deflate:" + codec::base64_encode(*packed);
    };
    EXPECT_FALSE(decode_stored_stack("deflate:"));
    EXPECT_TRUE(log.has("editor: edit-stack inflate failed: "));
    EXPECT_FALSE(decode_stored_stack("not base64!"));
    EXPECT_TRUE(log.has("editor: edit-stack base64 decode failed: "));
    EXPECT_FALSE(decode_stored_stack(deflated(R"({"entries":null})")));
    EXPECT_FALSE(decode_stored_stack(deflated(R"({"entries":{}})")));
    EXPECT_FALSE(decode_stored_stack(deflated(R"({"entries":[],"entries":[]})")));
    EXPECT_FALSE(decode_stored_stack(deflated(R"({"entries":[]} x)")));
    EXPECT_TRUE(log.has("editor: edit-stack parse failed, starting empty: "));
    EXPECT_EQ(decode_stored_stack(deflated(R"({"other":1})")), EditStack{});
    EXPECT_EQ(decode_stored_stack(deflated("[]")), EditStack{});

    // A stack that inflates past the cap (here a small one) is not read at all.
    const std::string big = deflated(R"({"entries":[)" + std::string(5000, ' ') + "]}");
    EXPECT_EQ(decode_stored_stack(big, 5000).error(), "inflates past 5000 bytes");
    EXPECT_TRUE(log.has("editor: edit-stack inflates past 5000 bytes, starting empty"));
    EXPECT_EQ(decode_stored_stack(big, 5014), EditStack{});
}

TEST(StackTextTest, NonFiniteValuesAreNotStoredButAnUnsetHdrIs) {
    test::LogCapture log;
    auto nan = encode_edit_stack({EditEntry{.op = LightParams{.exposure = NAN}}});
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().kind, EncodeRefusal::Kind::NonFinite);
    EXPECT_TRUE(log.has("editor: edit-stack holds a non-finite value; leaving the sidecar as it is"));
    const EditStack hdr = {EditEntry{.op = HdrParams{}}};
    auto text = encode_edit_stack(hdr);
    ASSERT_TRUE(text);
    EXPECT_EQ(decode_stored_stack(*text), hdr);
}

TEST(NeutralTest, EachKindIsNeutralOnlyAtItsNeutralValues) {
    EXPECT_FALSE(op_is_neutral(SwapEyesParams{}));
    EXPECT_TRUE(op_is_neutral(LightParams{}));
    EXPECT_FALSE(op_is_neutral(LightParams{.exposure = 0.0000001f}));
    EXPECT_FALSE(op_is_neutral(LightParams{.exposure = NAN}));
    EXPECT_TRUE(op_is_neutral(LightParams{.exposure = -0.0f}));
    EXPECT_FALSE(op_is_neutral(GrainParams{.amount = 0, .size = 0.6f}));
    EXPECT_FALSE(op_is_neutral(HdrParams{.on = false}));
    EXPECT_TRUE(op_is_neutral(HdrParams{}));
    EXPECT_TRUE(op_is_neutral(LocalStack{.brushes = {Brush{.id = 1}}}));
    WarpParams warp;
    warp.assists[0] = AssistPoint{.anchor = {0.3f, 0.3f}, .shift = {0.01f, 0}, .radius = 0.2f};
    EXPECT_FALSE(op_is_neutral(warp));
    warp.assists[0].radius = 0;
    EXPECT_TRUE(op_is_neutral(warp));
    warp.disp[3][1] = NAN;
    EXPECT_TRUE(warp_grid_displaced(warp));
    EXPECT_FALSE(op_is_neutral(GeometryParams{.chosen_crop = Rect{0, 0, 1, 1}}));
    EXPECT_TRUE(op_is_neutral(GeometryParams{}));
    EXPECT_FALSE(op_is_neutral(LensParams{.character = LensCharacter::Swirl}));
    EXPECT_FALSE(op_is_neutral(OrientParams{.right = {.turns = 1}}));
}

TEST(CompileTest, TheLastEnabledRowOfAKindWins) {
    const EditStack stack = {
        {.op = LightParams{.exposure = 1}},  {.op = LightParams{.exposure = 2}},  {.op = SwapEyesParams{}},
        {.op = SwapEyesParams{}},            {.op = SwapEyesParams{}, .enabled = false},
        {.op = ColorMatchParams{.matrix = {{{3, NAN, 0}, {0, 1, 0}, {0, 0, 1}}}, .vignette = {-4, 0}}},
        {.op = HdrParams{.on = false}}};
    EditParams p = compile_edit_stack(stack);
    EXPECT_EQ(p.light.exposure, 2.0f);
    EXPECT_FALSE(p.swap_eyes);
    EXPECT_EQ(p.color_match.matrix[0][0], 2.0f);
    EXPECT_EQ(p.color_match.matrix[0][1], 0.0f);
    EXPECT_EQ(p.color_match.vignette[0], -1.0f);
    EXPECT_EQ(p.hdr, 0);
    EditStack disabled = stack;
    disabled[1].enabled = false;
    EXPECT_EQ(compile_edit_stack(disabled).light.exposure, 1.0f);
    EXPECT_EQ(compile_edit_stack({}), EditParams{});

    LocalStack local;
    for (int i = 0; i < 11; ++i) local.adjustments.push_back(LocalAdjustment{.exposure = static_cast<float>(i)});
    HealStack heal{.strokes = {heal::HealStroke{.points = {{0.5f, 0.5f}}}}};
    p = compile_edit_stack(EditStack{{.op = local}, {.op = heal}});
    EXPECT_EQ(p.local_count, 8u);
    EXPECT_EQ(p.local[7].exposure, 7.0f);
    EXPECT_NE(p.heal_key, 0u);
    heal.strokes[0].points[0][0] = 0.6f;
    EXPECT_NE(compile_edit_stack(EditStack{{.op = heal}}).heal_key, p.heal_key);
    EXPECT_EQ(compile_edit_stack(EditStack{{.op = HealStack{}}}).heal_key, 0u);
}

TEST(CompileTest, GeometryKeysSeeConvergenceOnlyWhenAsked) {
    const EditParams base = compile_edit_stack({});
    const EditParams shifted = compile_edit_stack(EditStack{{.op = ConvergenceParams{.shift = 0.01f}}});
    EXPECT_NE(edit_geometry_key(base), edit_geometry_key(shifted));
    EXPECT_EQ(hash_edit_geometry(base), hash_edit_geometry(shifted));
    const EditParams chosen = compile_edit_stack(EditStack{{.op = GeometryParams{.chosen_crop = Rect{0.1f, 0, 0.5f, 1}}}});
    EXPECT_EQ(edit_geometry_key(base), edit_geometry_key(chosen));
}

TEST(LookBlendTest, AmountsInterpolateWithinLimits) {
    const std::vector<EditOp> from = {LightParams{.exposure = 1}, VignetteParams{.intensity = 0.3f}};
    const std::vector<EditOp> to = {LightParams{.exposure = 2}, GradeParams{.hue = {0.1f}, .sat = {0.5f}}};
    auto at = [&](float t) { return blend_look_ops(from, to, t); };
    EXPECT_EQ(std::get<LightParams>(at(1)[0]).exposure, 2.0f);
    EXPECT_EQ(at(1).size(), 2u);  // the vignette blends to neutral and is dropped
    EXPECT_EQ(std::get<LightParams>(at(2)[0]).exposure, 3.0f);
    EXPECT_EQ(std::get<LightParams>(at(5)[0]).exposure, 3.0f);
    EXPECT_EQ(std::get<LightParams>(at(-1)[0]).exposure, 1.0f);
    EXPECT_EQ(std::get<LightParams>(blend_look_ops(std::vector<EditOp>{LightParams{.exposure = 1.5f}},
                                                   std::vector<EditOp>{LightParams{.exposure = 3}}, 2)[0])
                  .exposure,
              3.0f);
    const auto hue = blend_look_ops(std::vector<EditOp>{GradeParams{.hue = {0.9f}, .sat = {0.5f}}},
                                    std::vector<EditOp>{GradeParams{.hue = {0.1f}, .sat = {0.5f}}}, 0.5f);
    EXPECT_NEAR(std::get<GradeParams>(hue[0]).hue[0], 0.0f, 1e-6);
    EXPECT_TRUE(blend_look_ops(std::vector<EditOp>{}, std::vector<EditOp>{VignetteParams{.intensity = -0.4f}}, 1).empty());
}

TEST(LookBlendTest, ReplacingLookKindsKeepsTheOtherRows) {
    EditStack stack = {{.op = GeometryParams{.rotation_deg = 1}}, {.op = LightParams{}}, {.op = LocalStack{}},
                       {.op = CurveParams{}, .enabled = false}};
    replace_look_ops(stack, std::vector<EditOp>{ColorParams{}, GrainParams{}});
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(op_kind(stack[0].op), OpKind::Geometry);
    EXPECT_EQ(op_kind(stack[1].op), OpKind::Local);
    EXPECT_EQ(op_kind(stack[2].op), OpKind::Color);
    EXPECT_TRUE(stack[3].enabled);
    for (std::size_t i = 0; i < kBuiltinLookCount; ++i) {
        const auto ops = builtin_look_ops(i);
        ASSERT_TRUE(ops);
        for (const EditOp& op : *ops) EXPECT_TRUE(is_look_kind(op_kind(op))) << i;
    }
    EXPECT_EQ(std::get<ColorParams>((*builtin_look_ops(10))[1]).saturation, -1.0f);
    EXPECT_FALSE(builtin_look_ops(12));
}

}  // namespace
}  // namespace nuvra::editor::stack

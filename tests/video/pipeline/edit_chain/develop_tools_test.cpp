// Each develop tool on a small stereo pair: both eyes as the chain renders them against the
// processor reference of the tool's formula, within one 8-bit step; the same for the export's
// full-size eyes read back into memory.
#include <string_view>

#include "video/pipeline/edit_chain/chain_fixture.h"

namespace nuvra::video::pipeline::edit_chain::test {
namespace {

using namespace editor::stack;
namespace ml = editor::mask_list;

constexpr float kStep = 1.0f / 255.0f;

struct ToolCase {
    const char* tool;
    std::vector<EditEntry> stack;
};

ml::Brush painted_brush() {
    ml::BrushStroke stroke;
    stroke.points = {{0.2f, 0.3f}, {0.5f, 0.55f}, {0.8f, 0.4f}};
    stroke.size = 0.18f;
    stroke.feather = 0.6f;
    stroke.flow = 0.8f;
    ml::Brush brush;
    brush.strokes = {stroke};
    brush.id = ml::hash_mask_strokes(brush.strokes, std::nullopt);
    return brush;
}

EditEntry brushed_exposure() {
    const ml::Brush brush = painted_brush();
    LocalAdjustment item;
    item.exposure = 1.2f;
    item.saturation = -0.4f;
    item.amount = 0.9f;
    item.mask.push({.shape = ml::BrushShape{brush.id}});
    LocalStack local;
    local.adjustments = {item};
    local.brushes = {brush};
    return {local};
}

std::vector<ToolCase> tool_cases() {
    return {
        {"exposure", {{LightParams{.exposure = 0.7f}}}},
        {"contrast", {{LightParams{.contrast = 0.6f}}}},
        {"highlights and shadows", {{LightParams{.highlights = -0.5f, .shadows = 0.6f}}}},
        {"white balance", {{ColorParams{.temperature = 0.4f, .tint = -0.3f}}}},
        {"saturation", {{ColorParams{.vibrance = 0.3f, .saturation = 0.5f}}}},
        {"curves", {{CurveParams{.shadows = 0.3f, .darks = 0.1f, .lights = -0.2f, .highlights = 0.15f}}}},
        {"crop and rotation", {{GeometryParams{.rotation_deg = 8, .crop = {0.1f, 0.15f, 0.7f, 0.6f}}}}},
        {"denoise", {{DetailsParams{.nr_luma = 0.8f, .nr_chroma = 0.6f}}}},
        {"local brush with a mask", {brushed_exposure()}},
        {"a stack of several",
         {{LightParams{.exposure = 0.4f, .contrast = 0.3f, .shadows = 0.2f}},
          {ColorParams{.temperature = -0.2f, .saturation = 0.3f}},
          {CurveParams{.darks = 0.15f, .lights = -0.1f}},
          {GeometryParams{.rotation_deg = -5, .crop = {0.05f, 0.05f, 0.85f, 0.8f}}},
          {DetailsParams{.nr_luma = 0.5f}}}},
    };
}

// The brush items the editor hands the chain for a stack's local adjustments.
std::vector<BrushItem> brush_items_of(const std::vector<EditEntry>& stack) {
    std::vector<BrushItem> items;
    for (const EditEntry& e : stack)
        if (const auto* local = std::get_if<LocalStack>(&e.op))
            for (const ml::Brush& b : local->brushes) items.push_back({.strokes = b.strokes, .key = b.id});
    return items;
}

// The reference of one eye: extraction, denoise when asked, brush masks, develop.
Picture expected_eye(const Picture& frame, const std::vector<EditEntry>& stack, std::size_t view, std::uint32_t w, std::uint32_t h,
                     float aspect) {
    const EditParams p = compile_edit_stack(stack);
    Picture eye = reference::extract(frame, p, view, w, h, aspect);
    if (p.details.nr_luma > 0 || p.details.nr_chroma > 0) eye = reference::denoise(eye, p.details.nr_luma, p.details.nr_chroma);
    std::vector<float> layer;
    const auto items = brush_items_of(stack);
    if (!items.empty()) {
        const float corrected = reference::corrected_aspect(p, aspect);
        const PictureTransform t{eye_view_transform(p, true, corrected), corrected, corrected};
        layer = reference::brush_layer(place_dabs(items[0].strokes, t), w, h);
    }
    Picture out = eye;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::vector<float> weights;
            if (!layer.empty()) weights.push_back(layer[std::size_t{y} * w + x]);
            out.at(x, y) = reference::develop(eye.at(x, y), p, weights);
        }
    return out;
}

TEST_F(ChainTest, EachDevelopToolMatchesItsReferenceInBothEyes) {
    for (const ToolCase& c : tool_cases()) {
        SCOPED_TRACE(c.tool);
        chain_->set_brush_items(brush_items_of(c.stack));
        run_frame(c.stack);
        for (std::size_t view = 0; view < 2; ++view) {
            const Picture got = read(outputs_[view]);
            const Picture want = expected_eye(frame_, c.stack, view, kEyeWidth, kHeight, static_cast<float>(kEyeWidth) / kHeight);
            EXPECT_LE(max_difference(got, want), kStep) << "view " << view;
        }
    }
}

TEST_F(ChainTest, EditsMoveThePictureAwayFromTheUneditedOne) {
    // Guards the reference against agreeing with a chain that does nothing.
    run_frame({});
    const Picture plain = read(outputs_[0]);
    EXPECT_LE(max_difference(plain, reference::extract(frame_, EditParams{}, 0, kEyeWidth, kHeight, 1.5f)), kStep);
    for (const ToolCase& c : tool_cases()) {
        chain_->set_brush_items(brush_items_of(c.stack));
        run_frame(c.stack);
        EXPECT_GT(max_difference(read(outputs_[0]), plain), 3 * kStep) << c.tool;
    }
}

Picture picture_of(const std::vector<std::uint16_t>& halves, std::uint32_t width, std::uint32_t height) {
    Picture p{width, height, std::vector<Rgb>(std::size_t{width} * height)};
    for (std::size_t i = 0; i < p.texels.size(); ++i)
        p.texels[i] = {half_to_float(halves[4 * i]), half_to_float(halves[4 * i + 1]), half_to_float(halves[4 * i + 2])};
    return p;
}

TEST_F(ChainTest, AnExportReadsBothEyesBackAsTheReferenceDevelopsThem) {
    using Outcome = EditExport::Outcome;
    EXPECT_EQ(value(run_edit_export(*chain_)).outcome, Outcome::Unavailable);
    const std::vector<ToolCase> cases = tool_cases();
    for (const char* tool : {"a stack of several", "local brush with a mask"}) {
        SCOPED_TRACE(tool);
        const auto& stack = std::ranges::find(cases, std::string_view(tool), &ToolCase::tool)->stack;
        chain_->set_brush_items(brush_items_of(stack));
        run_frame(stack);
        EditExport rendition = value(run_edit_export(*chain_));
        ASSERT_EQ(rendition.outcome, Outcome::Done);
        EXPECT_FALSE(value(export_readback(*chain_, std::move(rendition))));
        ASSERT_TRUE(device().queue().wait(device().queue().last_submitted(), std::chrono::seconds(60)));
        const std::optional<ExportPixels> pixels = take_export_readback(*chain_);
        ASSERT_TRUE(pixels.has_value());
        ASSERT_EQ(pixels->width, kEyeWidth);
        ASSERT_EQ(pixels->height, kHeight);
        ASSERT_EQ(pixels->eyes.size(), 2u);
        for (std::size_t view = 0; view < 2; ++view) {
            const Picture want = expected_eye(frame_, stack, view, kEyeWidth, kHeight, static_cast<float>(kEyeWidth) / kHeight);
            EXPECT_LE(max_difference(picture_of(pixels->eyes[view], kEyeWidth, kHeight), want), kStep) << "view " << view;
        }
        EXPECT_FALSE(take_export_readback(*chain_).has_value()) << "the pixels are handed over once";
    }
}

TEST_F(ChainTest, AnExportWaitsForThePreviewAndForTheReadBackInFlight) {
    using Outcome = EditExport::Outcome;
    const std::vector<EditEntry> stack = tool_cases().front().stack;
    run_frame(stack);

    // An edit the preview has not shown yet, or the original on screen, is not exported.
    chain_->set_wanted(compile_edit_stack({}));
    EXPECT_EQ(value(run_edit_export(*chain_)).outcome, Outcome::Retry);
    chain_->set_wanted(compile_edit_stack(stack));
    chain_->set_editor_flags({.show_original = true});
    EXPECT_EQ(value(run_edit_export(*chain_)).outcome, Outcome::Retry);
    chain_->set_editor_flags({});

    EditExport first = value(run_edit_export(*chain_)), late = value(run_edit_export(*chain_));
    ASSERT_EQ(first.outcome, Outcome::Done);
    ASSERT_EQ(late.outcome, Outcome::Done);
    EXPECT_FALSE(value(export_readback(*chain_, std::move(first))));
    EXPECT_EQ(value(run_edit_export(*chain_)).outcome, Outcome::Retry) << "a read-back is in flight";
    EXPECT_TRUE(value(export_readback(*chain_, std::move(late)))) << "a late export is dropped";
    ASSERT_TRUE(device().queue().wait(device().queue().last_submitted(), std::chrono::seconds(60)));
    ASSERT_TRUE(take_export_readback(*chain_).has_value());
    EXPECT_EQ(value(run_edit_export(*chain_)).outcome, Outcome::Done) << "the slot is free again";
}

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain::test

// Each develop tool on a small stereo pair: both eyes as the chain renders them against the
// processor reference of the tool's formula, within one 8-bit step.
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

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain::test

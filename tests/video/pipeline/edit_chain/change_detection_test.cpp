// What the chain records when one input changes: each stage runs only when what it depends on
// changed (counted passes), and draft mode while changes come fast on a long picture.
#include <fmt/core.h>

#include "video/pipeline/edit_chain/chain_fixture.h"

namespace nuvra::video::pipeline::edit_chain::test {
namespace {

using namespace editor::stack;

PassCounts delta(const PassCounts& after, const PassCounts& before) {
    return {after.extract - before.extract,     after.analysis - before.analysis,     after.denoise - before.denoise,
            after.brush - before.brush,         after.mask_weights - before.mask_weights, after.develop - before.develop,
            after.draft_blit - before.draft_blit, after.histogram - before.histogram, after.overlay - before.overlay,
            after.thumbnails - before.thumbnails, after.eye_depth - before.eye_depth};
}

std::string describe(const PassCounts& c) {
    return fmt::format("extract {} analysis {} denoise {} brush {} weights {} develop {} histogram {}", c.extract, c.analysis, c.denoise,
                       c.brush, c.mask_weights, c.develop, c.histogram);
}

TEST_F(ChainTest, OneChangedInputRerunsOnlyTheStagesThatDependOnIt) {
    const std::vector<EditEntry> base{{LightParams{.exposure = 0.2f}}, {DetailsParams{.nr_luma = 0.3f}}};
    struct Case {
        const char* change;
        std::vector<EditEntry> stack;
        std::uint64_t source_identity;
        PassCounts want;
    };
    const Case cases[] = {
        {"nothing", base, 7, {}},
        {"exposure", {{LightParams{.exposure = 0.5f}}, {DetailsParams{.nr_luma = 0.3f}}}, 7, {.develop = 2, .histogram = 1}},
        {"crop",
         {{LightParams{.exposure = 0.2f}}, {DetailsParams{.nr_luma = 0.3f}}, {GeometryParams{.crop = {0.1f, 0, 0.9f, 1}}}},
         7,
         {.extract = 2, .analysis = 1, .denoise = 2, .develop = 2, .histogram = 1}},
        {"noise reduction", {{LightParams{.exposure = 0.2f}}, {DetailsParams{.nr_luma = 0.6f}}}, 7, {.denoise = 2, .develop = 2, .histogram = 1}},
        {"a new picture", base, 8, {.extract = 2, .analysis = 1, .denoise = 2, .develop = 2, .histogram = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        run_frame(base);  // settle on the base
        const PassCounts before = chain_->pass_counts();
        EditFrameInputs in = inputs();
        in.source_identity = c.source_identity;
        const bool rendered = run_frame(c.stack, {}, in);
        const PassCounts got = delta(chain_->pass_counts(), before);
        EXPECT_EQ(got, c.want) << describe(got);
        EXPECT_EQ(rendered, c.want.develop > 0);
    }
}

TEST_F(ChainTest, AddingToABrushStrokeDrawsOnlyTheNewDabs) {
    namespace ml = editor::mask_list;
    ml::BrushStroke stroke;
    stroke.points = {{0.2f, 0.5f}, {0.4f, 0.5f}};
    stroke.size = 0.1f;
    auto stack_with = [&](const ml::BrushStroke& s) {
        ml::Brush brush{.id = 99, .strokes = {s}};
        LocalAdjustment item;
        item.exposure = 1;
        item.mask.push({.shape = ml::BrushShape{99}});
        chain_->set_brush_items({BrushItem{.strokes = brush.strokes, .key = 99}});
        return std::vector<EditEntry>{{LocalStack{.adjustments = {item}, .brushes = {brush}}}};
    };
    run_frame(stack_with(stroke));
    const PassCounts before = chain_->pass_counts();
    stroke.points.push_back({0.6f, 0.5f});
    run_frame(stack_with(stroke), {.seconds = 5});  // long after the last extraction: not throttled
    const PassCounts got = delta(chain_->pass_counts(), before);
    EXPECT_EQ(got.extract, 0u);
    EXPECT_EQ(got.brush, 2u);  // one appending pass per eye
    EXPECT_EQ(got.develop, 2u);
}

class DraftTest : public ChainTest {
protected:
    static constexpr std::uint32_t kLongEye = 2100, kShortSide = 8;

    void SetUp() override {
        ChainTest::SetUp();
        // Fine stripes, so that a picture developed at a reduced size looks different.
        wide_ = Picture{2 * kLongEye, kShortSide, std::vector<Rgb>(std::size_t{2} * kLongEye * kShortSide)};
        for (std::uint32_t y = 0; y < kShortSide; ++y)
            for (std::uint32_t x = 0; x < 2 * kLongEye; ++x) wide_.at(x, y) = x % 2 ? Rgb{0.8f, 0.6f, 0.4f} : Rgb{0.1f, 0.2f, 0.3f};
        wide_source_ = upload(wide_, "test-wide-frame");
        wide_source_view_ = value(wide_source_.create_view());
        for (std::size_t i = 0; i < 2; ++i) {
            wide_outputs_[i] = output_texture(kLongEye, kShortSide);
            wide_output_views_[i] = value(wide_outputs_[i].create_view());
        }
    }

    EditFrameInputs wide_inputs(std::uint32_t milliseconds) {
        EditFrameInputs in = inputs({.seconds = 100 + milliseconds / 1000, .nanoseconds = (milliseconds % 1000) * 1'000'000});
        in.width = kLongEye, in.height = kShortSide;
        in.source = &wide_source_view_;
        in.outputs = {&wide_output_views_[0], &wide_output_views_[1]};
        in.aspect = static_cast<float>(kLongEye) / kShortSide;
        return in;
    }

    Picture wide_;
    gpu::Texture wide_source_;
    gpu::TextureView wide_source_view_;
    std::array<gpu::Texture, 2> wide_outputs_;
    std::array<gpu::TextureView, 2> wide_output_views_;
};

TEST_F(DraftTest, FastChangesOnALongPictureShowTheReducedDraftUntilTheyStop) {
    auto exposure = [](float v) { return std::vector<EditEntry>{{LightParams{.exposure = v}}}; };
    ASSERT_TRUE(run_frame(exposure(0.1f), {}, wide_inputs(0)));
    EXPECT_FALSE(chain_->in_draft_mode());  // the first change after a pause renders in full
    const Picture full_before = read(wide_outputs_[0]);

    const PassCounts before = chain_->pass_counts();
    ASSERT_TRUE(run_frame(exposure(0.2f), {}, wide_inputs(100)));  // 0.1 s after the last change
    EXPECT_TRUE(chain_->in_draft_mode());
    EXPECT_EQ(delta(chain_->pass_counts(), before).draft_blit, 2u);
    const Picture draft = read(wide_outputs_[0]);

    EXPECT_FALSE(run_frame(exposure(0.2f), {}, wide_inputs(200)));  // unchanged, 0.1 s later: the draft stays
    EXPECT_TRUE(chain_->in_draft_mode());
    ASSERT_TRUE(run_frame(exposure(0.2f), {}, wide_inputs(260)));   // 0.16 s after the change: in full
    EXPECT_FALSE(chain_->in_draft_mode());
    const Picture full = read(wide_outputs_[0]);

    // The draft is the reduced picture stretched: its stripes are smeared.
    EXPECT_GT(max_difference(draft, full), 0.1f);
    // In full the stripes are back, brighter by the new exposure.
    EXPECT_NEAR(full.at(1, 3)[0] / full_before.at(1, 3)[0], std::exp2(0.1f), 0.01f);
}

TEST_F(DraftTest, APictureOfTwoThousandPixelsIsNeverDrafted) {
    EditFrameInputs in = wide_inputs(0);
    in.width = 2000;
    auto exposure = [](float v) { return std::vector<EditEntry>{{LightParams{.exposure = v}}}; };
    run_frame(exposure(0.1f), {}, in);
    in = wide_inputs(100);
    in.width = 2000;
    run_frame(exposure(0.3f), {}, in);
    EXPECT_FALSE(chain_->in_draft_mode());
}

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain::test

// The photo editor inside the pipeline: while editing, the eyes are the edit chain's developed
// picture (a flat still in both eyes), shaped by the edits' crop and quarter turns; leaving the
// editor shows the picture unedited at its own size again.
#include <cmath>
#include <vector>

#include "video/pipeline/pipeline_fixture.h"

namespace nuvra::video::pipeline::test {
namespace {

constexpr PixelSize kSource{32, 16};

class EditingTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        pipeline_.emplace(build(kSource, kSource, OutputMode::MonoLeft));
        ASSERT_TRUE(pipeline_->prepare_for_source({.kind = SourceDescription::Kind::StillPicture, .frame = kSource}, kSource));
        pipeline_->set_view_mode(ViewMode::TwoD);
        const std::vector<std::uint8_t> rgba(std::size_t{kSource.width} * kSource.height * 4, 0x60);
        ASSERT_TRUE(pipeline_->upload_rgba_picture({.width = kSource.width, .height = kSource.height, .rgba = rgba, .identity = 1}));
    }

    // The mean red of one eye texture (linear light).
    double eye_red(int eye) {
        const auto texels = read_rgba16f(pipeline_->eye_texture(eye));
        double sum = 0;
        for (std::size_t i = 0; i < texels.size(); i += 4) sum += texels[i];
        return sum / static_cast<double>(texels.size() / 4);
    }

    // Draws a frame into the output and gives its mean red (8-bit code).
    double shown_red() {
        draw(*pipeline_, &output_);
        const auto texels = read_rgba8(output_);
        double sum = 0;
        for (std::size_t i = 0; i < texels.size(); i += 4) sum += texels[i];
        return sum / static_cast<double>(texels.size() / 4);
    }

    std::optional<VideoPipeline> pipeline_;
    gpu::Texture output_ = output_texture(kSource);
};

TEST_F(EditingTest, AnExposureStepShowsInBothEyesOfAFlatStillAndLeavingShowsItUnedited) {
    const double plain = shown_red();
    ASSERT_NEAR(plain, 0x60, 2);

    ASSERT_TRUE(pipeline_->start_editing());
    editor::stack::EditParams brighter;
    brighter.light.exposure = 1;
    EXPECT_TRUE(pipeline_->set_edit_params(brighter));
    EXPECT_FALSE(pipeline_->set_edit_params(brighter)) << "the same block is no change";
    const double edited = shown_red();
    EXPECT_EQ(pipeline_->eye_size(), kSource);
    const double linear = std::pow((0x60 / 255.0 + 0.055) / 1.055, 2.4);
    const double left = eye_red(0), right = eye_red(1);
    EXPECT_NEAR(left, 2 * linear, 0.02 * linear) << "one stop up doubles linear light";
    EXPECT_NEAR(right, left, 1e-3) << "a flat still shows the same developed picture in both eyes";
    EXPECT_GT(edited, plain + 25) << "the output shows the developed eye";
    editor::stack::EditParams broken;
    broken.light.exposure = std::nanf("");
    EXPECT_TRUE(pipeline_->set_edit_params(broken));
    EXPECT_TRUE(pipeline_->set_edit_params(broken)) << "a NaN never equals itself: a change on every frame";

    pipeline_->stop_editing();
    EXPECT_NEAR(shown_red(), plain, 1);
}

TEST_F(EditingTest, TheEditsCropAndTurnsShapeTheEyesUntilTheEditorIsLeft) {
    struct Case {
        const char* name;
        editor::stack::Rect crop;
        std::uint8_t turns;
        PixelSize eye;
    };
    const Case cases[] = {
        {"no crop", {0, 0, 1, 1}, 0, {32, 16}},
        {"a quarter of the picture", {0.5f, 0.5f, 0.5f, 0.5f}, 0, {16, 8}},
        {"a strip turned a quarter", {0, 0.25f, 0.5f, 0.25f}, 1, {4, 16}},
        {"half turned twice", {0, 0, 0.5f, 1}, 2, {16, 16}},
    };
    ASSERT_TRUE(pipeline_->start_editing());
    for (const Case& c : cases) {
        editor::stack::EditParams params;
        params.geometry.crop = c.crop;
        params.orient.left.turns = c.turns;
        params.orient.right.turns = c.turns;
        pipeline_->set_edit_params(params);
        shown_red();
        EXPECT_EQ(pipeline_->eye_size(), c.eye) << c.name;
        EXPECT_EQ(pipeline_->eye_texture(0).desc().size.width, c.eye.width) << c.name;
        EXPECT_EQ(pipeline_->eye_texture(0).desc().size.height, c.eye.height) << c.name;
    }
    pipeline_->stop_editing();
    shown_red();
    EXPECT_EQ(pipeline_->eye_size(), kSource);
}

}  // namespace
}  // namespace nuvra::video::pipeline::test

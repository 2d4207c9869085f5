#include <gtest/gtest.h>

#include <cmath>

#include "../test_folder.h"
#include "depth/runtime/onnx_runtime.h"
#include "depth/runtime/session.h"
#include "model_maker.h"

namespace nuvra::depth {
namespace {

namespace fs = std::filesystem;
using testing::make_depth_model;
using testing::TestFolder;
using testing::write_text;

// Three planes of S x S: red ramps along x, green along y, blue is constant.
std::vector<float> test_picture(std::uint32_t size) {
    const std::size_t plane = static_cast<std::size_t>(size) * size;
    std::vector<float> values(3 * plane);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            values[y * size + x] = static_cast<float>(x);
            values[plane + y * size + x] = static_cast<float>(y);
            values[2 * plane + y * size + x] = 3.0f;
        }
    return values;
}

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TestFolder;
        ASSERT_TRUE(make_depth_model(*folder_ / "f32.onnx"));
        ASSERT_TRUE(make_depth_model(*folder_ / "f16.onnx", "--float16 --rank3"));
        ASSERT_TRUE(make_depth_model(*folder_ / "small-out.onnx", "--output-size 8"));
        ASSERT_NE(onnx_runtime_environment(), nullptr) << "scripts/setup.sh fetches libonnxruntime.so.1";
        auto made = create_inference_device();
        ASSERT_TRUE(made) << made.error().text;
        device_ = new std::shared_ptr<const InferenceDevice>(*made);
    }
    static void TearDownTestSuite() {
        delete device_;
        delete folder_;
    }

    static DepthResult<DepthEstimator> estimator(const std::string& file, bool fix_dims, std::uint32_t size) {
        auto session = build_depth_session(*device_, fix_dims, size, *folder_ / file);
        if (!session) return std::unexpected(session.error());
        return make_depth_estimator(std::move(*session), size);
    }

    static TestFolder* folder_;
    static std::shared_ptr<const InferenceDevice>* device_;
};
TestFolder* SessionTest::folder_ = nullptr;
std::shared_ptr<const InferenceDevice>* SessionTest::device_ = nullptr;

TEST_F(SessionTest, TheRuntimeLoadsOnceFromARegularFileOnly) {
    EXPECT_EQ(onnx_runtime_environment(), onnx_runtime_environment());
    EXPECT_EQ(onnx_runtime_environment()->library.filename(), "libonnxruntime.so.1");
    EXPECT_EQ((*device_)->adapter_id, "cpu");
    TestFolder other;
    fs::create_directory(other / "libonnxruntime.so.1");  // a folder of that name is no library
    const fs::path candidates[] = {other / "libonnxruntime.so.1", other / "missing.so"};
    EXPECT_EQ(detail::load_onnx_runtime(candidates), nullptr);
    EXPECT_EQ(onnx_runtime_candidates().front().filename(), "libonnxruntime.so.1");
}

TEST_F(SessionTest, AFloat32ModelGivesAnSxSMapOfTheExpectedValues) {
    constexpr std::uint32_t kSize = 16;
    auto made = estimator("f32.onnx", true, kSize);
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_FALSE(made->is_input_f16);
    EXPECT_FALSE(made->is_output_f16);
    const auto picture = test_picture(kSize);

    const auto raw = run_onnx_session(*made, picture, true);
    ASSERT_TRUE(raw) << raw.error().text;
    ASSERT_EQ(made->output.size(), kSize * kSize);
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x)
            ASSERT_NEAR(made->output[y * kSize + x], (x + y + 3.0f) / 3.0f, 1e-5) << x << "," << y;
    EXPECT_FALSE(made->last_range);  // a raw run normalises nothing

    made->raw_copy.emplace();
    const auto run = run_onnx_session(*made, picture, false);
    ASSERT_TRUE(run) << run.error().text;
    EXPECT_GE(run->run_ms, 0.0f);
    ASSERT_TRUE(made->last_range);
    EXPECT_EQ(made->raw_copy->size(), kSize * kSize);
    EXPECT_LE(made->depth_bytes.front(), 2);   // nearest the low end
    EXPECT_GE(made->depth_bytes.back(), 253);  // nearest the high end
    EXPECT_LT(made->depth_bytes[kSize / 2], made->depth_bytes[kSize * kSize / 2 + kSize / 2]);
}

TEST_F(SessionTest, AFloat16ModelWithFreeSizeRunsAtAnySize) {
    for (const std::uint32_t size : {12u, 20u}) {
        auto made = estimator("f16.onnx", false, size);
        ASSERT_TRUE(made) << made.error().text;
        EXPECT_TRUE(made->is_input_f16);
        EXPECT_TRUE(made->is_output_f16);
        const auto raw = run_onnx_session(*made, test_picture(size), true);
        ASSERT_TRUE(raw) << raw.error().text;
        EXPECT_NEAR(made->output[(size - 1) * size + size - 1], (2.0f * (size - 1) + 3.0f) / 3.0f, 0.02f);
    }
}

TEST_F(SessionTest, FailuresCarryTheirTexts) {
    auto small = estimator("small-out.onnx", true, 16);
    ASSERT_TRUE(small) << small.error().text;
    const auto wrong_size = run_onnx_session(*small, test_picture(16), false);
    ASSERT_FALSE(wrong_size);
    EXPECT_EQ(wrong_size.error().kind, DepthErrorKind::OutputSize);
    EXPECT_EQ(wrong_size.error().text, "output 8x8 != model input 16x16");
    EXPECT_FALSE(small->last_range);

    const auto missing = build_depth_session(*device_, true, 16, *folder_ / "missing.onnx");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text.starts_with("commit_from_file: ")) << missing.error().text;

    write_text(*folder_ / "html.onnx", "<html>not a model</html>");
    const auto garbage = build_depth_session(*device_, true, 16, *folder_ / "html.onnx");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().kind, DepthErrorKind::OnnxRuntime);
    EXPECT_TRUE(garbage.error().text.starts_with("commit_from_file: ")) << garbage.error().text;

    const std::int64_t dims[] = {2, 16, 16};
    EXPECT_EQ(DepthError::output_shape(dims).text, "unexpected output shape: [2, 16, 16]");
}

TEST(ChooseSamMaskTest, BestAlternativeOrAStableFirstMask) {
    std::vector<float> stable(65536, 1.0f), unstable(65536, 1.0f), negative(65536, -1.0f);
    std::fill(unstable.begin(), unstable.begin() + 2000, 0.0f);  // 2000 of 65536 between the thresholds
    const float iou[] = {0.9f, 0.5f, 0.7f, 0.7f};
    EXPECT_EQ(choose_sam_mask(stable, iou, false), 0u);
    EXPECT_EQ(choose_sam_mask(unstable, iou, false), 3u);
    EXPECT_EQ(choose_sam_mask(stable, iou, true), 3u);
    EXPECT_EQ(choose_sam_mask(negative, iou, false), 0u);
    const float nan_iou[] = {0.0f, std::nanf(""), 0.7f, -std::nanf("")};
    EXPECT_EQ(choose_sam_mask(stable, nan_iou, true), 1u);
}

}  // namespace
}  // namespace nuvra::depth

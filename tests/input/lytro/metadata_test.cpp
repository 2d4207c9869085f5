// The metadata schema's reading rules: optional fields, both layouts, the positional form, the
// two keys of the colour matrix, duplicates, kinds and trailing text.
#include <gtest/gtest.h>

#include <string_view>

#include "input/lytro/lytro.h"

namespace nuvra::input::lytro {
namespace {

Result<FrameMetadata> parse(std::string_view json) {
    return parse_frame_metadata(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

std::string error_of(std::string_view json) {
    const auto result = parse(json);
    return result ? std::string("(no error)") : result.error().text();
}

TEST(FrameMetadataReading, FieldsAreOptionalAndBothLayoutsAreKept) {
    const auto empty = parse("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->image);
    EXPECT_FALSE(empty->devices);

    const auto nulls = parse(R"({"image": null, "devices": {}})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->image);
    ASSERT_TRUE(nulls->devices);
    EXPECT_FALSE(nulls->devices->sensor);

    const auto both = parse(R"({"image": {"width": 3280, "height": 3280,
        "rawDetails": {"pixelFormat": {"black": {"r": 168, "gr": 168, "gb": 168, "b": 168}},
                       "pixelPacking": {"endianness": "big", "bitsPerPixel": 12}, "mosaic": {"upperLeftPixel": "b"}},
        "pixelPacking": {"endianness": "little", "bitsPerPixel": 10},
        "Width": "unknown keys differing in case are skipped", "extra": [1, {"deep": [null]}]},
        "devices": {"sensor": {"pixelPitch": 1}}})");
    ASSERT_TRUE(both) << both.error().text();
    EXPECT_EQ(both->image->width, 3280u);
    EXPECT_EQ(both->image->raw_details->pixel_packing->bits_per_pixel, 12u);
    EXPECT_EQ(both->image->raw_details->pixel_format->black->gr, 168.0);
    EXPECT_EQ(both->image->pixel_packing->endianness, "little");
    EXPECT_EQ(both->devices->sensor->pixel_pitch, 1.0);
}

TEST(FrameMetadataReading, TheColourMatrixHasTwoKeysButOneField) {
    const auto ccm = parse(R"({"image": {"color": {"ccm": [1, 0, 0, 0, 1, 0, 0, 0, 1.5]}}})");
    ASSERT_TRUE(ccm);
    EXPECT_EQ(ccm->image->color->ccm_rgb_to_srgb, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1.5}));
    EXPECT_TRUE(error_of(R"({"image": {"color": {"ccm": [1], "ccmRgbToSrgbArray": [2]}}})")
                    .starts_with("duplicate field `ccmRgbToSrgbArray` at line 1 column "));
    EXPECT_TRUE(error_of(R"({"image": {"color": {"ccmRgbToSrgbArray": [2], "ccm": [1]}}})")
                    .starts_with("duplicate field `ccmRgbToSrgbArray`"));
    EXPECT_TRUE(error_of(R"({"devices": {}, "devices": {}})").starts_with("duplicate field `devices`"));
}

TEST(FrameMetadataReading, StructuresMayBePositional) {
    const auto mla = parse(R"({"devices": {"mla": [0.5, 0, {"x": 1, "y": 1}, null]}})");
    ASSERT_TRUE(mla) << mla.error().text();
    EXPECT_EQ(mla->devices->mla->lens_pitch, 0.5);
    EXPECT_EQ(mla->devices->mla->rotation, 0.0);
    EXPECT_EQ(mla->devices->mla->scale_factor->y, 1.0);
    EXPECT_FALSE(mla->devices->mla->sensor_offset);
    EXPECT_TRUE(error_of(R"({"devices": {"mla": [0.5]}})").starts_with("invalid length 1, expected struct Mla with 4 elements"));
    EXPECT_TRUE(error_of(R"({"devices": {"sensor": [1, 2]}})").starts_with("invalid length 2, expected struct Sensor with 1 element"));
    const auto root = parse(R"([null, {"sensor": [7]}])");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->devices->sensor->pixel_pitch, 7.0);
}

TEST(FrameMetadataReading, KindsAreChecked) {
    for (std::string_view bad : {R"({"image": {"width": 3280.5}})", R"({"image": {"width": -1}})",
                                 R"({"image": {"width": 4294967296}})", R"({"image": {"width": "3280"}})",
                                 R"({"devices": {"sensor": {"pixelPitch": "1"}}})",
                                 R"({"image": {"color": {"ccm": [1, null]}}})", "42", R"("text")"})
        EXPECT_NE(error_of(bad), "(no error)") << bad;
    EXPECT_TRUE(error_of("42").starts_with("invalid type: integer `42`, expected struct FrameMetadata"));
    EXPECT_TRUE(error_of(R"({"image": {"width": 3280.5}})").starts_with("invalid type: floating point"));
}

TEST(FrameMetadataReading, OnlyWhitespaceMayFollowTheDocument) {
    EXPECT_TRUE(parse("{}\n"));
    EXPECT_EQ(error_of("{}\n x"), "trailing characters at line 2 column 2");
    EXPECT_NE(error_of("{\"image\": "), "(no error)");
    EXPECT_EQ(error_of(std::string(200, '[') + std::string(200, ']')).find("nested too deeply") != std::string::npos, true);
}

TEST(TableOfContents, FramesFromEitherPlace) {
    const std::string_view json = R"({"picture": {"frameArray": [{"frame": {"metadataRef": "sha1-a", "imageRef": "sha1-b"}},
                                                                  {"frame": null}]}})";
    const auto top = parse_table_of_contents(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    ASSERT_TRUE(top) << top.error().text();
    const auto frames = frame_list(*top);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ((*frames)[0].frame->metadata_ref, "sha1-a");
    EXPECT_FALSE((*frames)[1].frame);
    const std::string_view null_entry = R"({"frames": [null]})";
    EXPECT_FALSE(parse_table_of_contents(std::span(reinterpret_cast<const std::uint8_t*>(null_entry.data()), null_entry.size())));
}

}  // namespace
}  // namespace nuvra::input::lytro

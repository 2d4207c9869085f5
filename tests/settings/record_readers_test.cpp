// Readers of identifiers stored by other records: media titles, lens characters, assist points.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/record_readers.h"

namespace nuvra::settings {
namespace {

using Json = nlohmann::json;

TEST(TitleReaderTest, ReadsKindsWithTheirOlderNameAndReasons) {
    struct Case {
        const char* json;
        std::optional<Title> expected;
        const char* reason;  // "" when read
    };
    const Case cases[] = {
        {R"({"BlurayTitle": 7})", Title{TitleKind::Bluray, 7}, ""},
        {R"({"Dvd": 3})", Title{TitleKind::Dvd, 3}, ""},
        {R"({"MatroskaEdition": 4294967295})", Title{TitleKind::MatroskaEdition, 4294967295u}, ""},
        {R"(null)", std::nullopt, ""},
        {R"("Dvd")", std::nullopt, "invalid type: unit variant, expected newtype variant"},
        {R"({"dvd": 3})", std::nullopt,
         "unknown variant `dvd`, expected one of `Bluray`, `BlurayTitle`, `TsProgram`, `Dvd`, `MatroskaEdition`"},
        {R"({"Dvd": 3, "Bluray": 1})", std::nullopt, "invalid value: map, expected map with a single key"},
        {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
        {R"({"Dvd": 3.0})", std::nullopt, "invalid type: floating point `3.0`, expected u32"},
        {R"({"TsProgram": -1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
    };
    for (const Case& c : cases) {
        const auto read = title_from_json(Json::parse(c.json));
        if (*c.reason) {
            ASSERT_FALSE(read) << c.json;
            EXPECT_EQ(read.error(), c.reason) << c.json;
        } else {
            ASSERT_TRUE(read) << c.json << ": " << read.error();
            EXPECT_EQ(*read, c.expected) << c.json;
        }
    }
    EXPECT_EQ(title_to_json(Title{TitleKind::Bluray, 7}), Json::parse(R"({"Bluray": 7})"));
    EXPECT_TRUE(title_to_json(std::nullopt).is_null());
    EXPECT_EQ(title_from_id("TsProgram"), TitleKind::TsProgram);
    EXPECT_FALSE(title_from_id("Bluray "));
}

TEST(LensCharacterReaderTest, ReadsIdsExactly) {
    EXPECT_EQ(lens_character_from_value(Json::parse(R"({"swirl": null})")), LensCharacter::Swirl);
    EXPECT_EQ(lens_character_from_value(Json("kit-zoom")), LensCharacter::KitZoom);
    EXPECT_EQ(lens_character_id(LensCharacter::SoapBubble), "soap-bubble");
    const std::pair<const char*, const char*> refused[] = {
        {R"({"swirl": 0})", "invalid type: integer `0`, expected unit"},
        {R"("Swirl")", "unknown variant `Swirl`, expected one of `modern`, `ideal`, `swirl`, `soap-bubble`, "
                       "`smooth`, `mirror`, `anamorphic`, `five-blade`, `kit-zoom`"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"(3)", "invalid type: integer `3`, expected string or map"},
    };
    for (const auto& [json, reason] : refused) {
        const auto read = lens_character_from_value(Json::parse(json));
        ASSERT_FALSE(read) << json;
        EXPECT_EQ(read.error(), reason);
    }
    // Per-file metadata hands its whole text over as the id.
    EXPECT_FALSE(lens_character_from_value(Json(R"({"swirl":null})")));
}

TEST(AssistPointReaderTest, ObjectsArraysAndReasons) {
    struct Case {
        const char* json;
        AssistPoint expected;
        const char* reason;
    };
    const Case cases[] = {
        {"[]", {}, ""},
        {"[[1, 2]]", {{1, 2}, {0, 0}, 0}, ""},
        {"[[1, 2], [3.5, -4], 2]", {{1, 2}, {3.5f, -4}, 2}, ""},
        {R"({"shift": [1, 1], "weight": 9})", {{0, 0}, {1, 1}, 0}, ""},
        {R"({"anchor": [1, 2, 3]})", {}, "invalid length 3, expected 2 elements in sequence"},
        {R"({"anchor": [1]})", {}, "invalid length 1, expected an array of length 2"},
        {R"({"shift": [1, "2"]})", {}, "invalid type: string \"2\", expected f32"},
        {R"({"shift": 1})", {}, "invalid type: integer `1`, expected an array of length 2"},
        {R"({"radius": true})", {}, "invalid type: boolean `true`, expected f32"},
        {"[[0, 0], [0, 0], 1, 2]", {}, "invalid length 4, expected 3 elements in sequence"},
        {"\"x\"", {}, "invalid type: string \"x\", expected struct AssistPoint"},
    };
    for (const Case& c : cases) {
        const Json assists = Json::array({Json::parse(c.json)});
        const auto read = assist_point_from_content(assists, 0);
        if (*c.reason) {
            ASSERT_FALSE(read) << c.json;
            EXPECT_EQ(read.error(), c.reason) << c.json;
        } else {
            ASSERT_TRUE(read && *read) << c.json;
            EXPECT_EQ(**read, c.expected) << c.json;
        }
        const auto past_end = assist_point_from_content(assists, 1);
        EXPECT_TRUE(past_end && !*past_end) << "no element left";
    }
}

TEST(AssistPointReaderTest, WarpHoldsExactlySixPoints) {
    Json six = Json::array();
    for (int i = 0; i < 6; ++i) six.push_back(Json::parse(R"({"radius": 1})"));
    const auto points = assist_points_from_json(six);
    ASSERT_TRUE(points);
    EXPECT_EQ((*points)[5].radius, 1.0f);

    Json five = six;
    five.erase(0);
    EXPECT_EQ(assist_points_from_json(five).error(), "invalid length 5, expected an array of length 6");
    Json seven = six;
    seven.push_back(Json::array());
    EXPECT_EQ(assist_points_from_json(seven).error(), "invalid length 7, expected 6 elements in sequence");
    EXPECT_EQ(assist_points_from_json(Json::object()).error(), "invalid type: map, expected an array of length 6");
    six[2] = Json("x");
    EXPECT_FALSE(assist_points_from_json(six));
}

TEST(HealStrokeShapeTest, OnlyObjectsAreStrokes) {
    EXPECT_EQ(heal_stroke_shape_error(Json::array()), "invalid type: sequence, expected struct HealStroke");
    EXPECT_EQ(heal_stroke_shape_error(Json(2.5)), "invalid type: floating point `2.5`, expected struct HealStroke");
    EXPECT_EQ(heal_stroke_shape_error(Json::object()), std::nullopt);
}

}  // namespace
}  // namespace nuvra::settings

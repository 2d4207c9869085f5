// Readers of identifiers that other subsystems' records store in JSON, following the settings
// store's conventions (ids matched exactly, reasons worded as for settings): the media title of
// the relaunch record, the lens character and warp assist points of the edit stack, and the
// heal stroke's shape check. Each returns the value or the reason and logs nothing; the reader of
// the enclosing record decides what follows. Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace nuvra::settings {

enum class TitleKind : std::uint8_t { Bluray, TsProgram, Dvd, MatroskaEdition };

// A media title: its kind and number. JSON form: {"Dvd": 3}.
struct Title {
    TitleKind kind = TitleKind::Bluray;
    std::uint32_t number = 0;
    bool operator==(const Title&) const = default;
};

// The kind named by `id`, matched exactly; "BlurayTitle" is an older name of "Bluray".
std::expected<TitleKind, std::string> title_from_id(std::string_view id);

// A title where one is expected: null gives none, an object with one key (the kind) and a u32.
std::expected<std::optional<Title>, std::string> title_from_json(const nlohmann::json& value);
// {"Bluray": 7}, or null for none; the older kind name is never written.
nlohmann::json title_to_json(const std::optional<Title>& title);

enum class LensCharacter : std::uint8_t {
    Modern, Ideal, Swirl, SoapBubble, Smooth, Mirror, Anamorphic, FiveBlade, KitZoom,
};

// An id as a string ("soap-bubble") or an object whose only key is the id and whose value is null.
std::expected<LensCharacter, std::string> lens_character_from_value(const nlohmann::json& value);
std::string_view lens_character_id(LensCharacter character);

// One assist point of the warp edit; every member is zero when missing.
struct AssistPoint {
    std::array<float, 2> anchor{};
    std::array<float, 2> shift{};
    float radius = 0;
    bool operator==(const AssistPoint&) const = default;
};

// The element at `index` of the "assists" array read as an AssistPoint (from an object, or an
// array of its members in order); nullopt when the array has no such element.
std::expected<std::optional<AssistPoint>, std::string> assist_point_from_content(const nlohmann::json& assists,
                                                                                 std::size_t index);

// The warp's "assists": exactly six points.
inline constexpr std::size_t kAssistPointCount = 6;
std::expected<std::array<AssistPoint, kAssistPointCount>, std::string> assist_points_from_json(
    const nlohmann::json& assists);

// The reason a heal stroke cannot be read when it is not a JSON object ("invalid type: sequence,
// expected struct HealStroke"); nullopt for an object.
std::optional<std::string> heal_stroke_shape_error(const nlohmann::json& stroke);

}  // namespace nuvra::settings

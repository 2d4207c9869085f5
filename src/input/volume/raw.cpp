#include "input/volume/raw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "input/archive/path_forms.h"
#include "input/volume/formats.h"

namespace nuvra::input::volume {
namespace {

constexpr std::string_view kFormat = "raw volume";
using Json = nlohmann::json;

// An array of exactly three numbers, or a text of three decimal numbers separated by "x".
std::optional<std::array<double, 3>> three_numbers(const Json& value) {
    std::array<double, 3> out{};
    if (value.is_array()) {
        if (value.size() != 3) return std::nullopt;
        for (int i = 0; i < 3; ++i) {
            if (!value[i].is_number()) return std::nullopt;
            out[i] = value[i].get<double>();
        }
        return out;
    }
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const auto x = text.find('x', from);
        if ((i < 2) != (x != std::string::npos)) return std::nullopt;
        std::string piece = text.substr(from, x == std::string::npos ? std::string::npos : x - from);
        const auto first = piece.find_first_not_of(" \t\r\n\f\v");
        if (first == std::string::npos) return std::nullopt;
        piece = piece.substr(first, piece.find_last_not_of(" \t\r\n\f\v") - first + 1);
        std::size_t used = 0;
        try {
            out[i] = std::stod(piece, &used);
        } catch (...) {
            return std::nullopt;
        }
        if (used != piece.size()) return std::nullopt;
        from = x + 1;
    }
    return out;
}

std::uint32_t clamp_size(double v) {
    if (!(v > 0)) return 0;
    return static_cast<std::uint32_t>(std::min(v, 4294967295.0));
}

}  // namespace

std::expected<Volume, VolumeError> read_raw_volume(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const auto name_grid = raw_grid_from_name(path);
    auto json_path = path;
    json_path.replace_extension("json");
    std::optional<std::array<std::uint32_t, 3>> grid;
    std::optional<SampleType> type;
    std::array<double, 3> spacing{1.0, 1.0, 1.0};
    bool big_endian = false;
    auto text = archive::read_file_bytes(json_path);
    if (!text) {
        if (!name_grid) return std::unexpected(not_readable_error(kFormat, "neither its name nor a JSON file gives its grid"));
        grid = name_grid->dims;
        type = name_grid->sample_type;
    } else {
        Json doc = Json::parse(text->begin(), text->end(), nullptr, false);
        if (doc.is_discarded()) return std::unexpected(not_readable_error(kFormat, "its JSON file is not JSON"));
        if (doc.is_array() && doc.size() == 1) doc = Json(doc[0]);
        const Json keys = doc.is_object() ? doc : Json::object();
        auto whole = [&](const char* key) { return keys.contains(key) && (keys[key].is_number_unsigned() || (keys[key].is_number_integer() && keys[key].get<std::int64_t>() >= 0)); };
        if (whole("width") && whole("height") && whole("depth")) {
            grid = {{clamp_size(keys["width"].get<double>()), clamp_size(keys["height"].get<double>()),
                     clamp_size(keys["depth"].get<double>())}};
        } else if (auto dims = keys.contains("dimensions") ? three_numbers(keys["dimensions"]) : std::nullopt) {
            grid = {{clamp_size((*dims)[0]), clamp_size((*dims)[1]), clamp_size((*dims)[2])}};
        } else if (name_grid) {
            grid = name_grid->dims;
        }
        if (!grid || (*grid)[0] == 0 || (*grid)[1] == 0 || (*grid)[2] == 0)
            return std::unexpected(not_readable_error(kFormat, "its JSON file gives no grid"));
        if (keys.contains("data_type") && keys["data_type"].is_string()) {
            const std::string name = keys["data_type"].get<std::string>();
            type = raw_sample_type(name);
            if (!type)
                return std::unexpected(VolumeError{VolumeError::Kind::UnsupportedSampleType,
                                                   "the raw volume file stores its voxels as " + name + ", which is not read"});
        } else if (name_grid) {
            type = name_grid->sample_type;
        } else {
            return std::unexpected(not_readable_error(kFormat, "its JSON file gives no data type"));
        }
        if (auto s = keys.contains("spacing") ? three_numbers(keys["spacing"]) : std::nullopt;
            s && std::all_of(s->begin(), s->end(), [](double v) { return std::isfinite(v) && v > 0; }))
            spacing = *s;
        if (keys.contains("endianness") && keys["endianness"].is_string()) {
            big_endian = ascii::iequals(keys["endianness"].get<std::string>(), "big");
        }
    }
    const auto& d = *grid;
    SampleLayout layout;
    layout.stride_x = 1;
    layout.stride_y = d[0];
    layout.stride_z = std::uint64_t(d[0]) * d[1];
    layout.time_points = 1;
    layout.time_stride = 0;
    layout.sample_type = *type;
    layout.byte_swap = big_endian;
    std::array<double, 16> matrix{};
    matrix[0] = spacing[0];
    matrix[5] = spacing[1];
    matrix[10] = spacing[2];
    matrix[15] = 1;
    return volume_time_series(kFormat, d, layout, bytes, 1.0, 0.0, matrix);
}

}  // namespace nuvra::input::volume

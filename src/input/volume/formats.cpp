#include "input/volume/formats.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/url/locator.h"
#include "core/utf8.h"
#include "input/archive/path_forms.h"

namespace nuvra::input::volume {
namespace {

std::optional<std::uint32_t> grid_number(std::string_view piece) {
    const auto first = piece.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return std::nullopt;
    piece = piece.substr(first, piece.find_last_not_of(" \t\r\n\f\v") - first + 1);
    if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (ec != std::errc() || end != piece.data() + piece.size() || v == 0) return std::nullopt;
    return v;
}

}  // namespace

std::optional<SampleType> raw_sample_type(std::string_view name) {
    if (name == "uint8") return SampleType::U8;
    if (name == "int8") return SampleType::I8;
    if (name == "uint16") return SampleType::U16;
    if (name == "int16") return SampleType::I16;
    if (name == "uint32") return SampleType::U32;
    if (name == "int32") return SampleType::I32;
    if (name == "uint64") return SampleType::U64;
    if (name == "int64") return SampleType::I64;
    if (name == "float32") return SampleType::F32;
    if (name == "float64") return SampleType::F64;
    return std::nullopt;
}

std::optional<NameGrid> raw_grid_from_name(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    if (!utf8::is_valid(name)) return std::nullopt;
    const auto underscore = name.rfind('_');
    if (underscore == std::string::npos) return std::nullopt;
    auto type = raw_sample_type(std::string_view(name).substr(underscore + 1));
    if (!type) return std::nullopt;
    const std::string_view grid = std::string_view(name).substr(0, underscore);
    // The grid part: the text after the last blank-free "_" before it is the size list.
    const auto start = grid.rfind('_');
    const std::string_view sizes = start == std::string_view::npos ? grid : grid.substr(start + 1);
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (true) {
        const auto x = sizes.find('x', from);
        pieces.push_back(sizes.substr(from, x == std::string_view::npos ? std::string_view::npos : x - from));
        if (x == std::string_view::npos) break;
        from = x + 1;
    }
    if (pieces.size() != 3) return std::nullopt;
    NameGrid result;
    for (int i = 0; i < 3; ++i) {
        auto v = grid_number(pieces[i]);
        if (!v) return std::nullopt;
        result.dims[i] = *v;
    }
    result.sample_type = *type;
    return result;
}

std::optional<VolumeFormat> volume_format_of_path(const std::filesystem::path& path) {
    const std::string raw_name = path.filename().string();
    if (raw_name.empty() || !utf8::is_valid(raw_name)) return std::nullopt;
    switch (url::volume_format_of_path(raw_name)) {
        case url::VolumeFormat::Nifti: return VolumeFormat::Nifti;
        case url::VolumeFormat::Nrrd: return VolumeFormat::Nrrd;
        case url::VolumeFormat::MetaImage: return VolumeFormat::MetaImage;
        case url::VolumeFormat::None: break;
    }
    const std::string name = ascii::to_lower(raw_name);
    if (name == "." || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "raw") return std::nullopt;
    if (raw_grid_from_name(path)) return VolumeFormat::RawVolume;
    auto json = path;
    json.replace_extension("json");
    if (archive::entry_path_is_file(json)) return VolumeFormat::RawVolume;
    return std::nullopt;
}

}  // namespace nuvra::input::volume

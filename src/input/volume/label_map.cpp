// NIfTI label maps, label tables and the segmentation record built from them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include <expat.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "input/volume/nifti.h"
#include "input/volume/segmentation.h"

namespace nuvra::input::volume {
namespace {

constexpr double kLabelCeiling = 9e15;
constexpr std::uint64_t kSmallLabels = 4096;

std::string spaces_for_underscores(std::string text) {
    std::ranges::replace(text, '_', ' ');
    return text;
}

std::uint8_t channel_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0), 0.0, 255.0)); }

std::optional<std::uint64_t> label_key(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || !ascii::is_digit(text[0])) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> channel(std::string_view text) {
    const std::string piece(text);
    if (piece.empty()) return std::nullopt;
    char* stop = nullptr;
    const double v = std::strtod(piece.c_str(), &stop);
    if (stop != piece.c_str() + piece.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The streaming walk over one label-table text.
struct TableWalk {
    XML_Parser parser = nullptr;
    std::vector<LabelEntry>* out = nullptr;
    std::optional<LabelEntry> collecting;

    static void on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
        auto& walk = *static_cast<TableWalk*>(self);
        if (std::string_view(name) != "Label") return;
        walk.collecting.reset();  // a Label inside an unfinished one discards the outer
        std::optional<std::uint64_t> key;
        std::optional<double> red, green, blue;
        for (std::size_t i = 0; attributes[i]; i += 2) {
            const std::string_view attribute(attributes[i]);
            const std::string_view value = utf8::trim(attributes[i + 1]);
            if (attribute == "Key") key = label_key(value);
            else if (attribute == "Red") red = channel(value);
            else if (attribute == "Green") green = channel(value);
            else if (attribute == "Blue") blue = channel(value);
        }
        if (!key) return;
        LabelEntry entry;
        entry.key = *key;
        if (red && green && blue) entry.colour = std::array{channel_byte(*red), channel_byte(*green), channel_byte(*blue)};
        walk.collecting = std::move(entry);
    }

    static void on_end(void* self, const XML_Char* name) {
        auto& walk = *static_cast<TableWalk*>(self);
        if (std::string_view(name) != "Label" || !walk.collecting) return;
        // An empty-element tag reports its end with no bytes of its own: it yields nothing.
        if (XML_GetCurrentByteCount(walk.parser) == 0) {
            walk.collecting.reset();
            return;
        }
        walk.collecting->name = std::string(utf8::trim(walk.collecting->name));
        walk.out->push_back(std::move(*walk.collecting));
        walk.collecting.reset();
    }

    static void on_text(void* self, const XML_Char* text, int length) {
        auto& walk = *static_cast<TableWalk*>(self);
        if (walk.collecting) walk.collecting->name.append(text, static_cast<std::size_t>(length));
    }
};

}  // namespace

std::array<std::uint8_t, 3> structure_colour(std::size_t n) {
    const double product = static_cast<double>(n) * 0.618033988749895;
    const double h = product - std::floor(product);
    const double e = 6 * h;
    const int s = std::min(5, static_cast<int>(std::floor(e)));
    const double f = e - s;
    constexpr double v = 0.95, p = 0.95 * 0.35;
    const double q = 0.95 * (1 - 0.65 * f), t = 0.95 * (1 - 0.65 * (1 - f));
    const std::array<std::array<double, 3>, 6> rgb{{{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}}};
    return {channel_byte(rgb[s][0]), channel_byte(rgb[s][1]), channel_byte(rgb[s][2])};
}

bool same_grid(std::array<std::uint32_t, 3> a_dims, const std::array<double, 16>& a_matrix,
               std::array<std::uint32_t, 3> b_dims, const std::array<double, 16>& b_matrix) {
    if (a_dims != b_dims) return false;
    for (std::size_t i = 0; i < 16; ++i)
        if (!(std::abs(a_matrix[i] - b_matrix[i]) <= kGridTolerance)) return false;
    return true;
}

std::vector<LabelEntry> label_table_entries(std::span<const std::string_view> texts) {
    std::vector<LabelEntry> entries;
    for (const std::string_view text : texts) {
        TableWalk walk;
        walk.out = &entries;
        walk.parser = XML_ParserCreate("UTF-8");
        if (!walk.parser) continue;
        XML_SetUserData(walk.parser, &walk);
        XML_SetElementHandler(walk.parser, &TableWalk::on_start, &TableWalk::on_end);
        XML_SetCharacterDataHandler(walk.parser, &TableWalk::on_text);
        // An error stops the parse; what was yielded before it stays.
        XML_Parse(walk.parser, text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF)), XML_TRUE);
        XML_ParserFree(walk.parser);
    }
    return entries;
}

std::expected<std::optional<LabelMap>, VolumeError> read_nifti_voxels(std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> inflated;
    auto opened = open_nifti_voxels(file, false, inflated);
    if (!opened) return std::unexpected(opened.error());
    const auto bytes = opened->bytes;
    const NiftiHeader& header = opened->header;
    const SampleType type = opened->type;
    const auto dims = header.dims;
    if (auto ok = check_grid(dims[0], dims[1], dims[2]); !ok) return std::unexpected(ok.error());
    const std::uint64_t count = std::uint64_t(dims[0]) * dims[1] * dims[2];
    const std::span<const std::uint8_t> data = bytes.subspan(header.vox_offset);
    if (data.size() / sample_size(type) < count)
        return std::unexpected(not_readable_error("NIfTI", "the voxels end before the grid does"));

    SampleLayout layout;
    layout.stride_x = 1;
    layout.stride_y = dims[0];
    layout.stride_z = std::uint64_t(dims[0]) * dims[1];
    layout.sample_type = type;
    layout.byte_swap = header.byte_swap;

    LabelMap map;
    map.voxels.assign(count, 0);
    std::vector<std::uint64_t> by_number;  // label value of each provisional number - 1
    std::array<std::uint8_t, kSmallLabels> small{};
    std::map<std::uint64_t, std::uint8_t> large;
    std::uint64_t previous_label = 0;
    std::uint8_t previous_number = 0;
    for (std::uint64_t n = 0; n < count; ++n) {
        const double v = read_sample(layout, dims, data, n) * header.slope + header.intercept;
        if (!(v >= 0 && v < kLabelCeiling && v == std::trunc(v))) return std::optional<LabelMap>{};
        const auto label = static_cast<std::uint64_t>(v);
        if (label == 0) continue;
        if (label != previous_label) {
            std::uint8_t* slot = nullptr;
            if (label < kSmallLabels) {
                slot = &small[label];
            } else {
                slot = &large[label];
            }
            if (*slot == 0) {
                if (by_number.size() == kMaxStructures) return std::optional<LabelMap>{};
                by_number.push_back(label);
                *slot = static_cast<std::uint8_t>(by_number.size());
            }
            previous_label = label;
            previous_number = *slot;
        }
        map.voxels[n] = previous_number;
    }
    // Numbers in ascending label order.
    map.labels = by_number;
    std::ranges::sort(map.labels);
    std::array<std::uint8_t, 256> renumber{};
    for (std::size_t i = 0; i < by_number.size(); ++i)
        renumber[i + 1] =
            static_cast<std::uint8_t>(std::ranges::lower_bound(map.labels, by_number[i]) - map.labels.begin() + 1);
    for (auto& voxel : map.voxels) voxel = renumber[voxel];
    map.dims = dims;
    map.index_to_patient = nifti_index_to_patient(header);
    const auto tables = find_label_tables(bytes, header.vox_offset, header.nifti2, header.byte_swap);
    map.label_table = label_table_entries(tables);
    return std::optional<LabelMap>{std::move(map)};
}

Segmentation label_map_to_segmentation(LabelMap map) {
    Segmentation segmentation;
    segmentation.voxels = std::move(map.voxels);
    segmentation.index_to_patient = map.index_to_patient;
    segmentation.dims = map.dims;
    for (std::size_t i = 0; i < map.labels.size(); ++i) {
        Structure structure;
        structure.colour = structure_colour(i);
        const auto entry = std::ranges::find(map.label_table, map.labels[i], &LabelEntry::key);
        if (entry != map.label_table.end()) {
            if (!entry->name.empty()) structure.name = spaces_for_underscores(entry->name);
            if (entry->colour) structure.colour = *entry->colour;
        }
        segmentation.structures.push_back(std::move(structure));
    }
    return segmentation;
}

}  // namespace nuvra::input::volume

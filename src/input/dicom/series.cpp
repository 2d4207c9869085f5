#include "input/dicom/series.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <fmt/core.h>

#include "core/ascii.h"
#include "core/utf8.h"

namespace nuvra::dicom {
namespace {

std::int64_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::optional<std::int64_t> finite_integer(const Dataset& d, Tag tag) {
    auto v = first_number(d, tag);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return saturate(*v);
}

using OrientationKey = std::array<std::int64_t, 6>;

OrientationKey orientation_key(const std::array<double, 6>& o) {
    OrientationKey key;
    for (int i = 0; i < 6; ++i) key[i] = saturate(std::round(o[i] * 10000.0));
    return key;
}

// Absent before present, then ascending.
struct StackKey {
    std::optional<std::int64_t> echo, acquisition, temporal, b_value;
    std::optional<OrientationKey> orientation;
    friend auto operator<=>(const StackKey&, const StackKey&) = default;
};

double stack_depth(const DicomInstance& i) {
    const auto& o = *i.orientation;
    const double n0 = o[1] * o[5] - o[2] * o[4];
    const double n1 = o[2] * o[3] - o[0] * o[5];
    const double n2 = o[0] * o[4] - o[1] * o[3];
    const auto& p = *i.position;
    return n0 * p[0] + n1 * p[1] + n2 * p[2];
}

bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) { return a.compare(b) < 0; }

bool number_less(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) { return a < b; }

}  // namespace

DicomInstance read_dicom_instance(const std::filesystem::path& path, const Dataset& d) {
    DicomInstance i;
    i.series_number = finite_integer(d, {0x0020, 0x0011});
    i.instance_number = finite_integer(d, {0x0020, 0x0013});
    if (auto v = element_numbers(d, {0x0020, 0x0037}); v.size() >= 6) i.orientation = {{v[0], v[1], v[2], v[3], v[4], v[5]}};
    if (auto v = element_numbers(d, {0x0020, 0x0032}); v.size() >= 3) i.position = {{v[0], v[1], v[2]}};
    if (auto v = element_numbers(d, {0x0028, 0x0030}); v.size() >= 2) i.pixel_spacing = {{v[0], v[1]}};
    i.echo_number = finite_integer(d, {0x0018, 0x0086});
    i.acquisition_number = finite_integer(d, {0x0020, 0x0012});
    i.temporal_position = finite_integer(d, {0x0020, 0x0100});
    if (auto v = first_number(d, {0x0018, 0x9087})) i.b_value = saturate(std::round(*v));
    i.path = path;
    if (auto uid = element_text(d, {0x0020, 0x000E})) i.series_key = *uid;
    else i.series_key = path.string();
    i.series_description = element_text(d, {0x0008, 0x103E});
    i.study_description = element_text(d, {0x0008, 0x1030});
    i.body_part = element_text(d, {0x0018, 0x0015});
    if (auto v = first_number(d, {0x0028, 0x0008}); v && std::isfinite(*v) && *v >= 1)
        i.frames = static_cast<std::uint64_t>(std::min(*v, 1.8e19));
    auto u16 = [&](Tag tag) -> std::optional<std::uint16_t> {
        auto v = first_number(d, tag);
        if (!v || !std::isfinite(*v) || *v < 0 || *v > 65535) return std::nullopt;
        return static_cast<std::uint16_t>(*v);
    };
    i.rows = u16({0x0028, 0x0010});
    i.columns = u16({0x0028, 0x0011});
    return i;
}

std::string dicom_series_title(const std::optional<std::string>& study, const std::optional<std::string>& series,
                               const std::optional<std::string>& body_part) {
    std::string study_part;
    if (study) {
        std::string_view s = utf8::trim(*study);
        while (!s.empty() && s.back() == '.') s.remove_suffix(1);
        if (auto dot = s.rfind('.'); dot != std::string_view::npos) s = s.substr(dot + 1);
        s = utf8::trim(s);
        std::string words;
        bool pending_blank = false;
        for (char c : s) {
            if (c == '^') c = ' ';
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                pending_blank = !words.empty();
                continue;
            }
            if (pending_blank) words += ' ';
            pending_blank = false;
            words += c;
        }
        study_part = words;
    }
    const std::string series_part = series ? std::string(utf8::trim(*series)) : std::string();
    if (!study_part.empty() && !series_part.empty()) {
        if (ascii::to_lower(study_part).find(ascii::to_lower(series_part)) != std::string::npos) return study_part;
        return fmt::format("{} - {}", study_part, series_part);
    }
    if (!study_part.empty()) return study_part;
    if (!series_part.empty()) return series_part;
    if (body_part && !utf8::trim(*body_part).empty()) return std::string(utf8::trim(*body_part));
    return "DICOM";
}

std::vector<DicomSeriesGroup> group_dicom_series(std::vector<DicomInstance> instances) {
    std::map<std::string, std::vector<DicomInstance>> series;
    for (auto& instance : instances) series[instance.series_key].push_back(std::move(instance));
    std::vector<DicomSeriesGroup> groups;
    for (auto& [key, members] : series) {
        bool rotation = false;
        if (members.size() >= 3) {
            std::set<OrientationKey> distinct;
            std::size_t with_orientation = 0;
            for (const auto& m : members)
                if (m.orientation) {
                    ++with_orientation;
                    distinct.insert(orientation_key(*m.orientation));
                }
            rotation = distinct.size() >= 2 && double(distinct.size()) / double(with_orientation) > 0.5;
        }
        std::map<StackKey, std::vector<DicomInstance>> stacks;
        for (auto& m : members) {
            StackKey k{m.echo_number, m.acquisition_number, m.temporal_position, m.b_value, std::nullopt};
            if (m.orientation && !rotation) k.orientation = orientation_key(*m.orientation);
            stacks[k].push_back(std::move(m));
        }
        const std::size_t stack_count = stacks.size();
        std::size_t k = 0;
        for (auto& [stack_key, stack] : stacks) {
            ++k;
            bool by_depth = false;
            if (!rotation && std::all_of(stack.begin(), stack.end(), [](const DicomInstance& i) {
                    return i.orientation && i.position;
                })) {
                double lo = std::numeric_limits<double>::infinity(), hi = -lo;
                bool finite = true;
                for (const auto& i : stack) {
                    const double depth = stack_depth(i);
                    if (!std::isfinite(depth)) finite = false;
                    lo = std::min(lo, depth);
                    hi = std::max(hi, depth);
                }
                by_depth = finite && hi - lo > 2.220446049250313e-16;
            }
            if (by_depth) {
                std::stable_sort(stack.begin(), stack.end(), [](const DicomInstance& a, const DicomInstance& b) {
                    const double da = stack_depth(a), db = stack_depth(b);
                    if (da != db) return da < db;
                    if (a.instance_number != b.instance_number) return number_less(a.instance_number, b.instance_number);
                    return path_less(a.path, b.path);
                });
            } else {
                std::stable_sort(stack.begin(), stack.end(), [](const DicomInstance& a, const DicomInstance& b) {
                    if (a.instance_number != b.instance_number) return number_less(a.instance_number, b.instance_number);
                    return path_less(a.path, b.path);
                });
            }
            DicomSeriesGroup group;
            const auto& first = stack.front();
            group.series_number = first.series_number;
            group.title = dicom_series_title(first.study_description, first.series_description, first.body_part);
            if (stack_count > 1) group.title = fmt::format("{} ({})", group.title, k);
            group.instances = std::move(stack);
            group.rotation = rotation;
            groups.push_back(std::move(group));
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const DicomSeriesGroup& a, const DicomSeriesGroup& b) {
        if (a.series_number != b.series_number) return number_less(a.series_number, b.series_number);
        return a.title < b.title;
    });
    std::map<std::string, std::vector<std::size_t>> by_title;
    for (std::size_t i = 0; i < groups.size(); ++i) by_title[groups[i].title].push_back(i);
    for (auto& [title, indexes] : by_title) {
        if (indexes.size() < 2) continue;
        std::set<std::int64_t> numbers;
        bool numbered = true;
        for (std::size_t i : indexes) {
            if (!groups[i].series_number || !numbers.insert(*groups[i].series_number).second) numbered = false;
        }
        for (std::size_t j = 0; j < indexes.size(); ++j) {
            auto& g = groups[indexes[j]];
            g.title = numbered ? fmt::format("{}: {}", *g.series_number, title) : fmt::format("{} ({})", title, j + 1);
        }
    }
    return groups;
}

}  // namespace nuvra::dicom

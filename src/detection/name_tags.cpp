#include "detection/name_tags.h"

#include <string>
#include <vector>

#include "core/ascii.h"
#include "detection/fisheye_hint.h"
#include "detection/internal/pattern.h"
#include "input/archive/archive_kind.h"
#include "logging/logging.h"

namespace nuvra::detection {
namespace {

using internal::Pattern;
using internal::PatternEntry;
using internal::first_match;
using L = LayoutKind;

constexpr std::string_view log_target = "nuvra::detection::format";

// What a layout token states.
struct LayoutToken {
    StereoLayout layout;
    std::uint32_t degrees = 0;
    bool squeeze_unstated = false;
};

// Order matters: the first match wins, so tokens with a sphere or squeeze statement come before
// the bare ones they contain.
const std::vector<PatternEntry<LayoutToken>>& layout_list() {
    using PK = PreCompositedKind;
    static const auto list = internal::compile_pattern_list<LayoutToken>(
        "format-detector",
        {
            {R"re((?i)[_.\-](?:half[_.\-]?|h[._\-]?)sbs[_.\-]360(?:[_.\-]|$))re", {L::SbsHalf, 360}},
            {R"re((?i)[_.\-](?:half[_.\-]?|h[._\-]?)sbs[_.\-]180(?:[_.\-]|$))re", {L::SbsHalf, 180}},
            {R"re((?i)[_.\-](?:half[_.\-]?(?:tab|tb|ou)|h[._\-]?tab|hou)[_.\-]360(?:[_.\-]|$))re", {L::TbHalf, 360}},
            {R"re((?i)[_.\-](?:half[_.\-]?(?:tab|tb|ou)|h[._\-]?tab|hou)[_.\-]180(?:[_.\-]|$))re", {L::TbHalf, 180}},
            {R"re((?i)[_.\-](?:full[_.\-]?|f)sbs[_.\-]360(?:[_.\-]|$))re", {L::SbsFull, 360}},
            {R"re((?i)[_.\-](?:full[_.\-]?|f)sbs[_.\-]180(?:[_.\-]|$))re", {L::SbsFull, 180}},
            {R"re((?i)[_.\-](?:full[_.\-]?|f)tab[_.\-]360(?:[_.\-]|$))re", {L::TbFull, 360}},
            {R"re((?i)[_.\-](?:full[_.\-]?|f)tab[_.\-]180(?:[_.\-]|$))re", {L::TbFull, 180}},
            {R"re((?i)[_.\-]sbs[_.\-]360(?:[_.\-]|$))re", {L::SbsFull, 360}},
            {R"re((?i)[_.\-]sbs[_.\-]180(?:[_.\-]|$))re", {L::SbsFull, 180}},
            {R"re((?i)[_.\-](?:tab|tb|ou)[_.\-]360(?:[_.\-]|$))re", {L::TbFull, 360}},
            {R"re((?i)[_.\-](?:tab|tb|ou)[_.\-]180(?:[_.\-]|$))re", {L::TbFull, 180}},
            {R"re((?i)[_.\-]half[_.\-]?2x1(?:[_.\-]|$))re", {L::SbsHalf}},
            {R"re((?i)[_.\-]half[_.\-]?sbs)re", {L::SbsHalf}},
            {R"re((?i)[_.\-]h[._\-]?sbs)re", {L::SbsHalf}},
            {R"re((?i)[_.\-]full[_.\-]?sbs)re", {L::SbsFull}},
            {R"re((?i)[_.\-]fsbs)re", {L::SbsFull}},
            {R"re((?i)[_.\-]3d[._\-]?sbs)re", {L::SbsFull, 0, true}},
            {R"re((?i)[_.\-]2x1(?:[_.\-]|$))re", {L::SbsFull}},
            {R"re((?i)[_.\-]sbs)re", {L::SbsFull, 0, true}},
            {R"re((?i)[_.\-]half[_.\-]?1x2(?:[_.\-]|$))re", {L::TbHalf}},
            {R"re((?i)[_.\-]half[_.\-]?tab(?:[_.\-]|$))re", {L::TbHalf}},
            {R"re((?i)[_.\-]half[_.\-]?ou(?:[_.\-]|$))re", {L::TbHalf}},
            {R"re((?i)[_.\-]half[_.\-]?tb(?:[_.\-]|$))re", {L::TbHalf}},
            {R"re((?i)[_.\-]h[._\-]?tab(?:[_.\-]|$))re", {L::TbHalf}},
            {R"re((?i)[_.\-]hou(?:[_.\-]|$))re", {L::TbHalf}},
            {R"re((?i)[_.\-]full[_.\-]?(?:tab|tb|ou)(?:[_.\-]|$))re", {L::TbFull}},
            {R"re((?i)[_.\-]ftab(?:[_.\-]|$))re", {L::TbFull}},
            {R"re((?i)[_.\-]3d[._\-]?tab(?:[_.\-]|$))re", {L::TbFull, 0, true}},
            {R"re((?i)[_.\-]3d[._\-]?ou(?:[_.\-]|$))re", {L::TbFull, 0, true}},
            {R"re((?i)[_.\-]1x2(?:[_.\-]|$))re", {L::TbFull}},
            {R"re((?i)[_.\-]tab(?:[_.\-]|$))re", {L::TbFull, 0, true}},
            {R"re((?i)[_.\-]ou\b)re", {L::TbFull, 0, true}},
            {R"re((?i)[_.\-]tb\b)re", {L::TbFull, 0, true}},
            {R"re((?i)[_.\-]anaglyph)re", {StereoLayout::precomposited(PK::Anaglyph)}},
            {R"re((?i)[_.\-]checkerboard)re", {StereoLayout::precomposited(PK::Checkerboard)}},
            {R"re((?i)[_.\-](?:row[_.\-]?interleaved|field[_.\-]?seq(?:uential)?))re", {L::RowInterleaved}},
            {R"re((?i)[_.\-]col(?:umn)?[_.\-]?interleaved)re", {StereoLayout::precomposited(PK::ColumnInterleaved)}},
            {R"re((?i)[_.\-]frame[_.\-]?sequential)re", {StereoLayout::precomposited(PK::FrameSequential)}},
            {R"re((?i)[_.\-]rgb[_\-]?d(?:[_.\-]|$))re", {L::Rgbd}},
            {R"re((?i)\.jps$)re", {L::SbsFull}},
            {R"re((?i)\.pns$)re", {L::SbsFull}},
        });
    return list;
}

const std::vector<PatternEntry<std::uint32_t>>& projection_list() {
    static const auto list = internal::compile_pattern_list<std::uint32_t>(
        "projection", {
                          {R"re((?i)[_.\-]vr[_.\-]?360(?:[_.\-]|$))re", 360},
                          {R"re((?i)[_.\-]vr[_.\-]?180(?:[_.\-]|$))re", 180},
                          {R"re((?i)[_.\-]vr(?:[_.\-]|$))re", 180},
                      });
    return list;
}

const std::vector<PatternEntry<EyeOrder>>& eye_order_list() {
    static const auto list = internal::compile_pattern_list<EyeOrder>(
        "eye-order", {
                         {R"re((?i)[_.\-]lr(?:[_.\-]|$))re", EyeOrder::LeftFirst},
                         {R"re((?i)[_.\-]rl(?:[_.\-]|$))re", EyeOrder::RightFirst},
                         {R"re((?i)\.jps$)re", EyeOrder::RightFirst},
                         {R"re((?i)\.pns$)re", EyeOrder::RightFirst},
                     });
    return list;
}

const Pattern& sphere_marker_pattern() {
    static const Pattern pattern =
        Pattern::compile_or_die(R"re((?i)^[_.\-](?:vr180|vr360|vr)$)re", "sphere-marker regex");
    return pattern;
}

// One layout or sphere token at the very end of a stem.
const Pattern& strip_suffix_pattern() {
    static const Pattern pattern = Pattern::compile_or_die(
        R"re((?i)[_.\-](?:half[_.\-]?(?:sbs|tab|tb|ou|2x1|1x2)|full[_.\-]?(?:sbs|tab|tb|ou)|3d[_.\-]?(?:hsbs|htab|sbs|tab|tb|ou)|h[_.\-]?(?:sbs|tab|tb|ou)|(?:half[_.\-]?(?:sbs|tab|tb|ou)|h[_.\-]?(?:sbs|tab)|hou|full[_.\-]?(?:sbs|tab|tb|ou)|fsbs|ftab|sbs|tab|tb|ou)[_.\-](?:180|360)|fsbs|ftab|hou|2x1|1x2|sbs|tab|tb|ou|anaglyph|checkerboard|row[_.\-]?interleaved|field[_.\-]?seq(?:uential)?|col(?:umn)?[_.\-]?interleaved|frame[_.\-]?sequential|rgb[_\-]?d|vr180|vr360|vr)$)re",
        "strip-suffix regex");
    return pattern;
}

bool carries_tags(std::string_view name) { return name_layout_hints(name) || fisheye_hint(name); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_rooted(std::string_view path) {
    if (!path.empty() && is_separator(path[0])) return true;
    const bool drive_letter = path.size() >= 3 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    return drive_letter && path[1] == ':' && is_separator(path[2]);
}

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !is_separator(path[i])) continue;
        if (i > start) components.push_back(path.substr(start, i - start));
        start = i + 1;
    }
    return components;
}

// Folders that may carry the tags of a file: no server name, nothing from an archive inwards.
std::vector<std::string_view> candidate_folders(std::string_view path) {
    std::vector<std::string_view> components = path_components(path);
    if (!components.empty()) components.pop_back();  // the file name
    const bool network = path.starts_with("\\\\") || path.starts_with("//");
    if (network && !components.empty()) components.erase(components.begin());
    for (std::size_t i = components.size(); i-- > 0;) {
        if (input::archive::archive_kind_of_path(components[i]) != input::archive::ArchiveKind::None) {
            components.resize(i);
            break;
        }
    }
    return components;
}

}  // namespace

NameHint name_layout_hints(std::string_view name) {
    const LayoutToken* layout = first_match(layout_list(), name);
    const std::uint32_t* projection = first_match(projection_list(), name);
    if (!layout && !projection) return std::nullopt;
    const EyeOrder* eye = first_match(eye_order_list(), name);
    const std::uint32_t projection_degrees = projection ? *projection : 0;
    NamedFormat named;
    named.hint.certainty = LayoutCertainty::Explicit;
    named.hint.eye_order = eye ? *eye : EyeOrder::Unstated;
    if (layout) {
        named.hint.layout = layout->layout;
        named.hint.sphere_degrees = layout->degrees != 0 ? layout->degrees : projection_degrees;
        named.squeeze_unstated = layout->squeeze_unstated;
    } else {
        named.hint.layout = projection_degrees == 360 ? LayoutKind::TwoD : LayoutKind::SbsFull;
        named.hint.sphere_degrees = projection_degrees;
    }
    return named;
}

std::optional<std::string_view> meaningful_path_name(std::string_view path) {
    const std::size_t last_separator = path.find_last_of("\\/");
    const std::string_view file_name =
        last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
    if (carries_tags(file_name)) return file_name;
    if (path.empty() || path.find("://") != std::string_view::npos || !is_rooted(path)) return std::nullopt;
    const std::vector<std::string_view> folders = candidate_folders(path);
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (!carries_tags(*folder)) continue;
        NUVRA_LOG_DEBUG(log_target, "format: the folder name '{}' states the tags of '{}'", *folder, file_name);
        return *folder;
    }
    return std::nullopt;
}

std::string_view find_format_tag(std::string_view stem) {
    const auto match = strip_suffix_pattern().search(stem);
    return match ? stem.substr(0, match->begin) : stem;
}

std::string_view strip_format_tag(std::string_view stem) {
    const std::string_view once = find_format_tag(stem);
    if (once.size() == stem.size()) return stem;
    const std::string_view twice = find_format_tag(once);
    if (twice.size() == once.size()) return once;
    const bool first_is_sphere = sphere_marker_pattern().matches(stem.substr(once.size()));
    const bool second_is_sphere = sphere_marker_pattern().matches(once.substr(twice.size()));
    return first_is_sphere != second_is_sphere ? twice : once;
}

}  // namespace nuvra::detection

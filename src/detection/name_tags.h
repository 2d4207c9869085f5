// Layout, sphere and eye-order tags in file and folder names (_hsbs, _3d_tab, _vr180, _lr, ...):
// reading them into a NameHint, choosing which name of a path carries them, and taking a layout
// tag off a file stem so that another can take its place. The pattern lists are compiled once, on
// first use, and then only read; any thread may call these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "detection/format.h"

namespace nuvra::detection {

// The hint of one file or folder name: layout from the first matching layout token, sphere
// degrees and eye order from their own tokens. Nothing when no layout or sphere token is present.
NameHint name_layout_hints(std::string_view name);

// The name of `path` that carries the tags: the file name when it has any (layout, sphere or
// fisheye), else the nearest folder of a rooted path that has some (folders inside an archive
// and the archive itself do not count). Locators with "://" and relative paths give only the
// file name or nothing. The result is a slice of `path`.
std::optional<std::string_view> meaningful_path_name(std::string_view path);

// `stem` without its trailing layout or sphere tag (the whole stem when it has none).
std::string_view find_format_tag(std::string_view stem);

// Like find_format_tag, and also removes a second tag in front of the first when exactly one of
// the two is a sphere tag ("trip_sbs_vr180" and "trip_vr180_sbs" give "trip").
std::string_view strip_format_tag(std::string_view stem);

}  // namespace nuvra::detection

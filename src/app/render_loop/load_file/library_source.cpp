#include "app/render_loop/load_file/library_source.h"

#include <fmt/core.h>

namespace nuvra::app::render_loop::load_file {

std::string library_source_label(const LibraryItemFacts& item) {
    std::string label = fmt::format("{} {} \"{}\", {}", item.is_dlna ? "DLNA" : "Jellyfin", item.second_text,
                                    item.first_text, item.is_original_file ? "original file" : "converted stream");
    if (!item.server_path) label += ", file name withheld (3D detected from title, container and frame only)";
    else label += fmt::format(", server path {}", *item.server_path);
    if (item.tag_3d) label += fmt::format(", server 3D tag {}", *item.tag_3d);
    return label;
}

}  // namespace nuvra::app::render_loop::load_file

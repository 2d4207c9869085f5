// The description of a media-server item that the opening of a library item logs ("opening
// library item"): the server kind and name, the item, whether the file comes as it is stored,
// and what the server tells about its path and 3D form. Pure function; any thread.
#pragma once

#include <optional>
#include <string>

namespace nuvra::app::render_loop::load_file {

// A media-server item as the logs describe it when it is opened.
struct LibraryItemFacts {
    std::string first_text;   // the item's name
    std::string second_text;  // the server's name
    std::optional<std::string> server_path;
    std::optional<std::string> tag_3d;  // the server's own 3D tag
    bool is_dlna = false;               // else Jellyfin
    bool is_original_file = false;      // else a converted stream
};
std::string library_source_label(const LibraryItemFacts& item);

}  // namespace nuvra::app::render_loop::load_file

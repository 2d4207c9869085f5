// libFuzzer target: any bytes as a list file's content, decoded as the reader decodes files, then
// read by every list reader (not only the one detection picks) and each item resolved as a list
// in a folder that does not exist would resolve it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/text_encoding/text_encoding.h"
#include "playlist/list_file/list_file.h"
#include "playlist/list_file/reading.h"

namespace {

using namespace nuvra::playlist::list_file;

void resolve_items(const std::vector<ListFileEntry>& items) {
    PresenceCache cache;
    const std::filesystem::path folder = "/nonexistent-nuvra-fuzz-folder";
    for (const ListFileEntry& item : items) {
        (void)resolve_list_entry(item, item.path, folder, cache);
        for (const std::string& alternate : item.alternates) (void)resolve_list_entry(item, alternate, folder, cache);
    }
}

void read_with_every_reader(std::string_view text) {
    if (auto detected = detect_list_file(text)) resolve_items(*detected);
    if (auto m3u = read_m3u(text)) resolve_items(*m3u);
    resolve_items(read_pls(text));
    resolve_items(read_mpc_list(text));
    resolve_items(read_dpl(text));
    resolve_items(read_asx(text));
    resolve_items(read_smil(text));
    resolve_items(read_xspf(text));
    const CueSheet sheet = parse_cue_sheet(text);
    resolve_items(read_cue(sheet, false));
    resolve_items(read_cue(sheet, true));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    read_with_every_reader(nuvra::text_encoding::decode_text_bytes(bytes));
    (void)detect_list_file(bytes);
    (void)parse_asx_time(bytes);
    (void)parse_cue_time(bytes);
    return 0;
}

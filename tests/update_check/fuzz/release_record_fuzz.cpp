// libFuzzer target: any bytes as the release server's version file and as the update cache file.
// A readable version file gives a platform choice; a cache that is read must be written back and
// read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update_check/update_check.h"

using namespace nuvra::update_check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto payload = read_version_payload(text)) {
        (void)pick_platform_release(*payload);
        (void)cache_after_answer({}, *payload, "0.1.0", "https://example.invalid/notes");
    }
    const UpdateCache cache = read_update_cache(text);
    if (!(read_update_cache(render_update_cache(cache)) == cache)) std::abort();
    return 0;
}

// libFuzzer target: any bytes as the text of settings.json, read as a load and a save read it.
// Beyond not crashing, the written form must be what reading it gives back: otherwise every
// save would find values "not kept" and copy the file aside again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/internal/json_text.h"
#include "settings/internal/snapshot_json.h"

using namespace nuvra::settings::internal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = parse_settings_text(text);
    if (!value || !value->is_object()) return 0;
    auto written = settings_to_json_object(settings_from_json(std::move(*value)));
    if (!written) return 0;  // a string that is not UTF-8 cannot be written: the save fails
    auto reread = settings_to_json_object(settings_from_json(*written));
    if (!reread || !same_json(*written, *reread)) std::abort();
    (void)render_settings_text(*written);
    return 0;
}

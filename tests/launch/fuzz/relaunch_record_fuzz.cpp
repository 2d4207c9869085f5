// libFuzzer target: any bytes as the relaunch record a new copy reads at start. A record that is
// read must be written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launch/relaunch.h"

using namespace nuvra::launch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto request = relaunch_request_from_json(text);
    if (!request) return 0;
    const auto written = relaunch_request_to_json(*request);
    if (!written) return 0;  // text that is not UTF-8 cannot be written: the relaunch reports it
    const auto again = relaunch_request_from_json(*written);
    if (!again || !(*again == *request)) std::abort();
    return 0;
}

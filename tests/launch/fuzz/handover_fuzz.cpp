// libFuzzer target: any bytes as a received hand-over payload. What is read must survive being
// written again and read back: the running instance and a later start agree on every request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "launch/handover.h"

using namespace nuvra::launch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto request = decode_handover(kHandoverTag, std::span(data, size));
    if (!request || request->is_empty()) return 0;
    const std::vector<std::uint8_t> payload = encode_handover(*request);
    if (payload.empty()) {
        // The one request the format cannot carry: a single empty path reads as no request.
        if (launch_request_to_args(*request) != std::vector<std::string>{""}) std::abort();
        return 0;
    }
    const auto again = decode_handover(kHandoverTag, payload);
    if (!again || !(*again == *request)) std::abort();
    return 0;
}

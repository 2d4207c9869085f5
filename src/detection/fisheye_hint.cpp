#include "detection/fisheye_hint.h"

#include "detection/internal/pattern.h"

namespace nuvra::detection {
namespace {

// Lens names first, then the angle tokens, then the bare words: the first match wins. Unlike the
// layout tokens these also accept white space around the token ("Trip fisheye190.mp4").
const std::vector<internal::PatternEntry<Projection>>& fisheye_list() {
    static const auto list = internal::compile_pattern_list<Projection>(
        "fisheye", {
                       {R"re((?i)[_.\-\s]mkx200(?:[_.\-\s]|$))re", Projection::Fisheye200},
                       {R"re((?i)[_.\-\s]mkx22(?:[_.\-\s]|$))re", Projection::Fisheye220},
                       {R"re((?i)[_.\-\s]vrca220(?:[_.\-\s]|$))re", Projection::Fisheye220},
                       {R"re((?i)[_.\-\s]rf52(?:[_.\-\s]|$))re", Projection::Fisheye190},
                       {R"re((?i)[_.\-\s](?:fisheye|fish)[_.\-]?360(?:[_.\-\s]|$))re", Projection::Fisheye360},
                       {R"re((?i)[_.\-\s](?:fisheye|fish)[_.\-]?220(?:[_.\-\s]|$))re", Projection::Fisheye220},
                       {R"re((?i)[_.\-\s](?:fisheye|fish)[_.\-]?200(?:[_.\-\s]|$))re", Projection::Fisheye200},
                       {R"re((?i)[_.\-\s](?:fisheye|fish)[_.\-]?190(?:[_.\-\s]|$))re", Projection::Fisheye190},
                       {R"re((?i)[_.\-\s](?:fisheye|fish)[_.\-]?180(?:[_.\-\s]|$))re", Projection::Fisheye180},
                       {R"re((?i)[_.\-\s]f180(?:[_.\-\s]|$))re", Projection::Fisheye180},
                       {R"re((?i)[_.\-\s]180f(?:[_.\-\s]|$))re", Projection::Fisheye180},
                       {R"re((?i)[_.\-\s](?:fisheye|dualfisheye)(?:[_.\-\s]|$))re", Projection::Fisheye180},
                   });
    return list;
}

}  // namespace

std::optional<Projection> fisheye_hint(std::string_view name) {
    const Projection* projection = internal::first_match(fisheye_list(), name);
    return projection ? std::optional<Projection>(*projection) : std::nullopt;
}

}  // namespace nuvra::detection

#include "detection/fisheye_hint.h"

#include <string>
#include <vector>

#include "detection/internal/pattern.h"

namespace nuvra::detection {
namespace {

struct FisheyeEntry {
    internal::Pattern pattern;
    Projection projection;
};

// Lens names first, then the angle tokens, then the bare words: the first match wins. Unlike the
// layout tokens these also accept white space around the token ("Trip fisheye190.mp4").
const std::vector<FisheyeEntry>& fisheye_list() {
    static const std::vector<FisheyeEntry> list = [] {
        const std::pair<std::string_view, Projection> sources[] = {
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
        };
        std::vector<FisheyeEntry> entries;
        for (const auto& [source, projection] : sources) {
            entries.push_back({internal::Pattern::compile_or_die(source, "fisheye regex " + std::string(source)),
                               projection});
        }
        return entries;
    }();
    return list;
}

}  // namespace

std::optional<Projection> fisheye_hint(std::string_view name) {
    for (const FisheyeEntry& entry : fisheye_list())
        if (entry.pattern.matches(name)) return entry.projection;
    return std::nullopt;
}

}  // namespace nuvra::detection

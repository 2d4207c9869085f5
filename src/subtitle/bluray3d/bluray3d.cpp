#include "subtitle/bluray3d/bluray3d.h"

#include <fmt/core.h>

namespace nuvra::subtitle::bluray3d {

void format_planes_json(std::string& out, std::uint8_t frame_rate_code, std::span<const std::int8_t> offsets) {
    std::string guid;
    for (char byte : kPlaneIdentifier) guid += fmt::format("{:02x}", static_cast<unsigned char>(byte));
    std::string segments;
    for (std::size_t a = 0; a < offsets.size();) {
        std::size_t e = a;
        while (e + 1 < offsets.size() && offsets[e + 1] == offsets[a]) ++e;
        if (!segments.empty()) segments += ",\n";
        segments += fmt::format("        {{ \"start_frame\": {}, \"end_frame\": {}, \"depth\": {} }}", a, e,
                                static_cast<int>(offsets[a]));
        a = e + 1;
    }
    const unsigned rate = frame_rate_code;
    const std::size_t frames = offsets.size();
    out += "{\n";
    out += "  \"format\": \"planeloom-planes\",\n";
    out += "  \"version\": 1,\n";
    out += fmt::format("  \"frame_rate\": {},\n", rate);
    out += "  \"drop_frame\": false,\n";
    out += fmt::format("  \"num_frames\": {},\n", frames);
    out += "  \"planes_details\": {\n";
    out += "    \"0\": {\n";
    out += "      \"plane_id\": 0,\n";
    out += fmt::format("      \"guid\": \"{}\",\n", guid);
    out += "      \"start_timecode\": 0,\n";
    out += "      \"reserved\": \"00000000\",\n";
    out += fmt::format("      \"frame_rate\": {},\n", rate);
    out += "      \"drop_frame\": false,\n";
    out += fmt::format("      \"num_frames\": {},\n", frames);
    out += "      \"segments\": [\n";
    out += segments + "\n";
    out += "      ]\n";
    out += "    }\n";
    out += "  }\n";
    out += "}\n";
}

}  // namespace nuvra::subtitle::bluray3d

#include "input/photo_meta/photo_probes.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace nuvra::input::photo_meta {
namespace {

constexpr std::uint8_t marker_app1 = 0xE1;
constexpr std::uint8_t marker_app2 = 0xE2;
constexpr std::uint8_t marker_scan = 0xDA;

struct Segment {
    std::size_t offset;  // of the marker's first byte
    std::uint8_t marker;
    std::size_t length;  // counts its own two bytes
};

bool payload_starts_with(std::span<const std::uint8_t> jpeg, const Segment& s, std::string_view prefix) {
    const std::size_t start = s.offset + 4;
    return start + prefix.size() <= jpeg.size() && std::memcmp(&jpeg[start], prefix.data(), prefix.size()) == 0;
}

// Walks the segments after the start-of-image marker until `visit` answers, the scan starts or
// the structure breaks. FF fill bytes are stepped over one at a time.
template <class Answer, class Visit>
std::optional<Answer> walk_segments(std::span<const std::uint8_t> jpeg, std::size_t minimum_size, Visit visit) {
    if (jpeg.size() < minimum_size || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t pos = 2;
    while (pos + 1 < jpeg.size()) {
        if (jpeg[pos] == 0xFF && jpeg[pos + 1] == 0xFF) {
            ++pos;
            continue;
        }
        if (jpeg[pos] != 0xFF || jpeg[pos + 1] == 0x00 || jpeg[pos + 1] == marker_scan || jpeg.size() - pos < 4)
            return std::nullopt;
        const Segment segment{pos, jpeg[pos + 1], static_cast<std::size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3])};
        if (segment.length < 2) return std::nullopt;
        if (std::optional<Answer> answer = visit(segment)) return answer;
        pos += segment.length + 2;
        if (pos > jpeg.size() || jpeg.size() - pos < 5) return std::nullopt;
    }
    return std::nullopt;
}

std::string_view trim(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

std::optional<double> read_number(std::string_view text) {
    text = trim(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value) || value < 0) return std::nullopt;  // -0 compares equal to 0: accepted
    return value;
}

}  // namespace

std::optional<std::size_t> find_mpf_segment(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() <= 9) return std::nullopt;
    return walk_segments<std::size_t>(jpeg, 10, [&](const Segment& s) -> std::optional<std::size_t> {
        if (s.marker == marker_app2 && s.length > 5 && payload_starts_with(jpeg, s, std::string_view("MPF\0", 4)))
            return s.offset;
        return std::nullopt;
    });
}

std::optional<std::size_t> find_jpeg_exif(std::span<const std::uint8_t> jpeg) {
    return walk_segments<std::size_t>(jpeg, 7, [&](const Segment& s) -> std::optional<std::size_t> {
        if (s.marker == marker_app1 && s.length > 7 && payload_starts_with(jpeg, s, std::string_view("Exif\0\0", 6)))
            return s.offset;
        return std::nullopt;
    });
}

std::optional<std::string_view> find_jpeg_xmp(std::span<const std::uint8_t> jpeg) {
    constexpr std::string_view identifier("http://ns.adobe.com/xap/1.0/\0", 29);
    return walk_segments<std::string_view>(jpeg, 4, [&](const Segment& s) -> std::optional<std::string_view> {
        if (s.marker != marker_app1 || s.length < 2 + identifier.size() || !payload_starts_with(jpeg, s, identifier))
            return std::nullopt;
        const std::size_t begin = s.offset + 4 + identifier.size();
        const std::size_t end = std::min(jpeg.size(), s.offset + 2 + s.length);
        return std::string_view(reinterpret_cast<const char*>(jpeg.data()) + begin, end - begin);
    });
}

bool is_lif_photo(std::span<const std::uint8_t> jpeg) {
    const auto packet = find_jpeg_xmp(jpeg);
    return packet && packet->size() >= lif_xmp_namespace.size() && packet->find(lif_xmp_namespace) != std::string_view::npos;
}

std::optional<std::string_view> xmp_attribute_value(std::string_view xmp, std::string_view name_with_equals) {
    const std::size_t at = xmp.find(name_with_equals);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t quote = at + name_with_equals.size();
    if (quote >= xmp.size() || (xmp[quote] != '"' && xmp[quote] != '\'')) return std::nullopt;
    const std::size_t close = xmp.find(xmp[quote], quote + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return xmp.substr(quote + 1, close - quote - 1);
}

std::optional<double> parse_gps_coordinate(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    double sign = 0;
    switch (text.back()) {
        case 'N': case 'n': case 'E': case 'e': sign = 1; break;
        case 'S': case 's': case 'W': case 'w': sign = -1; break;
        default: return std::nullopt;
    }
    text.remove_suffix(1);
    double parts[3] = {0, 0, 0};
    std::size_t count = 0, start = 0;
    while (true) {
        if (count == 3) return std::nullopt;  // a fourth part
        const std::size_t comma = text.find(',', start);
        const auto value = read_number(text.substr(start, comma - start));
        if (!value) return std::nullopt;
        parts[count++] = *value;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return sign * (parts[0] + parts[1] / 60 + parts[2] / 3600);
}

}  // namespace nuvra::input::photo_meta

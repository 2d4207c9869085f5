#include "ui/text/middle_ellipsis.h"

#include <vector>

#include "core/utf8.h"

namespace nuvra::ui {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Byte offsets of every character start in `text`, and its length at the end.
std::vector<std::size_t> character_offsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < text.size();) {
        offsets.push_back(index);
        (void)utf8::next_code_point(text, index);
    }
    offsets.push_back(text.size());
    return offsets;
}

}  // namespace

std::string ellipsize_to_width(const MeasureText& measure, std::string_view text, float width, std::size_t tail) {
    if (width <= 0) return {};
    const auto fits = [&](std::string_view candidate) { return measure(candidate) <= width; };
    if (fits(text)) return std::string(text);
    const std::vector<std::size_t> at = character_offsets(text);
    const std::size_t n = at.size() - 1;
    const std::size_t h = tail >= n ? 0 : n - tail;
    const std::string_view tail_text = text.substr(at[h]);
    const auto with_head = [&](std::size_t count) {
        return std::string(text.substr(0, at[count])).append(kEllipsis).append(tail_text);
    };
    std::size_t lo = 0, hi = h;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(with_head(mid))) lo = mid;
        else hi = mid - 1;
    }
    if (std::string candidate = with_head(lo); fits(candidate)) return candidate;
    // Even "…" and the whole tail are too wide: drop characters from the tail's front.
    for (std::size_t first = h + 1; first < n; ++first) {
        std::string candidate = std::string(kEllipsis).append(text.substr(at[first]));
        if (fits(candidate)) return candidate;
    }
    return std::string(kEllipsis);
}

}  // namespace nuvra::ui

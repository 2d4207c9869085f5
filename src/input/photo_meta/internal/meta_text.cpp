#include "input/photo_meta/internal/meta_text.h"

#include "core/utf8.h"

namespace nuvra::input::photo_meta {

std::optional<std::string> clean_meta_text(std::string_view text) {
    std::string out;
    std::size_t characters = 0;
    bool is_gap_pending = false;
    for (std::size_t i = 0; i < text.size() && characters < kLongestMetaText;) {
        const char32_t c = utf8::next_code_point(text, i);
        if (utf8::is_white_space(c) || utf8::is_control(c)) {
            is_gap_pending = !out.empty();
            continue;
        }
        if (is_gap_pending) {
            if (characters + 1 == kLongestMetaText) break;  // a cut never leaves a space at the end
            out += ' ';
            ++characters;
            is_gap_pending = false;
        }
        utf8::append(out, c);
        ++characters;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace nuvra::input::photo_meta

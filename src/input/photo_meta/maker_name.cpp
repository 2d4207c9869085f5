#include "input/photo_meta/maker_name.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/ascii.h"
#include "core/utf8.h"

namespace nuvra::input::photo_meta {

std::vector<std::string_view> short_maker_name(std::string_view maker) {
    static constexpr std::array<std::string_view, 14> kCompanyWords{
        "ag",   "co.",   "ltd",     "inc",     "corp",     "co.,",     "ltd.",
        "inc.", "gmbh",  "corp.",   "company", "imaging",  "company,", "corporation"};
    std::vector<std::string_view> kept;
    std::size_t index = 0;
    while (index < maker.size()) {
        std::size_t next = index;
        if (utf8::is_white_space(utf8::next_code_point(maker, next))) {
            index = next;
            continue;
        }
        std::size_t end = index;
        while (end < maker.size()) {
            next = end;
            if (utf8::is_white_space(utf8::next_code_point(maker, next))) break;
            end = next;
        }
        const std::string_view word = maker.substr(index, end - index);
        const std::string lower = ascii::to_lower(word);
        if (std::find(kCompanyWords.begin(), kCompanyWords.end(), lower) != kCompanyWords.end()) break;
        kept.push_back(word);
        index = end;
    }
    return kept;
}

}  // namespace nuvra::input::photo_meta

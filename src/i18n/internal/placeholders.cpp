#include <algorithm>

#include "i18n/i18n.h"

namespace nuvra::i18n {
namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_placeholder_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), is_name_char);
}

const Arg* find_arg(std::span<const Arg> args, std::string_view name) {
    for (const Arg& arg : args)
        if (arg.name == name) return &arg;
    return nullptr;
}

}  // namespace

std::string fill_placeholders(std::string_view text, std::span<const Arg> args) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('{', pos);
        if (open == std::string_view::npos) break;
        out.append(text, pos, open - pos);
        const std::size_t close = text.find('}', open + 1);
        const Arg* arg = nullptr;
        if (close != std::string_view::npos) {
            const std::string_view name = text.substr(open + 1, close - open - 1);
            if (is_placeholder_name(name)) arg = find_arg(args, name);
        }
        if (arg) {
            out.append(arg->value);
            pos = close + 1;
        } else {
            out.push_back('{');  // not a placeholder we can fill: keep the brace, look again after it
            pos = open + 1;
        }
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

}  // namespace nuvra::i18n

#include "app/controllers/language_settings.h"

#include <algorithm>

namespace nuvra::app::controllers {

std::optional<std::size_t> language_choice(std::string_view stored_tag) {
    const auto found = std::ranges::find(kLanguageTags, stored_tag);
    if (found == kLanguageTags.end()) return std::nullopt;
    return static_cast<std::size_t>(found - kLanguageTags.begin());
}

}  // namespace nuvra::app::controllers

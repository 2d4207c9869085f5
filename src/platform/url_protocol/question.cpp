#include <SDL.h>

#include <array>

#include "logging/logging.h"
#include "platform/url_protocol/url_protocol.h"

namespace nuvra::platform::url_protocol {
namespace {

constexpr std::size_t kShownUrlCharacters = 200;

// The first `count` characters (Unicode scalar values) of UTF-8 `text`, with "…" when cut.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        if (characters++ == count) return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
    }
    return std::string(text);
}

enum ButtonId : int { kYes = 1, kNo = 2 };

}  // namespace

LinkQuestion protocol_question(std::string_view url, std::span<const std::string> header_names,
                               const Translate& translate) {
    std::string headers_line;
    if (header_names.empty()) {
        headers_line = translate("protocol.confirm.noHeaders");
    } else {
        headers_line = translate("protocol.confirm.headersLabel") + " ";
        for (std::size_t i = 0; i < header_names.size(); ++i) {
            if (i > 0) headers_line += ", ";
            headers_line += header_names[i];
        }
    }
    LinkQuestion question;
    question.caption = "Nuvra - " + translate("protocol.confirm.title");
    question.body = translate("protocol.confirm.intro") + "\n\n" + first_characters(url, kShownUrlCharacters) +
                    "\n\n" + headers_line + "\n\n" + translate("protocol.confirm.outro");
    return question;
}

bool confirm_protocol_invocation(const LinkQuestion& question, SDL_Window* owner) {
    // No is the default for both Enter and Escape: a stray key press must not open the link.
    // It also comes first: SDL's fallback through zenity ignores the default flags, and a dialog
    // that focuses its first button then focuses No.
    const std::array<SDL_MessageBoxButtonData, 2> buttons{{
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
        {0, kYes, "Yes"},
    }};
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_WARNING, owner, question.caption.c_str(), question.body.c_str(),
                                 static_cast<int>(buttons.size()), buttons.data(), nullptr};
    int chosen = -1;  // stays -1 when the box is closed without a button
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        NUVRA_LOG_WARN("nuvra::protocol", "the question could not be shown: {}; the link stays closed", SDL_GetError());
        return false;
    }
    return chosen == kYes;
}

}  // namespace nuvra::platform::url_protocol

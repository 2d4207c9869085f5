// The stalled-start notice as an SDL message box: it needs no GPU and no event loop of ours.
#include <SDL.h>

#include "native/fatal_error/stalled_start.h"

namespace nuvra::native::fatal_error {
namespace {

class SdlStallNotice final : public StallNotice {
public:
    std::optional<std::size_t> show(const StallNoticeContent& content) override {
        std::vector<SDL_MessageBoxButtonData> buttons;
        for (std::size_t i = 0; i < content.buttons.size(); ++i) {
            Uint32 flags = 0;
            if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            buttons.push_back({flags, static_cast<int>(i), content.buttons[i].c_str()});
        }
        const SDL_MessageBoxData data{
            .flags = SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
            .window = nullptr,
            .title = content.title.c_str(),
            .message = content.body.c_str(),
            .numbuttons = static_cast<int>(buttons.size()),
            .buttons = buttons.data(),
        };
        int chosen = -1;
        if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) return std::nullopt;
        return static_cast<std::size_t>(chosen);
    }
};

}  // namespace

std::unique_ptr<StallNotice> make_sdl_stall_notice() { return std::make_unique<SdlStallNotice>(); }

}  // namespace nuvra::native::fatal_error

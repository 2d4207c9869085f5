// The persistent state of one UI surface: every widget state that must outlive a frame, built
// once when the surface's UI is built and kept by its owner (the render loop for the main
// window). Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/overlay/centre_badges.h"
#include "ui/overlay/notice_card.h"
#include "ui/root/loading_card.h"
#include "ui/start_screen/start_screen.h"
#include "ui/tween.h"
#include "ui/widget/button.h"
#include "ui/widget/tab.h"

namespace nuvra::ui {

// The source information panel that Ctrl+I shows: its tabs and the buttons of its linked lines.
struct InfoPanelState {
    InfoPanelState() : scope(new_widget_id()) {}

    TabStripState tabs;
    std::uint32_t tab = 0;  // 0 the picture's facts, 1 the sound's
    std::vector<ButtonState> link_buttons;
    Tween fade;
    bool is_fade_initialised = false;
    std::uint64_t scope;  // the panel's focus scope
};

struct UiRootState {
    LoadingCardState loading_card;  // the card shown while a file, stream or capture opens
    StartScreenState start_screen;
    NoticeCardState notice_card;
    DropOverlayState drop_overlay;
    CentreBadgesState badges;
    InfoPanelState info_panel;
};

}  // namespace nuvra::ui

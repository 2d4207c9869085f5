// The persistent state of one UI surface: every widget state that must outlive a frame, built
// once when the surface's UI is built and kept by its owner (the render loop for the main
// window). Render thread only.
#pragma once

#include "ui/root/loading_card.h"

namespace nuvra::ui {

struct UiRootState {
    LoadingCardState loading_card;  // the card shown while a file, stream or capture opens
};

}  // namespace nuvra::ui

#include "app/render_loop/control/frame_control.h"

#include "app/render_loop/control/settings_sync.h"
#include "i18n/i18n.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::control {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

}  // namespace

FrameControl::FrameControl(SharedWindowState& state, settings::SettingsSnapshot loaded)
    : state_(state), settings_(loaded), autosave_(std::move(loaded)), reader_(state.playback) {
    seed_commanded_settings(settings_, state_);
}

PlayerRequests FrameControl::on_frame(Clock::time_point now, const PlayerFacts& facts, settings::SettingsWriter* writer) {
    publish_player_facts(state_, facts);
    const PlayerRequests requests = reader_.take(state_.playback);
    playback_ = read_playback_values(state_.playback);
    answer_requests(requests);
    settings_ = capture_commanded_settings(std::move(settings_), state_);
    if (autosave_.on_frame(settings_, now, writer))
        NUVRA_LOG_DEBUG(kLogTarget, "settings changed by the player controls handed to the writer");
    return requests;
}

void FrameControl::answer_requests(const PlayerRequests& requests) {
    if (requests.toggle_ui_hidden) toggle_ui_hidden(state_, hidden_panels_);
    if (requests.reset_view) view::reset_view(state_, view_);
    apply_depth_nudges(state_);
    if (state_.view.media_open) return;  // the opening flow's phases answer the rest
    if (requests.cycle_subtitles)
        ui::toasts::push_toast(state_.toast_queue, i18n::tr("toast.subtitleTrack.unavailable").str(), 0,
                               "subtitle-track");
    if (requests.disc_menu_request != native::shell::DiscMenuRequest::None)
        ui::toasts::push_toast(state_.toast_queue, i18n::tr("toast.discMenuUnavailable").str(), 0, "disc-menu");
    if (requests.seek_delta != MediaTime::zero() || requests.frame_steps != 0 || requests.item_step != 0 || requests.chapter_step != 0 ||
        requests.folder_step != 0)
        NUVRA_LOG_DEBUG(kLogTarget, "player controls: nothing is open, steps and seeks are dropped");
}

}  // namespace nuvra::app::render_loop::control

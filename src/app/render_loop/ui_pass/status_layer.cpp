#include "app/render_loop/ui_pass/status_layer.h"

#include <algorithm>
#include <chrono>

#include "core/url/locator.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "native/shell/dialogs.h"
#include "platform/shell_services/shell_services.h"
#include "ui/overlay/centre_badges.h"
#include "ui/overlay/notice_card.h"

namespace nuvra::app::render_loop::ui_pass {
namespace {

using namespace std::chrono_literals;
using presenter::Clock;

constexpr const char* kLogTarget = "nuvra::app::render_loop::ui_pass";
// A playing video that brought no new picture for this long waits for its data (at least two and
// a half frames of its own rate).
constexpr auto kWaitingAfter = 400ms;

const video::VideoSource* video_source_of(const playback::PlayingMedia& playing) {
    if (const auto* video = std::get_if<load_file::OpenedVideo>(&playing.media.source)) return video->source.get();
    return nullptr;
}

// ---- The status card ------------------------------------------------------------------------

void follow_drive(const UiPassInputs& in, Clock::time_point now) {
    const auto& current = in.playback.media.current;
    const bool file = current && !url::is_stream_locator(current->path) && video_source_of(*current);
    in.pass.drive_wait.update({.is_playing_file = file && !in.state.playback.paused,
                               .position = in.state.playback.position.load(),
                               .path = file ? std::optional<std::filesystem::path>(current->path) : std::nullopt,
                               .now = now},
                              input::resilient_file::find_shared_file);
}

std::optional<ui::LoadingCardContent> card_content(const UiPassInputs& in, std::optional<native::shell::LoadingOverlay>& loading) {
    const DriveWaitTracker& drive = in.pass.drive_wait;
    if (drive.is_waiting())
        return ui::LoadingCardContent{
            .title = i18n::tr("overlay.waitingForDrive").str(),
            .detail = i18n::tr(drive.state() == DriveState::NotAnswering ? "overlay.driveNotAnswering" : "overlay.driveTooSlow").str(),
            .buttons = ui::CardButtons::ReopenClose};
    if (loading)
        return ui::LoadingCardContent{.title = loading->text, .progress = loading->progress, .started = loading->started,
                                      .buttons = ui::CardButtons::Abort};
    const auto& current = in.playback.media.current;
    if (current && current->transport && current->transport->is_seeking())
        return ui::LoadingCardContent{.title = i18n::tr("overlay.seeking").str()};
    return std::nullopt;
}

// Cancel: the opening's own token is set, and its result will be dropped when it comes.
void abort_open(const UiPassInputs& in, const std::optional<native::shell::LoadingOverlay>& loading) {
    const bool token = loading && loading->cancel;
    if (token) loading->cancel->store(true);
    playback::abandon_open(in.playback, in.state);
    NUVRA_LOG_INFO(kLogTarget, "loading: user aborted the operation in flight (token={})", token);
}

void draw_status_card(const UiPassInputs& in, ui::UiContext& ctx, Clock::time_point now) {
    std::optional<native::shell::LoadingOverlay> loading = in.state.loading_overlay.get();
    const std::optional<ui::LoadingCardContent> content = card_content(in, loading);
    const ui::LoadingCardResponse response = ui::loading_card_draw(in.ui.main_ui->root.loading_card, ctx, now, content);
    if (response.is_reopen_clicked) in.pass.drive_wait.request_reopen();
    if (response.is_close_clicked || (response.is_abort_clicked && in.pass.drive_wait.is_waiting())) {
        in.pass.close_media_requested = true;
    } else if (response.is_abort_clicked) {
        abort_open(in, loading);
    }
}

// ---- Badges ---------------------------------------------------------------------------------

bool waits_for_data(const playback::PlayingMedia& playing, bool paused, Clock::time_point now) {
    const video::VideoSource* source = video_source_of(playing);
    if (!source || paused || playing.end_followed || source->is_end_of_stream()) return false;
    const auto frame = source->facts().frame_duration;
    const auto wait = std::max<Clock::duration>(kWaitingAfter, std::chrono::duration_cast<Clock::duration>(frame * 5 / 2));
    return now - playing.watch.stall.last_new_picture() > wait;
}

bool muted_badge_wanted(const UiPassInputs& in) {
    const auto& current = in.playback.media.current;
    return current && current->audio && in.state.playback.muted.load();
}

void draw_badges(const UiPassInputs& in, ui::UiContext& ctx, Clock::time_point now) {
    ui::CentreBadgesState& badges = in.ui.main_ui->root.badges;
    const auto& current = in.playback.media.current;
    const native::shell::PlayerControl& control = in.state.playback;
    ui::muted_badge_draw(badges, ctx, now, muted_badge_wanted(in));
    ui::flash_badge_draw(badges, ctx, now);
    const native::shell::FlatView& view = control.flat_view;
    const float w = ctx.logical_width, h = ctx.logical_height;
    const ui::ViewRect picture{view.fit_x * w, view.fit_y * h, view.fit_width * w, view.fit_height * h};
    const bool waiting = current && waits_for_data(*current, control.paused, now);
    ui::buffering_spinners_draw(badges, ctx, now, std::span(&picture, 1), waiting);
}

// ---- Notice card and drop overlay ----------------------------------------------------------------

void draw_notice(const UiPassInputs& in, ui::UiContext& ctx, Clock::time_point now) {
    ui::NoticeInputs inputs;
    std::optional<ui::CannotOpenError> error;
    if (const auto& failed = in.playback.media.failed_open) {
        inputs.notice = ui::MediaNotice::CannotOpen;
        error = ui::CannotOpenError{.message = failed->message, .body_key = failed->body_key};
        inputs.error = &*error;
        inputs.display_name = url::locator_display_name(failed->locator);
    }
    ui::NoticeCardState& card = in.ui.main_ui->root.notice_card;
    ui::notice_card_update(card, inputs, now);
    ui::notice_card_draw(card, ctx, now);
}

// The drag over the window shows the overlay, except over the playlist's list, where a drop puts
// the files at a place in the list.
bool drop_overlay_wanted(const native::shell::SharedWindowState& state) {
    if (!state.drag.drag_accepting) return false;
    const std::optional<native::shell::DragHover> hover = state.drag.drag_hover.get();
    if (!hover) return false;
    const std::optional<native::shell::DropZone> zone = state.drag.drop_zone.get();
    if (!zone || zone->panel != hover->panel) return true;
    const float x = static_cast<float>(hover->position.x), y = static_cast<float>(hover->position.y);
    return !(zone->x <= x && x <= zone->x + zone->width && zone->y <= y && y <= zone->y + zone->height);
}

// ---- Start screen ---------------------------------------------------------------------------

// Nothing is shown: no picture goes through the video output (media or the test source) and no
// notice stands in for one.
bool start_screen_wanted(const UiPassInputs& in) { return in.frame.start_screen_up && !in.playback.media.failed_open; }

ui::StartScreenClicks draw_start(const UiPassInputs& in, ui::UiContext& ctx, Clock::time_point now, ui::LogoRecord& logo) {
    ui::UiRootState& root = in.ui.main_ui->root;
    const playback::MediaState& media = in.playback.media;
    const ui::StartScreenInputs inputs{
        .is_wanted = start_screen_wanted(in),
        .is_open_pending = in.state.loading_overlay.get().has_value(),
        .is_resume_offered = in.state.playback.start_playlist_available,
        .is_system_dialog = in.settings.current().browser.file_dialog == settings::FileDialogKind::System,
        .is_covered = root.loading_card.visibility == ui::card_visibility::Shown,
        .update_version = in.ui.shown_update ? std::optional(in.ui.shown_update->version) : std::nullopt,
        .version = NUVRA_VERSION};
    const ui::StartScreenResult result = ui::start_screen_draw(root.start_screen, ctx, now, inputs);
    logo = result.logo;
    return result.clicks;
}

// What the start screen's buttons start.
void act_on_start_clicks(const UiPassInputs& in, const ui::StartScreenClicks& clicks) {
    using ui::StartButton;
    if (clicks[StartButton::Resume]) {
        NUVRA_LOG_INFO(kLogTarget, "start screen: resume");
        in.state.playback.start_playlist_request = true;
    }
    if (clicks.update_card && in.ui.shown_update) platform::shell_services::open_url(in.ui.shown_update->download_url);
    if (clicks[StartButton::OpenFolder]) in.state.ui.open_dialog_request.set(native::shell::OpenDialogKind::Folder);
    else if (clicks[StartButton::OpenFiles]) in.state.ui.open_dialog_request.set(native::shell::OpenDialogKind::File);
    for (const StartButton b : {StartButton::CaptureScreen, StartButton::CaptureDevice, StartButton::OpenStream}) {
        if (!clicks[b]) continue;
        const char* key = b == StartButton::CaptureScreen ? "start.captureScreen"
                          : b == StartButton::CaptureDevice ? "start.captureDevice"
                                                            : "start.openStream";
        const std::string what = i18n::tr(key).str();
        NUVRA_LOG_INFO(kLogTarget, "start screen: {} is not part of this build", key);
        ui::toasts::push_toast(in.state.toast_queue, what + " is not supported yet", 0, "start-unavailable");
    }
}

// The end gate: whether anything of the layer can show this frame (or is still fading out). The
// usual frame of a playing video, with nothing of it on screen, stops here.
bool status_layer_wanted(const UiPassInputs& in, Clock::time_point now) {
    const ui::UiRootState& root = in.ui.main_ui->root;
    const playback::MediaState& media = in.playback.media;
    const bool card = in.pass.drive_wait.is_waiting() || in.state.loading_overlay.get().has_value() ||
                      (media.current && media.current->transport && media.current->transport->is_seeking()) ||
                      ui::loading_card_busy(root.loading_card, now);
    const bool badges = muted_badge_wanted(in) || ui::tween_value(root.badges.muted, now) >= 0.01f ||
                        ui::flash_badge_opacity(root.badges.flash, now) >= 0.01f ||
                        (media.current && waits_for_data(*media.current, in.state.playback.paused, now)) ||
                        std::any_of(root.badges.spinners.begin(), root.badges.spinners.end(),
                                    [&](const ui::SpinnerState& s) { return ui::tween_value(s.fade, now) >= 0.01f; });
    const bool notice = media.failed_open || ui::notice_card_visible(root.notice_card, now);
    const bool drop = in.state.drag.drag_accepting || ui::drop_overlay_visible(root.drop_overlay, now);
    const bool start = start_screen_wanted(in) || ui::start_screen_visible(root.start_screen, now);
    return card || badges || notice || drop || start;
}

}  // namespace

ui::LogoRecord draw_status_layer(const UiPassInputs& in, ui::UiContext& ctx) {
    const Clock::time_point now = Clock::now();
    ui::LogoRecord logo;
    follow_drive(in, now);
    const native::shell::PlayerControl& control = in.state.playback;
    ui::flash_badge_follow(in.ui.main_ui->root.badges, control.paused, in.playback.media.current && control.pause_applies,
                           false, now);
    if (!status_layer_wanted(in, now)) return logo;
    draw_status_card(in, ctx, now);
    draw_badges(in, ctx, now);
    draw_notice(in, ctx, now);
    ui::drop_overlay_draw(in.ui.main_ui->root.drop_overlay, ctx, now, drop_overlay_wanted(in.state));
    act_on_start_clicks(in, draw_start(in, ctx, now, logo));
    return logo;
}

void route_open_requests(const UiPassInputs& in) {
    const std::optional<native::shell::OpenDialogKind> request = in.state.ui.open_dialog_request.take();
    if (!request) return;
    // The built-in file browser is not part of this build: the system's dialog serves both choices.
    const auto kind = *request == native::shell::OpenDialogKind::Folder ? native::shell::OpenRequestKind::Folder
                                                                         : native::shell::OpenRequestKind::MediaFiles;
    NUVRA_LOG_INFO_F(kLogTarget, ({{"folder", kind == native::shell::OpenRequestKind::Folder}}), "open request: the system's dialog");
    native::shell::spawn_request_thread(in.state_owner, kind);
}

}  // namespace nuvra::app::render_loop::ui_pass

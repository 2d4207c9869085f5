// The playback subsystem: the source being shown (its opens on their workers, the install of the
// newest finished open, its transport, sound, subtitles, chapters and disc navigation), the
// choices kept per file, and the photo editor's session. It feeds the presenter's video output;
// the library decides what opens next. Depends on load_file, audio, video, subtitle and the
// shell's window state. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/controllers/external_audio.h"
#include "app/render_loop/audio_device/audio_device.h"
#include "app/render_loop/control/player_requests.h"
#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/playback/chapter_steps.h"
#include "app/render_loop/playback/editor_state.h"
#include "app/render_loop/playback/media.h"
#include "app/render_loop/playback/subtitles.h"
#include "app/render_loop/presenter/frame.h"
#include "app/render_loop/presenter/video_output.h"
#include "native/shell/shared_window_state.h"
#include "playlist/entry/entry.h"

namespace nuvra::input::volume {
struct Segmentation;
}
namespace nuvra::app::render_loop::presenter {
struct Presenter;
}

namespace nuvra::app::render_loop::playback {

struct Playback {
    MediaState media;      // the open source, its sound and the opens under way
    ChapterState chapters;  // the playing title's chapters and the steps asked for
    SubtitleAnnouncement subtitle_announcement;  // the subtitle selection the worker last heard of
    SubtitleDisplayState subtitles;  // the layout of the due cues and the layer's depth
    // Sound tracks in files beside the open video, for the audio track menu.
    std::shared_ptr<controllers::ExternalAudioSlot> external_audio = std::make_shared<controllers::ExternalAudioSlot>();
    std::vector<controllers::ExternalAudioTrack> external_audio_tracks;
    audio_device::DeviceFollow audio_device;  // the output device as last looked at
    EditorState editor;  // looks, stacks of this run, the open editor session
    control::PlaybackValues commanded;  // pause, speed, volume and mute as this frame's commands left them
};

// ---- Opens ------------------------------------------------------------------------------------
// Starts the open of one locator on its own worker; a newer open supersedes an older one, whose
// result is then dropped. `segmentation` is laid over a scan.
void start_open(Playback& playback, native::shell::SharedWindowState& state, const control::SettingsInForce& settings,
                const std::string& locator, std::shared_ptr<const input::volume::Segmentation> segmentation = nullptr);
// Opens the shown file again with `segmentation` laid over it (a scan's slice); nothing while
// nothing is shown.
void reopen_with_segmentation(Playback& playback, native::shell::SharedWindowState& state,
                              const control::SettingsInForce& settings,
                              std::shared_ptr<const input::volume::Segmentation> segmentation);

// ---- One iteration, in the loop's order ----------------------------------------------------------
// What the player commands asked of playback this frame (seeks, frame and chapter steps) and the
// values they left; and the facts of the open source that the commands read.
void take_player_requests(Playback& playback, const control::PlayerRequests& requests, const control::PlaybackValues& values);
void describe_for_commands(const Playback& playback, control::PlayerFacts& facts);
// Sound tracks found beside the open video; a result for a video no longer open is dropped.
void take_external_audio(Playback& playback);
// Device changes told to the user, players rebuilt for the device in force, the fed player's
// layout and refills, and the settling of the audio delay.
void follow_audio_output(Playback& playback, native::shell::SharedWindowState& state, const control::SettingsInForce& settings);
// The newest finished open: a stale one is dropped, a failure reported, a success installed (its
// format decided, the presenter's pipeline built or kept for it, its first frame put in).
void take_open_results(Playback& playback, presenter::Presenter& presenter, presenter::FrameFacts& frame,
                       const control::SettingsInForce& settings, native::shell::SharedWindowState& state);
// The due frame of a playing video into the pipeline: speed, steps and seeks applied. True on the
// frame the entry ended (played out, its stretch of `playlist` passed, its slideshow time up):
// the library follows it. A stretch that runs on into the next entry of the same file becomes
// the current entry of `playlist` here.
bool advance_playback(Playback& playback, playlist::Playlist& playlist, presenter::VideoOutput& video,
                      presenter::FrameFacts& frame, const presenter::FrameClock& clock,
                      const control::SettingsInForce& settings, native::shell::SharedWindowState& state);
// The sound's output device lost, held by another program, or working again: each with its
// notice (id "audio-device").
void watch_audio_device(Playback& playback, native::shell::SharedWindowState& state);
// A DVD with menus played by its own navigation: stretches opened, stills held, menu keys taken.
void drive_dvd_navigation(Playback& playback, native::shell::SharedWindowState& state, const control::SettingsInForce& settings);
// The convergence and view overrides of the file shown, written to it once they settle.
void commit_per_file_choices(Playback& playback, const native::shell::SharedWindowState& state,
                             const control::SettingsInForce& settings);
// The chapter list of the playing title, the chapter steps asked for, and the subtitle selection
// handed to the subtitle worker.
void chapters_and_subtitle_selection(Playback& playback, native::shell::SharedWindowState& state);
// The subtitles of the frame: the automatic track choice, the cues due at the position, their
// layout into the pipeline's subtitle layer when anything it depends on changed, and its depth.
void show_subtitles(Playback& playback, presenter::VideoOutput& video, presenter::FrameFacts& frame,
                    const control::SettingsInForce& settings, const native::shell::SharedWindowState& state);

// The editor phase: E opens the still on screen into the photo editor or leaves it (a store
// moment); a session whose picture is no longer shown is stored and closed; Ctrl+Z, Ctrl+Y and
// Ctrl+S step the history or store; the session's stack, compiled, goes to the pipeline, whose
// frame runs again only when the block changed.
void run_editor(Playback& playback, presenter::VideoOutput& video, presenter::FrameFacts& frame,
                native::shell::SharedWindowState& state, const control::SettingsInForce& settings);

// ---- Asked for by the commands and the library -----------------------------------------------------
// The disc menu request of the controls (the title menu; the root menu also for a restart): the
// navigator's menu call, or the toast that says why there is none.
void take_disc_menu_request(Playback& playback, native::shell::SharedWindowState& state,
                            const control::SettingsInForce& settings, native::shell::DiscMenuRequest request);
// The end of the current entry is being followed: logged with the frame cadence it played at; it
// plays on only until the next entry is in.
void end_entry(PlayingMedia& playing);
// Remembers the current entry of `playlist`, and where it stood when its length is known and it
// did not play to its end, before the start screen comes back with the list kept.
void remember_for_start_screen(Playback& playback, const playlist::Playlist& playlist, bool played_to_end);
// Where the playing media stands: the picture on screen (or a paused seek's target) of a video,
// the sound's clock of a sound file.
MediaTime playback_position(const PlayingMedia& playing);
// Drops the source (its workers stop); before the device goes.
void drop_media(Playback& playback, native::shell::SharedWindowState& state);
// Drops the source and shows the start screen (the playlist stays as it is).
void return_to_start_screen(Playback& playback, presenter::VideoOutput& video, presenter::FrameFacts& frame,
                            native::shell::SharedWindowState& state);

}  // namespace nuvra::app::render_loop::playback

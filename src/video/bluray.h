// Blu-ray discs and folders through libbluray: the playlists of a disc, and a title opened as a
// MediaInput (libbluray reads the title's clips in order; FFmpeg demultiplexes the stream).
// Functions may be called from any thread; an opened title is read by one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/media_time.h"
#include "ffmpeg_util/media_input.h"
#include "media_title/titles.h"
#include "video/decoder_backend.h"
#include "video/open_error.h"

namespace nuvra::video {

// One playlist of a disc, as listed for the title picker (sorted by playlist number).
using media_title::BlurayPlaylistRecord;

struct BlurayMainTitle {};
struct BlurayTitleNumber { std::uint32_t index = 0; };
struct BlurayPlaylist { std::uint32_t number = 0; };
struct BlurayClip { std::string name; };  // the first playlist that plays this clip
using BlurayTitleChoice = std::variant<BlurayMainTitle, BlurayTitleNumber, BlurayPlaylist, BlurayClip>;

struct BlurayInput {
    ffmpeg_util::MediaInput input;
    std::vector<std::uint16_t> stream_ids;          // the disc's order (video, audio, graphics)
    std::map<std::uint16_t, std::string> languages;  // stream id → language code
    std::vector<BlurayPlaylistRecord> playlists;     // every playlist of the disc
    std::uint32_t playlist = 0;                      // the one being played
    std::optional<media_title::TitleList> titles;    // the title picker's rows, when there is a choice
    bool has_second_view = false;                    // the title carries an MVC dependent view
};

// The playlist records of a disc. Error: kind 0 or 1.
std::expected<std::vector<BlurayPlaylistRecord>, BlurayError> bluray_open_disc(const std::filesystem::path& root);

// Opens a title of a disc or folder as an input.
std::expected<BlurayInput, BlurayError> open_bluray_input(const std::filesystem::path& root,
                                                          const BlurayTitleChoice& choice,
                                                          std::shared_ptr<std::atomic<bool>> stop_flag = nullptr);

// Seeks inside a Blu-ray title input with libbluray and flushes FFmpeg's buffers.
ffmpeg_util::AvResult<void> bluray_seek_time(const ffmpeg_util::MediaInput& input, MediaTime time);

// A Blu-ray title as a decoder backend (FFmpeg route); the failure keeps the Blu-ray kind.
std::expected<std::unique_ptr<DecoderBackend>, VideoOpenError> open_bluray_backend(
    const std::filesystem::path& root, const BlurayTitleChoice& choice, const DecodeOptions& options,
    std::shared_ptr<audio::bridge::AudioBridge> bridge = nullptr);

}  // namespace nuvra::video

// Motion photos: a JPEG picture that carries a short MP4 video in the same file. The video is
// found from the picture's XMP (the motion-photo container items, or the older micro-video
// offset) or from the trailer Samsung cameras append, and checked to begin with an MP4 box. Only
// reads, a few small reads per file: the head (256 KiB), the last 8 bytes, the trailer's
// directory and records. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace nuvra::app::controllers {

enum class MotionPhotoKind : std::uint8_t { GoogleMotionPhoto = 0, GoogleMicroVideo = 1, Samsung = 2 };
std::string_view motion_photo_kind_name(MotionPhotoKind kind);  // "GoogleMotionPhoto", ...

struct MotionPhotoVideo {
    std::uint64_t offset = 0;  // of the video's first byte in the file
    std::uint64_t length = 0;
    MotionPhotoKind kind = MotionPhotoKind::GoogleMotionPhoto;
    bool operator==(const MotionPhotoVideo&) const = default;
};

// The video inside the JPEG at `path` (any path form); nothing for a file that is no JPEG by name,
// cannot be read, or holds no video that begins with an "ftyp" box.
std::optional<MotionPhotoVideo> locate_motion_photo_video(const std::filesystem::path& path);

// The path under which the file-access layer serves the video: the photo's path with its stem and
// ".mp4" as one more component ("/pics/IMG_1.jpg/IMG_1.mp4").
std::filesystem::path motion_photo_video_path(const std::filesystem::path& photo);

// Makes the file-access layer's motion-photo path form find videos with `locate_motion_photo_video`.
// Called once at start-up, before any reader thread runs.
void install_motion_photo_locator();

}  // namespace nuvra::app::controllers

// Subtitle export: the cues of the track being edited written out as SRT, WebVTT, plain ASS,
// side-by-side and top-bottom 3D-ASS, IMSC 1.2 TTML or SMPTE cinema timed text, the loss report
// that says beforehand what each format changes, the output names, and the keyframe operations
// the writers share (cutting a track, planning sample times, recovering a fade). Pure functions
// over copies of the cues, except the text export job, which writes one file. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "subtitle/cue.h"

namespace nuvra::subtitle::exporter {

// The nine formats, in the order of the Export menu.
enum class SubtitleExportFormat : std::uint8_t {
    SubRip = 0,
    WebVtt = 1,
    Ass = 2,
    AssSideBySide = 3,
    AssTopBottom = 4,
    Imsc = 5,
    Smpte = 6,
    Pgs = 7,
    Bluray3d = 8,
};
inline constexpr std::size_t kExportFormatCount = 9;
inline constexpr std::size_t kTextFormatCount = 7;

// The request word's bits, one per format (the UI raises them, the render loop takes the word).
inline constexpr std::uint32_t kRequestSubRip = 0x01, kRequestWebVtt = 0x02, kRequestAss = 0x04,
                               kRequestImsc = 0x08, kRequestPgs = 0x10, kRequestBluray3d = 0x20,
                               kRequestAssSideBySide = 0x40, kRequestAssTopBottom = 0x80, kRequestSmpte = 0x100;

// The UI key of a format's menu entry and its file extension ("bluray3d" names the folder).
std::string_view export_menu_key(SubtitleExportFormat format);
std::string_view export_extension(SubtitleExportFormat format);

// The text format of a request: the first of SubRip, WebVtt, Ass, AssSideBySide, AssTopBottom,
// Imsc, Smpte whose bit is set.
std::optional<SubtitleExportFormat> text_format_of_request(std::uint32_t request);

// One cue as every text writer reads it. Positions are fractions of the picture, 0..1 from the
// top left; keyframe times count from the cue's start.
struct ExportCue {
    std::optional<CuePosition> position;
    std::vector<StyledRun> runs;  // line breaks as "\n"
    MediaTime start{}, end{};
    ScalarTrack depth;    // disparity, fraction of the picture width; positive: in front
    ScalarTrack opacity;  // 0..1
    std::uint8_t align_h = 1;  // 0 left, 1 centre, 2 right
    std::uint8_t region = 2;   // 0 top, 1 middle, 2 bottom
};

// The export form of a text cue (its own copies of runs and styles, shared tracks); none for a
// picture cue.
std::optional<ExportCue> export_cue_from(const Cue& cue);

struct ExportOptions {
    std::string title;                    // the video's file stem
    std::optional<std::string> language;  // the added language, else the track's tag
    std::uint32_t edit_rate_num = 24, edit_rate_den = 1;
    std::int64_t issue_time = 0;  // UTC seconds since 1970
};

// Options for a video at `rate_millis` thousandths of a frame per second, issued now.
ExportOptions build_export_options(const std::filesystem::path& video, std::optional<std::string> language,
                                   std::uint32_t rate_millis);

// The whole document of a text format (SubRip .. Smpte). Never fails.
std::string export_subtitles(SubtitleExportFormat format, const std::vector<ExportCue>& cues,
                             const ExportOptions& options);

// The exported file beside `video`: stem, "." and the cleaned language when given, ".edited.",
// the extension.
std::filesystem::path subtitle_export_path(const std::filesystem::path& video, const std::optional<std::string>& language,
                                           std::string_view extension);

// Writes `export_subtitles` to `target` in one go (created or truncated). Error text: the file
// error, naming the file.
Result<void> text_subtitle_export_job(SubtitleExportFormat format, const std::vector<ExportCue>& cues,
                                      const ExportOptions& options, const std::filesystem::path& target);

// ---- frame rates ----

// The Blu-ray rate code (1 23.976, 2 24, 3 25, 4 29.97, 6 50, 7 59.94) of a rate within 0.01 fps.
std::optional<std::uint8_t> bluray_rate_code(std::uint32_t rate_millis);
// Whether SMPTE cinema subtitles accept the rate: a whole 24, 25, 30, 48, 50 or 60 fps.
bool cinema_rate(std::uint32_t rate_millis);

// ---- loss report ----

enum class LossProperty : std::uint8_t {
    Position = 0, Movement, Alignment, Depth, DepthChange, Fade, Transparency, Strike, Font, Size,
    Outline, Shadow, Background, Spacing, Rotation, Ruby, Rows, Crowd, EarlyStart,
};
enum class LossFate : std::uint8_t { Dropped = 0, Simplified, Stepped, Private, Baked, Rejected };

struct LossRow {
    LossProperty property{};
    LossFate fate{};
    std::uint64_t count = 0;  // cues concerned
    bool operator==(const LossRow&) const = default;
};
using LossReport = std::vector<LossRow>;  // by property, then fate

std::string_view loss_property_key(LossProperty property);
std::string_view loss_fate_key(LossFate fate);

// The nine reports, indexed by format; the picture formats' are empty.
std::array<LossReport, kExportFormatCount> export_loss_reports(const std::vector<ExportCue>& cues,
                                                               const ExportOptions& options);

// ---- keyframes ----

// The scalar track as seen from `cut` on, re-based so that the cut is time 0.
ScalarTrack cut_scalar_track(const ScalarTrack& track, MediaTime cut);

// Times strictly inside a cue of `duration` at which straight lines between samples stay within
// `tolerance` of the track; ascending, no duplicates.
std::vector<MediaTime> keyframe_sample_times(const std::vector<ScalarKeyframe>& track, MediaTime duration,
                                             float tolerance);
std::vector<MediaTime> keyframe_sample_times(const std::vector<MotionKeyframe>& track, MediaTime duration,
                                             float tolerance);

struct FadeFit {
    MediaTime fade_in{}, fade_out{};
    bool exact = false;  // the pair reproduces the track within half an 8-bit step
};
// A fade in and out recovered from an opacity track over `duration`; none when always opaque.
std::optional<FadeFit> fit_opacity_fade(const std::vector<ScalarKeyframe>& track, MediaTime duration);

}  // namespace nuvra::subtitle::exporter

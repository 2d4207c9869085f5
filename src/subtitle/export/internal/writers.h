// The pieces of the text writers that more than one writer, the loss report or the tests use.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "subtitle/export/export.h"

namespace nuvra::subtitle::exporter::internal {

// ---- numbers and text ----

// The shortest decimal text that reads back as `v`, never with an exponent; -0 and values that
// are not finite give "0".
std::string shortest(float v);
// round(v * 10^digits) / 10^digits, half away from zero, in single precision.
float round_to(float v, int digits);
// Whether some run's text is not blank.
bool has_visible_text(const std::vector<StyledRun>& runs);
// The cues with visible text, by start then end (stable).
std::vector<const ExportCue*> visible_cues_in_order(const std::vector<ExportCue>& cues);
// "&", "<", ">" escaped; controls other than TAB, LF, CR and U+FFFE/U+FFFF dropped.
std::string xml_escape_text(std::string_view text);
// CR LF and lone CR made LF.
std::string normalize_newlines(std::string_view text);
// Whether the colour is written at all: alpha not 0 and not pure white.
bool colour_written(const std::optional<Rgba>& colour);

struct LineSegment {
    std::string text;
    const CueStyle* style = nullptr;
};
using CueLine = std::vector<LineSegment>;
// The runs cut into lines at every LF; runs without text add nothing; empty lines removed.
std::vector<CueLine> normalize_cue_lines(const std::vector<StyledRun>& runs);

// The default anchor of a cue without position.
FixedPosition default_anchor(std::uint8_t align_h, std::uint8_t region);
// The cue's point at time t: motion track, fixed position or default anchor.
FixedPosition cue_point_at(const ExportCue& cue, MediaTime t);
// Whether the motion track holds differing points (a NaN counts as different when `nan_moves`).
bool position_moves(const ExportCue& cue);
bool scalar_varies(const ScalarTrack& track);

// ---- SRT and WebVTT ----

struct SrtVttItem {
    const ExportCue* cue = nullptr;
    std::string text;
};
// The next cue from `cursor` on with visible text, and that text; none at the end.
std::optional<SrtVttItem> write_srt_vtt_cues(const std::vector<ExportCue>& cues, std::size_t& cursor, bool vtt);
std::string srt_vtt_timestamp(MediaTime t, char separator);
std::string write_srt_vtt(const std::vector<ExportCue>& cues, bool vtt);

// ---- SMPTE ----

std::string dcst_timecode(std::int64_t frame, std::uint32_t num, std::uint32_t den);
std::uint32_t dcst_timecode_rate(std::uint32_t num, std::uint32_t den);
std::string dcst_uuid(std::string_view name);
// The in-frame and out-frame of a cue at num/den frames per second.
std::pair<std::int64_t, std::int64_t> dcst_frames(MediaTime start, MediaTime end, std::uint32_t num, std::uint32_t den);
std::string write_smpte(const std::vector<ExportCue>& cues, const ExportOptions& options);

// ---- ASS ----

enum class AssMode : std::uint8_t { SideBySide = 0, TopBottom = 1, Plain = 2 };
std::string ass_override_tags(const std::vector<StyledRun>& runs, AssMode mode);
std::string ass_time_text(std::int64_t centiseconds);
std::int64_t ass_millis(MediaTime t);  // (t + 5,000) / 10,000, rounded toward minus infinity
std::string ass_fade_tag(const std::vector<ScalarKeyframe>& track, MediaTime duration);
std::optional<std::string> ass_keyframe_fade_tag(const std::vector<ScalarKeyframe>& track);
std::vector<std::uint8_t> cue_overlap_flags(const std::vector<const ExportCue*>& cues, AssMode mode);
std::array<std::string, 4> eye_position_texts(AssMode mode, float x, float y, float depth);
bool eye_position_changed(AssMode mode, const ExportCue& cue, MediaTime t);
struct EyeState {
    FixedPosition point;
    float depth = 0;
};
std::pair<EyeState, EyeState> eye_move_segment(AssMode mode, const ExportCue& cue, MediaTime duration, MediaTime a,
                                               MediaTime b);
// The single straight move of a motion track (first and last point around one linear segment).
struct SingleMove {
    std::size_t from = 0, to = 0;  // keyframe indexes of the segment
};
std::optional<SingleMove> single_linear_move(const std::vector<MotionKeyframe>& keys);
std::string write_plain_ass(const std::vector<ExportCue>& cues);

struct AssSegment {
    MediaTime a{}, b{};           // since the cue's start
    std::int64_t ca = 0, cb = 0;  // absolute centiseconds
};
std::vector<AssSegment> ass_event_segments(MediaTime duration, const ExportCue& cue, std::vector<MediaTime> times);
std::string write_ass_export(const std::vector<ExportCue>& cues, AssMode mode);

// ---- IMSC ----

std::string ttml_span_style_attrs(const StyledRun& run, bool force_color);
std::string imsc_time_text(MediaTime t);
bool imsc_reference_glyph(char32_t c);
struct ImscPlanCue {
    const ExportCue* cue = nullptr;
    bool animated = false;
};
std::vector<std::vector<MediaTime>> plan_imsc_steps(const std::vector<ImscPlanCue>& cues);
std::string write_imsc_ttml(const std::vector<ExportCue>& cues);

}  // namespace nuvra::subtitle::exporter::internal

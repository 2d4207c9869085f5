// Picture subtitles for Blu-ray: the PGS encoder (pictures into a Presentation Graphics Stream,
// the ".sup" file), the Blu-ray 3D plane offsets that follow the cues' depth, and the export job
// that renders every stretch of unchanged cues into one picture and writes the files. The
// encoder and the offsets are pure; the job owns its renderer and runs on its own thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "subtitle/cue.h"
#include "subtitle/renderer/renderer.h"

namespace nuvra::subtitle::pgs {

// One picture on the video canvas: RGBA rows top to bottom, w × 4 bytes a row.
struct PgsPicture {
    std::vector<std::uint8_t> pixels;
    MediaTime start{}, end{};
    std::uint16_t x = 0, y = 0, w = 0, h = 0;
};

enum PgsSegmentType : std::uint8_t {
    kPaletteSegment = 0x14,
    kObjectSegment = 0x15,
    kCompositionSegment = 0x16,
    kWindowSegment = 0x17,
    kEndSegment = 0x80,
};

struct PgsPalette {
    std::vector<Rgba> entries;          // entry 0 is transparent; at most 255
    std::vector<std::uint8_t> indices;  // one a pixel
};

// Bins of the top five bits a channel, the 254 fullest kept, the rest drawn with the nearest.
PgsPalette quantize_pgs_palette(const std::vector<std::uint8_t>& rgba);
// Y, Cr, Cb of a colour (BT.709, limited range).
std::array<std::uint8_t, 3> pgs_ycrcb(Rgba colour);
// The run-length coded lines of an index grid `width` wide.
std::vector<std::uint8_t> pgs_rle_lines(const std::vector<std::uint8_t>& indices, std::uint32_t width);
// The composition frame-rate code of a rate (0x10 when none of the table matches).
std::uint8_t pgs_frame_rate_code(double frame_rate);

void write_pgs_segment(std::vector<std::uint8_t>& out, MediaTime time, std::uint8_t type,
                       const std::vector<std::uint8_t>& payload);

class PgsEncoder {
public:
    PgsEncoder(std::uint32_t canvas_width, std::uint32_t canvas_height, double frame_rate);

    // Writes the picture pushed before (ending at the latest at this one's start) and keeps this one.
    void push_picture(PgsPicture picture);
    // Writes the last picture and hands the stream over.
    std::vector<std::uint8_t> finish();

    void write_pgs_display_set(const PgsPicture& picture, MediaTime end);
    std::vector<std::uint8_t> pgs_composition_payload(std::uint8_t state, std::uint16_t x, std::uint16_t y,
                                                      std::uint8_t objects) const;

private:
    std::vector<std::uint8_t> output_;
    std::optional<PgsPicture> pending_;
    double frame_rate_;
    std::uint16_t composition_number_ = 0;
    std::uint16_t video_width_, video_height_;
};

// ---- Blu-ray 3D plane offsets ----

struct DepthEntry {
    MediaTime start{}, end{};
    float depth = 0;  // disparity, fraction of the picture width
};

// The signed offset of every frame of a video of `duration` (none for an empty entry list or
// no whole frame).
std::vector<std::int8_t> plane_offsets(std::uint8_t rate_code, MediaTime duration, const std::vector<DepthEntry>& entries);
// The "3D-Plane-00.ofs" bytes of the offsets.
std::vector<std::uint8_t> offset_file_bytes(std::uint8_t rate_code, const std::vector<std::int8_t>& offsets);
// Writes "3D-Plane-00.ofs" and "3D-Plane-00.json" into `folder`; nothing when there is no offset.
Result<void> write_plane_offsets(const std::filesystem::path& folder, std::uint8_t rate_code, MediaTime duration,
                                 const std::vector<DepthEntry>& entries);

// ---- the export job ----

struct PictureExportJob {
    std::vector<Cue> cues;  // text and picture cues, any order
    // A picture track whose pictures are decoded for the export: its file and stream index.
    std::optional<std::pair<std::filesystem::path, std::uint64_t>> picture_track;
    std::filesystem::path sup_path;
    std::optional<std::filesystem::path> bluray3d_folder;  // Blu-ray 3D: sup_path is inside it
    MediaTime delay{};        // subtitle delay plus base offset, added to every cue time
    std::optional<renderer::text::FontAttachmentList> fonts;
    double frame_rate = 0;
    MediaTime duration{};     // of the video
    renderer::SubtitleLayoutSettings layout;
    float default_depth = 0;  // of cues that carry none
    std::uint32_t canvas_width = 0, canvas_height = 0;  // one eye of the video as displayed
    std::optional<std::uint8_t> rate_code;              // the Blu-ray rate code when the rate is one
};

// Renders the cues into pictures, writes the ".sup" and, for Blu-ray 3D at a Blu-ray rate, the
// offset and planes files. The first file error is the outcome.
Result<void> picture_subtitle_export_job(PictureExportJob job);

}  // namespace nuvra::subtitle::pgs

// Still pictures: the one entry through which a picture file (or a picture held in memory)
// becomes a DecodedStill, a copy fitted to the GPU's texture limit with the full-resolution
// original kept in the originals store. JPEG, PNG, TIFF, OpenEXR and Radiance HDR pictures
// larger than the limit are streamed from the file in rows, never held whole; everything else,
// and every picture whose rows fail, is decoded whole. Both calls block: run them off the render
// thread. Log target nuvra::input::image. A file's sample depth, for the source information
// panel, is in bit_depth/sample_depth.h.
//
// Depends on core, logging, fan, color, input/photo_meta (JPEG segment walk), the originals
// store and the picture libraries (libjpeg-turbo, libpng, libtiff, OpenEXR).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "input/image/picture/errors.h"
#include "input/image/still/decoded_still.h"

namespace nuvra::input::image {

// What a still's file says beyond its pixels, for the opener.
struct StillSideInfo {
    bool views_side_by_side = false;          // the still holds two views, left then right
    bool pair_from_two_files = false;         // composed from the picked file and its partner
    std::filesystem::path pair_partner;       // that partner file
    std::optional<float> stated_convergence;  // from a multi-picture file's attribute IFD
};

// Loads the picture file at `path` fitted within fit_limit x fit_limit (the longest side the
// GPU takes), choosing the reader by name and content:
// - a file whose stem ends in an eye token ("photo-l.jpg", "beach_Right.png") whose partner
//   exists: both views side by side (a failed pair falls back to the file alone, with a warning);
// - a camera-RAW extension: developed through LibRaw; a file LibRaw does not know that is no
//   TIFF or CR3 file is opened by its content, after the warning "'{}' is no RAW file ({}) -
//   opening it by its content";
// - a Lytro capture (.lfp, .lfr or the LFP signature): the preview JPEG the camera embedded;
// - HEIF brands through libheif; SVG (by extension or content) drawn through librsvg; GIF,
//   animated PNG and animated WebP as their first frame (open_animated_picture gives every frame);
// - a JPEG with a multi-picture index naming a second view (an .mpo file, or a JPEG whose index
//   is no gain map's): the two views side by side with the convergence the camera recorded;
// - everything else: larger pictures in the five row formats take the rows road (a RowReadError
//   there is logged as "{}; reading the picture whole instead"), the rest is decoded whole.
// The result carries the file's sample depth; `side`, when given, receives the stereo facts.
// Errors: the chosen reader's ImageDecodeError ("read {path}: ..." for HEIF, "develop {path}:
// ..." for RAW, "render {path}: ..." for SVG).
ImageResult<DecodedStill> load_still_image(const std::filesystem::path& path, std::uint32_t fit_limit,
                                           StillSideInfo* side = nullptr);

// The same for the encoded bytes of a picture; rows failures are logged as "{}; decoding the
// picture whole instead". The sample depth is left at none.
ImageResult<DecodedStill> decode_still_image(std::span<const std::uint8_t> bytes, std::uint32_t fit_limit);

}  // namespace nuvra::input::image

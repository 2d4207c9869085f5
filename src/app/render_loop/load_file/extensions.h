// The extension lists of the opening flow. Every test takes the path's extension by the one rule
// of the program (ascii::lowercase_extension: the last component's text after its last dot,
// ASCII lowered) and compares it exactly; a path without an extension, or whose extension is not
// valid text, passes none. Pure functions; any thread.
#pragma once

#include <string_view>

namespace nuvra::app::render_loop::load_file {

bool is_gif_extension(std::string_view path);     // "gif"
bool is_png_extension(std::string_view path);     // "png", "apng"
bool is_svg_extension(std::string_view path);     // "svg", "svgz"
bool is_webp_extension(std::string_view path);    // "webp"
bool is_lytro_extension(std::string_view path);   // "lfp", "lfr"
bool is_heif_extension(std::string_view path);    // the 4 HEIF extensions
bool is_raw_extension(std::string_view path);     // the 31 camera RAW extensions
bool is_audio_extension(std::string_view path);   // the 53 audio extensions
bool is_ffmpeg_picture_extension(std::string_view path);  // the 17 pictures FFmpeg decodes
bool is_still_picture_extension(std::string_view path);   // the 26 pictures of the still loader
bool is_splat_scene_extension(std::string_view path);     // the 16 splat scene extensions
bool is_insta360_media(std::string_view path);    // "insv", "insp"
// The picture files the render loop's picture tools know: jpg, jpeg, jfif, png, apng, gif, webp,
// tif, tiff, tga, dds, bmp, ico, hdr, exr, pbm, pam, ppm, pgm, pnm, qoi.
bool is_image_extension(std::string_view path);
// Any extension of a still picture (RAW, Lytro, HEIF, SVG, MPO, LIF and the other picture lists):
// the failure notice of such a path speaks of an image.
bool names_still_picture(std::string_view path);

}  // namespace nuvra::app::render_loop::load_file

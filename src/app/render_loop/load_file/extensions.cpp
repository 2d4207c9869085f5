#include "app/render_loop/load_file/extensions.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "core/ascii.h"

namespace nuvra::app::render_loop::load_file {
namespace {

constexpr std::array<std::string_view, 4> kHeif{"heic", "heif", "heics", "hif"};
constexpr std::array<std::string_view, 31> kRaw{"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf",
                    "rw2", "raw", "pef", "ptx", "srw", "dcr", "kdc", "k25", "dcs", "x3f", "rwl",
                    "3fr", "fff", "iiq", "cap", "mef", "mos", "mrw", "erf", "ari"};
constexpr std::array<std::string_view, 17> kFfmpegPictures{"avif", "avifs", "jxl", "jp2", "j2k", "jpf", "jpx", "dpx", "jls",
                               "psd", "pcx", "sgi", "ras", "sun", "xwd", "fits", "pfm"};
constexpr std::array<std::string_view, 26> kStillPictures{"jps", "pns", "stj", "jpg", "jpe", "pjp", "pjpeg", "jpeg", "jfif",
                              "insp", "png", "bmp", "tif", "tiff", "tga", "dds", "hdr", "exr",
                              "qoi", "pbm", "pgm", "ppm", "pam", "pnm", "ico", "webp"};
constexpr std::array<std::string_view, 53> kAudio{"mp3", "flac", "opus", "m4a", "aac", "ogg", "oga", "wav", "wma", "ac3", "eac3",
                      "ec3", "dts", "dtshd", "thd", "mka", "aif", "aifc", "aiff", "caf", "m4b", "alac",
                      "ape", "tak", "tta", "wv", "dsf", "dff", "amr", "awb", "au", "snd", "mpc", "spx",
                      "voc", "w64", "mp2", "mp1", "aa", "aax", "mpa", "m2a", "weba", "ra", "oma", "aa3",
                      "omg", "shn", "mlp", "xwma", "qcp", "gsm", "qoa"};
constexpr std::array<std::string_view, 15> kSplat{"ply", "spz", "sog", "spx", "glb", "usd", "rad", "usda", "usdc", "usdz", "psht",
                      "splat", "licht", "ksplat", "splatv"};
constexpr std::array<std::string_view, 21> kImage{"jpg", "jpeg", "jfif", "png", "apng", "gif", "webp", "tif", "tiff", "tga", "dds",
                      "bmp", "ico", "hdr", "exr", "pbm", "pam", "ppm", "pgm", "pnm", "qoi"};
constexpr std::array<std::string_view, 8> kOtherPictures{"gif", "apng", "svg", "svgz", "lfp", "lfr", "mpo", "lif"};

bool extension_in(std::string_view path, std::span<const std::string_view> list) {
    const auto extension = ascii::lowercase_extension(path);
    return extension && std::ranges::find(list, std::string_view(*extension)) != list.end();
}

bool extension_in(std::string_view path, std::initializer_list<std::string_view> list) {
    return extension_in(path, std::span(list.begin(), list.size()));
}

}  // namespace

bool is_gif_extension(std::string_view path) { return extension_in(path, {"gif"}); }
bool is_png_extension(std::string_view path) { return extension_in(path, {"png", "apng"}); }
bool is_svg_extension(std::string_view path) { return extension_in(path, {"svg", "svgz"}); }
bool is_webp_extension(std::string_view path) { return extension_in(path, {"webp"}); }
bool is_lytro_extension(std::string_view path) { return extension_in(path, {"lfp", "lfr"}); }
bool is_heif_extension(std::string_view path) { return extension_in(path, kHeif); }
bool is_raw_extension(std::string_view path) { return extension_in(path, kRaw); }
bool is_audio_extension(std::string_view path) { return extension_in(path, kAudio); }
bool is_ffmpeg_picture_extension(std::string_view path) { return extension_in(path, kFfmpegPictures); }
bool is_still_picture_extension(std::string_view path) { return extension_in(path, kStillPictures); }
bool is_splat_scene_extension(std::string_view path) { return extension_in(path, kSplat); }
bool is_insta360_media(std::string_view path) { return extension_in(path, {"insv", "insp"}); }
bool is_image_extension(std::string_view path) { return extension_in(path, kImage); }

bool names_still_picture(std::string_view path) {
    return is_still_picture_extension(path) || is_raw_extension(path) || is_heif_extension(path) ||
           is_ffmpeg_picture_extension(path) || extension_in(path, kOtherPictures);
}

}  // namespace nuvra::app::render_loop::load_file

#include "input/image/jpeg_rows/jpeg_rows.h"

#include <cstdlib>

#include <fmt/format.h>

#include "input/image/jpeg_rows/jpeg_shim.h"
#include "logging/logging.h"

namespace nuvra::input::image {
namespace {

constexpr const char* kLogTarget = "nuvra::input::image";
constexpr std::uint32_t kBandRows = 64;
// Past this many pixels a file whose data ends early is refused rather than shown padded with grey.
constexpr std::uint64_t kMostPixelsCutShort = std::uint64_t{1} << 26;

// libjpeg's J_COLOR_SPACE numbering.
constexpr int kGrayscale = 1, kYcck = 5;
constexpr int kCmyk = 4;

// round(x / 255) for x = a * b of two bytes, exactly as integer arithmetic.
std::uint8_t divide_255(std::uint32_t x) {
    x += 128;
    return static_cast<std::uint8_t>((x + (x >> 8)) >> 8);
}

RowResult<std::unique_ptr<JpegRowSource>> start_jpeg_reader(JpegShim* shim, std::uint32_t width, std::uint32_t height,
                                                            int colour_space, int failed) {
    if (!shim) return std::unexpected(RowReadError::jpeg_no_decoder());
    if (failed) {
        auto error = RowReadError::jpeg_step("header read", jpeg_shim_error_message(shim));
        jpeg_shim_free(shim);
        return std::unexpected(std::move(error));
    }
    if (colour_space < kGrayscale || colour_space > kYcck) {
        jpeg_shim_free(shim);
        return nullptr;
    }
    const bool is_cmyk = colour_space == kCmyk || colour_space == kYcck;
    if (jpeg_shim_start(shim, is_cmyk) != 0) {
        auto error = RowReadError::jpeg_step("decode start", jpeg_shim_error_message(shim));
        jpeg_shim_free(shim);
        return std::unexpected(std::move(error));
    }
    return std::make_unique<JpegRowSource>(shim, width, height, is_cmyk);
}

}  // namespace

void cmyk_to_rgb(std::span<const std::uint8_t> cmyk, std::span<std::uint8_t> rgb) {
    const std::size_t pixels = std::min(cmyk.size() / 4, rgb.size() / 3);
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint8_t* in = cmyk.data() + p * 4;
        std::uint8_t* out = rgb.data() + p * 3;
        const std::uint32_t k = in[3];
        out[0] = divide_255(in[0] * k);
        out[1] = divide_255(in[1] * k);
        out[2] = divide_255(in[2] * k);
    }
}

JpegRowSource::JpegRowSource(JpegShim* shim, std::uint32_t width, std::uint32_t height, bool is_cmyk)
    : shim_(shim), width_(width), height_(height), is_cmyk_(is_cmyk) {}

JpegRowSource::~JpegRowSource() {
    jpeg_shim_free(shim_);
}

RowResult<std::optional<RowMessage>> JpegRowSource::next_band() {
    if (rows_delivered_ >= height_) return std::nullopt;
    const std::uint32_t wanted = std::min(height_ - rows_delivered_, kBandRows);
    if (has_failed_) return std::unexpected(RowReadError::jpeg_step("row read", jpeg_shim_error_message(shim_)));
    const std::size_t rgb_row = std::size_t{width_} * 3;
    std::vector<std::uint8_t> band = take_bytes(rgb_row * wanted);
    int read = 0;
    if (!is_cmyk_) {
        read = jpeg_shim_read_rows_guarded(shim_, band.data(), static_cast<int>(wanted), rgb_row);
    } else {
        cmyk_scratch_.resize(std::size_t{width_} * 4 * wanted);
        read = jpeg_shim_read_rows_guarded(shim_, cmyk_scratch_.data(), static_cast<int>(wanted), std::size_t{width_} * 4);
        if (read > 0) cmyk_to_rgb(std::span(cmyk_scratch_).first(std::size_t{width_} * 4 * read), band);
    }
    if (read < 0) {
        has_failed_ = true;
        return std::unexpected(RowReadError::jpeg_step("row read", jpeg_shim_error_message(shim_)));
    }
    rows_delivered_ += static_cast<std::uint32_t>(read);
    if (static_cast<std::uint32_t>(read) < wanted) return std::unexpected(RowReadError::jpeg_short(rows_delivered_, height_));
    // libjpeg fills what a cut-short file lacks with grey: a small picture cut short still shows
    // what it holds, but a huge claimed size over little data would be seconds of made-up rows.
    if (jpeg_shim_ended_early(shim_) && std::uint64_t{width_} * height_ > kMostPixelsCutShort) {
        has_failed_ = true;
        return std::unexpected(RowReadError::jpeg_step("row read", fmt::format("the data ends after about {} of its {} rows",
                                                                              rows_delivered_, height_)));
    }
    return RowMessage{std::move(band)};
}

void JpegRowSource::on_success() {
    if (const std::string warning = warning_message(); !warning.empty())
        NUVRA_LOG_WARN(kLogTarget, "image decode (rows): {}", warning);
}

std::string JpegRowSource::warning_message() const {
    return jpeg_shim_warning_message(shim_);
}

std::vector<std::uint8_t> JpegRowSource::icc_profile() {
    std::uint8_t* data = nullptr;
    unsigned int length = 0;
    if (jpeg_shim_icc_profile(shim_, &data, &length) != 0 || !data) return {};
    std::vector<std::uint8_t> profile(data, data + length);
    std::free(data);
    return profile;
}

RowResult<std::unique_ptr<JpegRowSource>> open_jpeg_rows_file(const std::filesystem::path& path) {
    std::uint32_t width = 0, height = 0;
    int colour_space = 0, failed = 1;
    JpegShim* shim = jpeg_shim_open_file(path.c_str(), &width, &height, &colour_space, &failed);
    return start_jpeg_reader(shim, width, height, colour_space, failed);
}

RowResult<std::unique_ptr<JpegRowSource>> open_jpeg_rows_memory(std::span<const std::uint8_t> bytes) {
    std::uint32_t width = 0, height = 0;
    int colour_space = 0, failed = 1;
    JpegShim* shim = jpeg_shim_open_memory(bytes.data(), bytes.size(), &width, &height, &colour_space, &failed);
    return start_jpeg_reader(shim, width, height, colour_space, failed);
}

}  // namespace nuvra::input::image

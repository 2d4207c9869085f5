#include "input/image/raw/raw.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/core.h>

#include "input/image/still/keep_original.h"
#include "logging/logging.h"

namespace nuvra::input::image {
namespace {

constexpr const char* kLogTarget = "nuvra::input::image";

constexpr std::array<std::string_view, 28> kRawExtensions = {
    "3fr", "ari", "arw", "bay", "cr2", "cr3", "crw", "dcr", "dng", "erf", "fff", "iiq", "k25", "kdc",
    "mef", "mos", "mrw", "nef", "nrw", "orf", "pef", "raf", "raw", "rw2", "rwl", "sr2", "srf", "srw"};

std::mutex& develop_lock() {
    static std::mutex lock;
    return lock;
}

struct ProcessedFree { void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); } };

RawError libraw_failure(int code, std::string_view operation) {
    RawError error;
    error.message = operation == "open_buffer" ? raw_text::open(libraw_strerror(code)) : raw_text::library(operation, libraw_strerror(code));
    error.kind = code == LIBRAW_FILE_UNSUPPORTED ? RawError::Kind::Unsupported
                 : code == LIBRAW_IO_ERROR       ? RawError::Kind::Io
                                                 : RawError::Kind::Damaged;
    return error;
}

}  // namespace

namespace raw_text {
std::string not_loaded() { return "RAW support is unavailable (LibRaw not loaded)"; }
std::string read(std::string_view system_error) { return fmt::format("read RAW file: {}", system_error); }
std::string init_failed() { return "RAW decoder could not be initialized"; }
std::string library(std::string_view operation, std::string_view message) { return fmt::format("{}: {}", operation, message); }
std::string open(std::string_view text) { return fmt::format("open RAW file: {}", text); }
std::string too_large(std::uint32_t width, std::uint32_t height) { return fmt::format("RAW image too large ({}x{})", width, height); }
std::string unexpected_image(std::uint16_t first, std::uint16_t second) {
    return fmt::format("RAW development produced an unexpected {}x{}-bit image", first, second);
}
std::string buffer_mismatch(std::uint64_t bytes, std::uint16_t width, std::uint16_t height) {
    return fmt::format("RAW buffer mismatch: {} bytes for {}x{}", bytes, width, height);
}
}  // namespace raw_text

bool is_raw_extension(std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kRawExtensions.begin(), kRawExtensions.end(), lower) != kRawExtensions.end();
}

bool may_open_by_content(std::span<const std::uint8_t> head) {
    if (head.size() < 12) return false;
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')) return false;
    return std::memcmp(head.data() + 4, "ftypcrx ", 8) != 0;
}

std::expected<DecodedStill, RawError> develop_raw(std::span<const std::uint8_t> bytes, std::uint32_t fit_limit) {
    Picture picture;
    {
        std::lock_guard guard(develop_lock());
        auto raw = std::make_unique<LibRaw>();
        raw->imgdata.params.use_camera_wb = 1;
        raw->imgdata.params.output_bps = 8;
        // LibRaw reads the buffer only; its API takes it without const.
        if (int code = raw->open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size()); code != LIBRAW_SUCCESS)
            return std::unexpected(libraw_failure(code, "open_buffer"));
        if (int code = raw->unpack(); code != LIBRAW_SUCCESS) return std::unexpected(libraw_failure(code, "unpack"));
        if (int code = raw->dcraw_process(); code != LIBRAW_SUCCESS) return std::unexpected(libraw_failure(code, "dcraw_process"));
        int code = LIBRAW_SUCCESS;
        std::unique_ptr<libraw_processed_image_t, ProcessedFree> image(raw->dcraw_make_mem_image(&code));
        if (!image) return std::unexpected(libraw_failure(code, "dcraw_make_mem_image"));
        if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 || image->width == 0 || image->height == 0)
            return std::unexpected(RawError{RawError::Kind::Damaged, raw_text::unexpected_image(image->colors, image->bits)});
        if (image->data_size != std::size_t(image->width) * image->height * 3)
            return std::unexpected(RawError{RawError::Kind::Damaged, raw_text::buffer_mismatch(image->data_size, image->width, image->height)});
        picture = make_picture(SourceLayout::Rgb8, image->width, image->height);
        std::memcpy(picture.as<std::uint8_t>().data(), image->data, image->data_size);
    }
    NUVRA_LOG_INFO(kLogTarget, "raw: developed {}x{}", picture.width, picture.height);
    auto still = fit_and_keep_original(std::move(picture), 0, fit_limit, default_still_colour());
    if (!still) return std::unexpected(RawError{RawError::Kind::Picture, still.error().text()});
    still->source_bit_depth = {SourceBitDepth::Kind::Integer, 8};
    return std::move(*still);
}

}  // namespace nuvra::input::image

#include "input/image/tiff_rows/tiff_rows.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "input/image/picture/orientation.h"

namespace nuvra::input::image {

struct TiffRowSource::Handle {
    TIFF* tiff = nullptr;
    std::unique_ptr<ByteSource> source;
    std::string message;  // libtiff's first error

    ~Handle() {
        if (tiff) TIFFClose(tiff);
    }
    std::string error_text(std::string_view fallback) const { return message.empty() ? std::string(fallback) : message; }
};

namespace {

using Handle = TiffRowSource::Handle;

int on_error(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* handle = static_cast<Handle*>(user);
    if (handle->message.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        handle->message = module && *module ? fmt::format("{}: {}", module, text) : text;
    }
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

tmsize_t read_proc(thandle_t user, void* out, tmsize_t size) {
    auto* handle = static_cast<Handle*>(user);
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(size)) {
        auto got = handle->source->read(std::span(static_cast<std::uint8_t*>(out) + done, static_cast<std::size_t>(size) - done));
        if (!got) {
            if (handle->message.empty()) handle->message = got.error().text();
            return -1;
        }
        if (*got == 0) break;
        done += *got;
    }
    return static_cast<tmsize_t>(done);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t seek_proc(thandle_t user, toff_t offset, int whence) {
    auto* handle = static_cast<Handle*>(user);
    std::uint64_t target = offset;
    if (whence == SEEK_CUR) target = handle->source->position() + offset;
    else if (whence == SEEK_END) {
        auto size = handle->source->size();
        if (!size) return static_cast<toff_t>(-1);
        target = *size + offset;
    }
    if (!handle->source->seek(target)) return static_cast<toff_t>(-1);
    return target;
}

int close_proc(thandle_t) {
    return 0;
}

toff_t size_proc(thandle_t user) {
    auto size = static_cast<Handle*>(user)->source->size();
    return size ? *size : 0;
}

int map_proc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

RowResult<std::unique_ptr<Handle>> open_handle(std::unique_ptr<ByteSource> source) {
    auto handle = std::make_unique<Handle>();
    handle->source = std::move(source);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, handle.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, handle.get());
    handle->tiff = TIFFClientOpenExt("picture", "rm", handle.get(), read_proc, write_proc, seek_proc, close_proc,
                                     size_proc, map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    if (!handle->tiff) return std::unexpected(RowReadError::tiff(handle->error_text("not a TIFF file")));
    return handle;
}

TiffFacts facts_of(TIFF* tiff) {
    TiffFacts facts;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &facts.height);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    // TIFF's orientation values are EXIF's.
    const PictureOrientation code = orientation_from_exif(orientation);
    facts.orientation = code == kNoOrientation ? 0 : code;
    std::uint32_t profile_length = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profile_length, &profile) && profile)
        facts.icc_profile.assign(static_cast<std::uint8_t*>(profile), static_cast<std::uint8_t*>(profile) + profile_length);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &facts.bits_per_sample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &facts.samples_per_pixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &facts.photometric);
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
    facts.is_float = sample_format == SAMPLEFORMAT_IEEEFP;
    return facts;
}

// The layout this road reads a directory as, or none when it declines it.
std::optional<SourceLayout> row_layout(TIFF* tiff, const TiffFacts& facts) {
    std::uint16_t planar = PLANARCONFIG_CONTIG, sample_format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
    if (planar != PLANARCONFIG_CONTIG || sample_format != SAMPLEFORMAT_UINT) return std::nullopt;
    if (facts.bits_per_sample != 8 && facts.bits_per_sample != 16) return std::nullopt;
    const bool is_16 = facts.bits_per_sample == 16;
    if (facts.photometric == PHOTOMETRIC_MINISBLACK && facts.samples_per_pixel == 1)
        return is_16 ? SourceLayout::L16 : SourceLayout::L8;
    if (facts.photometric == PHOTOMETRIC_RGB && facts.samples_per_pixel == 3)
        return is_16 ? SourceLayout::Rgb16 : SourceLayout::Rgb8;
    if (facts.photometric == PHOTOMETRIC_RGB && facts.samples_per_pixel == 4) {
        std::uint16_t extra_count = 0;
        std::uint16_t* extra = nullptr;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
        if (extra_count == 1 && extra && extra[0] != EXTRASAMPLE_UNSPECIFIED)
            return is_16 ? SourceLayout::Rgba16 : SourceLayout::Rgba8;
    }
    return std::nullopt;
}

template <class T>
void place_tile_rows(const std::vector<T>& tile, std::vector<T>& band, std::uint32_t samples_per_pixel,
                     std::uint32_t tile_width, std::uint32_t data_width, std::uint32_t band_rows, std::uint32_t width,
                     std::uint32_t column) {
    const std::size_t tile_row = std::size_t{tile_width} * samples_per_pixel;
    const std::size_t data_row = std::size_t{data_width} * samples_per_pixel;
    const std::size_t band_row = std::size_t{width} * samples_per_pixel;
    const std::size_t offset = std::size_t{samples_per_pixel} * tile_width * column;
    for (std::uint32_t k = 0; k < band_rows && (k + 1) * tile_row <= tile.size(); ++k)
        std::memcpy(band.data() + k * band_row + offset, tile.data() + k * tile_row, data_row * sizeof(T));
}

}  // namespace

TiffRowSource::TiffRowSource(std::unique_ptr<Handle> handle, TiffFacts facts, SourceLayout layout)
    : handle_(std::move(handle)), facts_(std::move(facts)), layout_(layout) {
    TIFF* tiff = handle_->tiff;
    is_tiled_ = TIFFIsTiled(tiff);
    if (is_tiled_) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &chunk_width_);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &chunk_height_);
    } else {
        chunk_width_ = facts_.width;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &chunk_height_);
        chunk_height_ = std::min(chunk_height_, std::max(facts_.height, 1u));
    }
    const std::uint64_t tall = std::max(chunk_height_, 1u);
    const std::uint64_t wide = std::max(chunk_width_, 1u);
    chunk_rows_ = static_cast<std::uint32_t>((std::uint64_t{facts_.height} + tall - 1) / tall);
    chunks_across_ = is_tiled_ ? static_cast<std::uint32_t>((std::uint64_t{facts_.width} + wide - 1) / wide) : 1;
}

TiffRowSource::~TiffRowSource() = default;

RowResult<std::optional<RowMessage>> TiffRowSource::next_band() {
    if (next_chunk_row_ >= chunk_rows_) return std::nullopt;
    TIFF* tiff = handle_->tiff;
    const std::uint32_t samples_per_pixel = channel_count(layout_);
    const bool is_16 = sample_kind(layout_) == SampleKind::U16;
    const std::uint64_t first_row = std::uint64_t{next_chunk_row_} * std::max(chunk_height_, 1u);
    const auto band_rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(chunk_height_, 1u), facts_.height - first_row));
    const std::size_t band_size = std::size_t{facts_.width} * samples_per_pixel * band_rows;
    const std::uint64_t chunk_bytes = is_tiled_ ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    if (chunk_bytes > kTiffChunkLimit)
        return std::unexpected(RowReadError::tiff(
            fmt::format("a strip or tile of {} bytes is beyond the decoder's limit of {} bytes", chunk_bytes, kTiffChunkLimit)));
    std::vector<std::uint8_t> band8;
    std::vector<std::uint16_t> band16;
    for (std::uint32_t c = 0; c < chunks_across_; ++c) {
        const std::uint32_t index = next_chunk_row_ * chunks_across_ + c;
        const std::size_t samples = chunk_bytes / (is_16 ? 2 : 1);
        std::vector<std::uint8_t> chunk8;
        std::vector<std::uint16_t> chunk16;
        void* buffer = nullptr;
        if (is_16) buffer = (chunk16.resize(samples), chunk16.data());
        else buffer = (chunk8.resize(samples), chunk8.data());
        const tmsize_t got = is_tiled_ ? TIFFReadEncodedTile(tiff, index, buffer, static_cast<tmsize_t>(chunk_bytes))
                                       : TIFFReadEncodedStrip(tiff, index, buffer, static_cast<tmsize_t>(chunk_bytes));
        if (got < 0) return std::unexpected(RowReadError::tiff(handle_->error_text("a strip or tile could not be read")));
        const std::size_t got_samples = static_cast<std::size_t>(got) / (is_16 ? 2 : 1);
        if (!is_tiled_ && got_samples >= band_size) {
            // A strip is a band of its own: its buffer goes on as it is.
            if (is_16) band16 = (chunk16.resize(band_size), std::move(chunk16));
            else band8 = (chunk8.resize(band_size), std::move(chunk8));
            continue;
        }
        const std::uint32_t data_width =
            is_tiled_ ? std::min<std::uint32_t>(chunk_width_, facts_.width - c * chunk_width_) : facts_.width;
        if (is_16) {
            band16.resize(band_size);
            chunk16.resize(got_samples);
            place_tile_rows(chunk16, band16, samples_per_pixel, chunk_width_, data_width, band_rows, facts_.width, c);
        } else {
            band8.resize(band_size);
            chunk8.resize(got_samples);
            place_tile_rows(chunk8, band8, samples_per_pixel, chunk_width_, data_width, band_rows, facts_.width, c);
        }
    }
    ++next_chunk_row_;
    if (!band16.empty()) return RowMessage{std::move(band16)};
    return RowMessage{std::move(band8)};
}

RowResult<std::unique_ptr<TiffRowSource>> open_tiff_rows(std::unique_ptr<ByteSource> source) {
    auto handle = open_handle(std::move(source));
    if (!handle) return std::unexpected(handle.error());
    TiffFacts facts = facts_of((*handle)->tiff);
    const auto layout = row_layout((*handle)->tiff, facts);
    if (!layout) return nullptr;
    return std::make_unique<TiffRowSource>(std::move(*handle), std::move(facts), *layout);
}

RowResult<TiffFacts> read_tiff_facts(std::unique_ptr<ByteSource> source) {
    auto handle = open_handle(std::move(source));
    if (!handle) return std::unexpected(handle.error());
    return facts_of((*handle)->tiff);
}

RowResult<Picture> decode_tiff_rgba(std::unique_ptr<ByteSource> source) {
    auto handle = open_handle(std::move(source));
    if (!handle) return std::unexpected(handle.error());
    TIFF* tiff = (*handle)->tiff;
    const TiffFacts facts = facts_of(tiff);
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason)) return std::unexpected(RowReadError::tiff(reason));
    const std::size_t pixels = std::size_t{facts.width} * facts.height;
    // Not zero-filled: pages are touched only as libtiff writes them.
    std::unique_ptr<std::uint32_t[]> raster(new std::uint32_t[pixels]);
    std::uint16_t stored_orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &stored_orientation);
    // Asking for the file's own orientation (1 to 4) keeps the stored order; turning is the
    // caller's, from the facts.
    const int wanted = stored_orientation >= 1 && stored_orientation <= 4 ? stored_orientation : ORIENTATION_TOPLEFT;
    if (!TIFFReadRGBAImageOriented(tiff, facts.width, facts.height, raster.get(), wanted, 0))
        return std::unexpected(RowReadError::tiff((*handle)->error_text("the picture could not be read")));
    Picture picture{.layout = SourceLayout::Rgba8, .width = facts.width, .height = facts.height};
    std::vector<std::uint8_t> bytes(pixels * 4);
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint32_t abgr = raster[p];
        bytes[p * 4] = static_cast<std::uint8_t>(TIFFGetR(abgr));
        bytes[p * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(abgr));
        bytes[p * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(abgr));
        bytes[p * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(abgr));
    }
    picture.samples = std::move(bytes);
    return picture;
}

bool is_tiff_signature(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return false;
    if (head[0] == 'I' && head[1] == 'I') return (head[2] == 0x2A || head[2] == 0x2B) && head[3] == 0;
    if (head[0] == 'M' && head[1] == 'M') return head[2] == 0 && (head[3] == 0x2A || head[3] == 0x2B);
    return false;
}

}  // namespace nuvra::input::image

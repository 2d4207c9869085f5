#include "input/image/png_rows/png_rows.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <fmt/format.h>

namespace nuvra::input::image {

// libpng reports errors by jumping back to the guarded call; every frame it jumps over (libpng's
// and the read callback's) holds only trivially destructible values.
struct PngRowSource::Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<ByteSource> source;
    char message[256] = {};
    std::vector<std::uint8_t> row;  // one row as libpng writes it

    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

namespace {

using Reader = PngRowSource::Reader;

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
    std::strncpy(reader->message, message ? message : "unknown error", sizeof reader->message - 1);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    std::size_t done = 0;
    while (done < length) {
        auto got = reader->source->read(std::span(out + done, length - done));
        if (!got) {
            std::strncpy(reader->message, got.error().text().c_str(), sizeof reader->message - 1);
            png_longjmp(png, 1);
        }
        if (*got == 0) png_error(png, "unexpected end of file");
        done += *got;
    }
}

// Guarded steps: 0 on success, 1 after libpng failed (its text in reader.message).
int guarded_read_info(Reader& reader) {
    if (setjmp(png_jmpbuf(reader.png))) return 1;
    png_read_info(reader.png, reader.info);
    return 0;
}

// Expansion only; interlaced pictures are read whole, pass by pass, by libpng.
int guarded_set_transforms(Reader& reader) {
    if (setjmp(png_jmpbuf(reader.png))) return 1;
    png_set_expand(reader.png);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    return 0;
}

int guarded_read_row(Reader& reader, png_bytep row) {
    if (setjmp(png_jmpbuf(reader.png))) return 1;
    png_read_row(reader.png, row, nullptr);
    return 0;
}

int guarded_read_image(Reader& reader, png_bytepp rows) {
    if (setjmp(png_jmpbuf(reader.png))) return 1;
    png_read_image(reader.png, rows);
    return 0;
}

SourceLayout layout_for(std::uint32_t channels, bool is_16) {
    static constexpr SourceLayout kEight[] = {SourceLayout::L8, SourceLayout::La8, SourceLayout::Rgb8, SourceLayout::Rgba8};
    static constexpr SourceLayout kSixteen[] = {SourceLayout::L16, SourceLayout::La16, SourceLayout::Rgb16, SourceLayout::Rgba16};
    const std::uint32_t index = std::clamp<std::uint32_t>(channels, 1, 4) - 1;
    return is_16 ? kSixteen[index] : kEight[index];
}

// Big-endian byte pairs to 16-bit values in the machine's order.
std::vector<std::uint16_t> swap_pairs(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return samples;
}

}  // namespace

PngRowSource::PngRowSource(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
PngRowSource::~PngRowSource() = default;

RowResult<std::unique_ptr<PngRowSource>> PngRowSource::open(std::unique_ptr<ByteSource> source, std::uint32_t max_side) {
    auto reader = std::make_unique<Reader>();
    reader->source = std::move(source);
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader.get(), on_error, on_warning);
    if (!reader->png) return std::unexpected(RowReadError::png("libpng could not allocate a decoder"));
    reader->info = png_create_info_struct(reader->png);
    if (!reader->info) return std::unexpected(RowReadError::png("libpng could not allocate a decoder"));
    png_set_read_fn(reader->png, reader.get(), on_read);
    // The size limit is the loaders' (checked below, before the transforms size libpng's row
    // buffers); libpng's own default cap is lower.
    png_set_user_limits(reader->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(reader->png, 64u << 20);
    if (guarded_read_info(*reader) != 0) return std::unexpected(RowReadError::png(reader->message));

    std::unique_ptr<PngRowSource> png(new PngRowSource(std::move(reader)));
    Reader& r = *png->reader_;
    png->width_ = png_get_image_width(r.png, r.info);
    png->height_ = png_get_image_height(r.png, r.info);
    png->is_interlaced_ = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
    png->is_palette_ = png_get_color_type(r.png, r.info) == PNG_COLOR_TYPE_PALETTE;
    png->stored_bit_depth_ = png_get_bit_depth(r.png, r.info);
    if (png->width_ > max_side || png->height_ > max_side)
        return std::unexpected(RowReadError::png(fmt::format("the picture's size {}x{} is beyond the limit of {} pixels a side",
                                                             png->width_, png->height_, max_side)));
    if (guarded_set_transforms(r) != 0) return std::unexpected(RowReadError::png(r.message));
    const png_byte depth = png_get_bit_depth(r.png, r.info);
    png->layout_ = layout_for(png_get_channels(r.png, r.info), depth == 16);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_length = 0;
    if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profile_length) && profile)
        png->icc_profile_.assign(profile, profile + profile_length);
    return png;
}

RowResult<std::optional<RowMessage>> PngRowSource::next_band() {
    if (rows_read_ >= height_) return std::nullopt;
    Reader& r = *reader_;
    r.row.resize(png_get_rowbytes(r.png, r.info));
    if (guarded_read_row(r, r.row.data()) != 0) return std::unexpected(RowReadError::png(r.message));
    ++rows_read_;
    if (sample_kind(layout_) == SampleKind::U16) return RowMessage{swap_pairs(r.row)};
    return RowMessage{std::vector<std::uint8_t>(r.row.begin(), r.row.end())};
}

RowResult<Picture> PngRowSource::read_whole() {
    Reader& r = *reader_;
    const std::size_t row_bytes = png_get_rowbytes(r.png, r.info);
    // Not zero-filled: pages are touched only as libpng writes rows, so a damaged file that
    // claims a huge size costs only what its data fill.
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[row_bytes * height_]);
    std::vector<png_bytep> rows(height_);
    for (std::uint32_t y = 0; y < height_; ++y) rows[y] = pixels.get() + row_bytes * y;
    if (guarded_read_image(r, rows.data()) != 0) return std::unexpected(RowReadError::png(r.message));
    Picture picture{.layout = layout_, .width = width_, .height = height_};
    const std::span<const std::uint8_t> all(pixels.get(), row_bytes * height_);
    if (sample_kind(layout_) == SampleKind::U16) picture.samples = swap_pairs(all);
    else picture.samples = std::vector<std::uint8_t>(all.begin(), all.end());
    return picture;
}

}  // namespace nuvra::input::image

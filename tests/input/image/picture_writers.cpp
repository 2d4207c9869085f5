#include "picture_writers.h"

#include <png.h>
#include <tiffio.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfTiledOutputFile.h>
#include <half.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace nuvra::input::image::test {

void write_png(const std::filesystem::path& path, const PngSpec& spec) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("libpng failed writing " + path.string());
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        std::vector<png_color> colours;
        for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3)
            colours.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    }
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    png_write_info(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(spec.height);
    std::vector<std::uint8_t> data = spec.rows;
    for (std::uint32_t y = 0; y < spec.height; ++y) rows[y] = data.data() + y * row_bytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void write_tiff(const std::filesystem::path& path, const TiffSpec& spec) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) throw std::runtime_error("cannot write " + path.string());
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, spec.bits_per_sample);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, spec.samples_per_pixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, spec.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, spec.orientation);
    if (spec.samples_per_pixel == 4 || spec.samples_per_pixel == 2) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const std::size_t pixel_bytes = std::size_t{spec.samples_per_pixel} * spec.bits_per_sample / 8;
    const std::size_t row_bytes = pixel_bytes * spec.width;
    std::vector<std::uint8_t> pixels = spec.pixels;
    if (spec.planar) {
        // One plane after another, as separate strips of the whole height.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, spec.height);
        const std::size_t sample_bytes = spec.bits_per_sample / 8;
        for (std::uint16_t s = 0; s < spec.samples_per_pixel; ++s) {
            std::vector<std::uint8_t> plane;
            for (std::size_t p = 0; p < std::size_t{spec.width} * spec.height; ++p)
                for (std::size_t b = 0; b < sample_bytes; ++b) plane.push_back(pixels[p * pixel_bytes + s * sample_bytes + b]);
            TIFFWriteEncodedStrip(tiff, s, plane.data(), static_cast<tmsize_t>(plane.size()));
        }
    } else if (spec.tile_width > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, spec.tile_width);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, spec.tile_height);
        std::vector<std::uint8_t> tile(pixel_bytes * spec.tile_width * spec.tile_height);
        for (std::uint32_t ty = 0; ty < spec.height; ty += spec.tile_height) {
            for (std::uint32_t tx = 0; tx < spec.width; tx += spec.tile_width) {
                std::fill(tile.begin(), tile.end(), 0);
                for (std::uint32_t y = 0; y < spec.tile_height && ty + y < spec.height; ++y)
                    for (std::uint32_t x = 0; x < spec.tile_width && tx + x < spec.width; ++x)
                        for (std::size_t b = 0; b < pixel_bytes; ++b)
                            tile[(y * spec.tile_width + x) * pixel_bytes + b] = pixels[(ty + y) * row_bytes + (tx + x) * pixel_bytes + b];
                TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
            }
        }
    } else {
        const std::uint32_t per_strip = spec.rows_per_strip ? spec.rows_per_strip : spec.height;
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, per_strip);
        for (std::uint32_t strip = 0; strip * per_strip < spec.height; ++strip) {
            const std::uint32_t rows = std::min(per_strip, spec.height - strip * per_strip);
            TIFFWriteEncodedStrip(tiff, strip, pixels.data() + std::size_t{strip} * per_strip * row_bytes,
                                  static_cast<tmsize_t>(rows * row_bytes));
        }
    }
    TIFFClose(tiff);
}

void write_exr(const std::filesystem::path& path, const ExrSpec& spec) {
    const Imath::Box2i display({spec.display_min_x, spec.display_min_y}, {spec.display_max_x, spec.display_max_y});
    const Imath::Box2i data({spec.data_min_x, spec.data_min_y}, {spec.data_max_x, spec.data_max_y});
    Imf::Header header(display, data);
    header.lineOrder() = spec.decreasing_y ? Imf::DECREASING_Y : Imf::INCREASING_Y;
    header.compression() = Imf::ZIP_COMPRESSION;
    if (spec.tile_size > 0) header.setTileDescription(Imf::TileDescription(spec.tile_size, spec.tile_size));
    const int width = data.max.x - data.min.x + 1;
    std::vector<std::vector<char>> storage;
    Imf::FrameBuffer frame;
    for (const ExrChannel& channel : spec.channels) {
        const auto type = static_cast<Imf::PixelType>(channel.type);
        header.channels().insert(channel.name, Imf::Channel(type));
        std::vector<char>& bytes = storage.emplace_back();
        const std::size_t size = type == Imf::HALF ? 2 : 4;
        bytes.resize(channel.values.size() * size);
        for (std::size_t i = 0; i < channel.values.size(); ++i) {
            if (type == Imf::HALF) {
                const half value(channel.values[i]);
                std::memcpy(bytes.data() + i * 2, &value, 2);
            } else if (type == Imf::UINT) {
                const auto value = static_cast<std::uint32_t>(channel.values[i]);
                std::memcpy(bytes.data() + i * 4, &value, 4);
            } else {
                std::memcpy(bytes.data() + i * 4, &channel.values[i], 4);
            }
        }
        char* origin = bytes.data() - (std::ptrdiff_t{data.min.y} * width + data.min.x) * static_cast<std::ptrdiff_t>(size);
        frame.insert(channel.name, Imf::Slice(type, origin, size, size * static_cast<std::size_t>(width)));
    }
    if (spec.tile_size > 0) {
        Imf::TiledOutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(data.max.y - data.min.y + 1);
    }
}

}  // namespace nuvra::input::image::test

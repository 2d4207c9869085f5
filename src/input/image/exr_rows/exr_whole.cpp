// Whole OpenEXR pictures through the OpenEXR library's RGBA interface, for the shapes the row
// route declines (several parts, luminance-chroma channels, other line orders, subsampling).
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImathBox.h>

#include <exception>

#include "input/image/exr_rows/exr_rows.h"

namespace nuvra::input::image {
namespace {

// The library's input stream over a byte source.
class SourceStream final : public Imf::IStream {
public:
    explicit SourceStream(ByteSource& source) : Imf::IStream("picture"), source_(source) {}
    bool read(char c[], int n) override {
        auto got = source_.read_exact(std::span(reinterpret_cast<std::uint8_t*>(c), static_cast<std::size_t>(n)));
        if (!got) throw std::runtime_error(got.error().text());
        auto size = source_.size();
        return size && source_.position() < *size;
    }
    uint64_t tellg() override { return source_.position(); }
    void seekg(uint64_t position) override {
        if (auto moved = source_.seek(position); !moved) throw std::runtime_error(moved.error().text());
    }

private:
    ByteSource& source_;
};

}  // namespace

RowResult<Picture> decode_exr_rgba(std::unique_ptr<ByteSource> source) {
    try {
        SourceStream stream(*source);
        Imf::RgbaInputFile file(stream, 1);
        const Imath::Box2i display = file.displayWindow();
        const Imath::Box2i data = file.dataWindow();
        const std::int64_t width = std::int64_t{display.max.x} - display.min.x + 1;
        const std::int64_t height = std::int64_t{display.max.y} - display.min.y + 1;
        const std::int64_t data_width = std::int64_t{data.max.x} - data.min.x + 1;
        if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX || data_width <= 0)
            return std::unexpected(RowReadError::exr("the picture's display window is empty or too large"));
        Picture picture = make_picture(SourceLayout::Rgba32F, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        auto out = picture.as<float>();
        // One data-window row at a time, copied where it lies inside the display window.
        std::vector<Imf::Rgba> row(static_cast<std::size_t>(data_width));
        for (int y = data.min.y; y <= data.max.y; ++y) {
            file.setFrameBuffer(row.data() - data.min.x - std::ptrdiff_t{y} * data_width, 1, static_cast<std::size_t>(data_width));
            file.readPixels(y);
            const std::int64_t oy = std::int64_t{y} - display.min.y;
            if (oy < 0 || oy >= height) continue;
            for (std::int64_t x = 0; x < data_width; ++x) {
                const std::int64_t ox = data.min.x + x - display.min.x;
                if (ox < 0 || ox >= width) continue;
                float* pixel = out.data() + (oy * width + ox) * 4;
                const Imf::Rgba& in = row[static_cast<std::size_t>(x)];
                pixel[0] = in.r;
                pixel[1] = in.g;
                pixel[2] = in.b;
                pixel[3] = in.a;
            }
        }
        return picture;
    } catch (const std::exception& error) {
        return std::unexpected(RowReadError::exr(error.what()));
    }
}

}  // namespace nuvra::input::image

#include "input/image/svg/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "input/image/still/keep_original.h"

namespace nuvra::input::image {
namespace {

struct GObjectUnref { void operator()(void* object) const { g_object_unref(object); } };
struct SurfaceDestroy { void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); } };
struct CairoDestroy { void operator()(cairo_t* cairo) const { cairo_destroy(cairo); } };

std::uint32_t saturate_u32(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

ImageDecodeError svg_error(std::string_view detail) {
    auto error = ImageDecodeError::codec_error("not a readable SVG", CodecFailure::Format, detail);
    error.may_retry = false;
    return error;
}

ImageDecodeError canvas_error(SvgRasterSize size) {
    ImageDecodeError error;
    error.codec = CodecFailure::Limits;
    error.message = "no " + std::to_string(size.width) + "x" + std::to_string(size.height) + " canvas could be allocated";
    return error;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

SvgRasterSize svg_raster_size(float width, float height, std::uint32_t fit_limit) {
    const double w = width, h = height;
    const double longest = std::isnan(h) ? w : std::max(w, h);
    const std::uint32_t cap = std::max<std::uint32_t>(fit_limit & ~1u, 2);
    const double target = std::min(std::max(longest, 3840.0), double(cap));
    const double scale = target / longest;
    auto side = [&](double v) {
        std::uint32_t s = std::min(saturate_u32(2.0 * std::round(v * scale / 2.0)), cap);
        return s == 0 ? 2u : s;
    };
    return {side(w), side(h)};
}

bool looks_like_svg(std::span<const std::uint8_t> head) {
    std::string_view text(reinterpret_cast<const char*>(head.data()), std::min<std::size_t>(head.size(), 4096));
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto skip_space = [&] { while (!text.empty() && is_space(text.front())) text.remove_prefix(1); };
    skip_space();
    for (;;) {
        std::string_view end;
        if (text.starts_with("<?")) end = "?>";
        else if (text.starts_with("<!--")) end = "-->";
        else if (text.starts_with("<!")) end = ">";
        else break;
        const auto at = text.find(end, 2);
        if (at == std::string_view::npos) return false;
        text.remove_prefix(at + end.size());
        skip_space();
    }
    return text.size() > 4 && text.starts_with("<svg") && (is_space(text[4]) || text[4] == '>');
}

ImageResult<DecodedStill> render_svg(std::span<const std::uint8_t> bytes, std::uint32_t fit_limit) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error));
    if (!handle) {
        std::string detail = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected(svg_error(detail));
    }
    gdouble width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
        // Without width and height attributes the view box gives the size.
        const RsvgRectangle unit{0, 0, 100, 100};
        RsvgRectangle ink{}, logical{};
        rsvg_handle_get_geometry_for_layer(handle.get(), nullptr, &unit, &ink, &logical, nullptr);
        width = logical.width;
        height = logical.height;
    }
    if (!(width > 0) || !(height > 0)) return std::unexpected(svg_error("the drawing has no size"));
    const auto size = svg_raster_size(static_cast<float>(width), static_cast<float>(height), fit_limit);
    if (size.width == 0 || size.height == 0 || size.width >= (1u << 29) || size.width > INT32_MAX / 4 ||
        size.height > INT32_MAX) {
        return std::unexpected(canvas_error(size));
    }
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width), static_cast<int>(size.height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(canvas_error(size));
    }
    {
        std::unique_ptr<cairo_t, CairoDestroy> cairo(cairo_create(surface.get()));
        const RsvgRectangle viewport{0, 0, double(size.width), double(size.height)};
        if (!rsvg_handle_render_document(handle.get(), cairo.get(), &viewport, &error)) {
            std::string detail = error ? error->message : "unknown error";
            if (error) g_error_free(error);
            return std::unexpected(svg_error(detail));
        }
    }
    cairo_surface_flush(surface.get());

    // Cairo keeps premultiplied native-endian ARGB words; the still wants straight RGBA bytes.
    Picture picture = make_picture(SourceLayout::Rgba8, size.width, size.height);
    auto out = picture.as<std::uint8_t>();
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (std::uint32_t x = 0; x < size.width; ++x) {
            const std::uint32_t argb = row[x];
            std::uint32_t a = argb >> 24, r = argb >> 16 & 255, g = argb >> 8 & 255, b = argb & 255;
            if (a != 255 && a != 0 && r <= a && g <= a && b <= a) {
                r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
            }
            std::uint8_t* px = &out[(std::size_t(y) * size.width + x) * 4];
            px[0] = static_cast<std::uint8_t>(r);
            px[1] = static_cast<std::uint8_t>(g);
            px[2] = static_cast<std::uint8_t>(b);
            px[3] = static_cast<std::uint8_t>(a);
        }
    }
    return fit_and_keep_original(std::move(picture), 0, fit_limit, default_still_colour());
}

}  // namespace nuvra::input::image

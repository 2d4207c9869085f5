// Display values: rescale, VOI (LUT, window or the frame's own range), palettes and YBR, mapped
// to 16-bit RGB pictures.
#include "input/dicom/pixel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace nuvra::dicom {
namespace {

constexpr Tag kBitsStored{0x0028, 0x0101};
constexpr Tag kPixelRepresentation{0x0028, 0x0103};
constexpr Tag kWindowCenter{0x0028, 0x1050};
constexpr Tag kWindowWidth{0x0028, 0x1051};
constexpr Tag kRescaleIntercept{0x0028, 0x1052};
constexpr Tag kRescaleSlope{0x0028, 0x1053};
constexpr Tag kVoiLutSequence{0x0028, 0x3010};

std::uint16_t to_u16(double unit) {
    const double v = std::round(std::clamp(unit, 0.0, 1.0) * 65535.0);  // halves away from zero
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
}

std::uint16_t scale_to_u16(double v, double m) {
    const double scaled = std::round(std::clamp(v, 0.0, m) * 65535.0 / m);
    return static_cast<std::uint16_t>(std::clamp(scaled, 0.0, 65535.0));
}

// Grey mapping of one frame's first width x height values into RGB.
void map_grey(const std::vector<std::uint16_t>& frame, std::uint64_t pixels, const DisplayParams& params,
              std::vector<std::uint16_t>& out) {
    const std::uint64_t n = std::min<std::uint64_t>(frame.size(), pixels);
    double f = 0, g = 1;
    if (params.voi.kind == VoiTransform::Kind::Automatic) {
        double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
        for (std::uint64_t p = 0; p < n; ++p) {
            const double x = params.real_value(frame[p]);
            if (std::isnan(x)) continue;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (std::isfinite(lo) && std::isfinite(hi)) { f = lo; g = hi; }
    }
    const auto& voi = params.voi;
    const double lut_max = voi.kind == VoiTransform::Kind::VoiLut ? double((1u << voi.bits) - 1u) : 1.0;
    for (std::uint64_t p = 0; p < n; ++p) {
        const double x = params.real_value(frame[p]);
        double h = 0;
        switch (voi.kind) {
            case VoiTransform::Kind::Window: h = window_level(x, voi.center, voi.width); break;
            case VoiTransform::Kind::VoiLut: {
                if (voi.data.empty()) break;
                double i = std::round(x - voi.first_mapped);
                if (!(i >= 0)) i = 0;
                const double last = double(voi.data.size() - 1);
                if (i > last) i = last;
                h = voi.data[static_cast<std::size_t>(i)] / lut_max;
                break;
            }
            case VoiTransform::Kind::Automatic: h = f < g ? (x - f) / (g - f) : 0; break;
        }
        if (params.inverted) h = 1 - h;
        const std::uint16_t v = to_u16(h);
        out[3 * p] = out[3 * p + 1] = out[3 * p + 2] = v;
    }
}

}  // namespace

double DisplayParams::real_value(std::uint16_t stored) const {
    const std::uint32_t mask = bits_stored >= 16 ? 0xFFFFu : ((1u << bits_stored) - 1u);
    std::int64_t s = stored & mask;
    if (is_signed && (s & (std::int64_t(1) << (bits_stored - 1)))) s -= std::int64_t(1) << bits_stored;
    return double(s) * rescale_slope + rescale_intercept;
}

double window_level(double x, double c, double w) {
    const double low = c - 0.5 - (w - 1) / 2;
    const double high = c - 0.5 + (w - 1) / 2;
    if (x <= low) return 0;
    if (x > high) return 1;
    return std::clamp((x - (c - 0.5)) / (w - 1) + 0.5, 0.0, 1.0);
}

std::vector<std::uint16_t> read_us_words(const Dataset& dataset, std::uint16_t element) {
    std::vector<std::uint16_t> words;
    const DataElement* e = find_element(dataset, Tag{0x0028, element});
    if (!e || e->value.kind != ElementValue::Kind::Bytes) return words;
    const auto bytes = dataset.view(e->value.bytes);
    words.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(dataset.big_endian ? std::uint16_t((bytes[i] << 8) | bytes[i + 1])
                                           : std::uint16_t(bytes[i] | (bytes[i + 1] << 8)));
    return words;
}

DisplayParams read_display_params(const Dataset& dataset, Photometric photometric) {
    DisplayParams params;
    if (auto v = first_number(dataset, kRescaleSlope); v && std::isfinite(*v) && *v != 0) params.rescale_slope = *v;
    if (auto v = first_number(dataset, kRescaleIntercept); v && std::isfinite(*v)) params.rescale_intercept = *v;
    if (auto v = first_number(dataset, kBitsStored); v && std::isfinite(*v) && *v >= 1 && *v <= 16)
        params.bits_stored = static_cast<std::uint32_t>(*v);
    if (auto v = first_number(dataset, kPixelRepresentation); v && std::isfinite(*v) && *v == 1) params.is_signed = true;
    params.inverted = photometric == Photometric::Monochrome1;

    if (const DataElement* seq = find_element(dataset, kVoiLutSequence); seq && seq->value.kind == ElementValue::Kind::Items) {
        for (const Dataset& item : seq->value.items) {
            auto descriptor = read_us_words(item, 0x3002);
            auto data = read_us_words(item, 0x3006);
            if (descriptor.size() >= 3 && !data.empty()) {
                params.voi.kind = VoiTransform::Kind::VoiLut;
                params.voi.data = std::move(data);
                params.voi.first_mapped = descriptor[1];
                params.voi.bits = std::clamp<std::uint32_t>(descriptor[2], 1, 16);
                return params;
            }
        }
    }
    auto center = first_number(dataset, kWindowCenter);
    auto width = first_number(dataset, kWindowWidth);
    if (center && width && std::isfinite(*center) && std::isfinite(*width) && *width >= 1) {
        params.voi.kind = VoiTransform::Kind::Window;
        params.voi.center = *center;
        params.voi.width = *width;
    }
    return params;
}

std::expected<DicomPicture, PixelDecodeError> decode_dicom_instance(const DicomObject& object) {
    auto decoded = decode_dicom_pixels(object);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    const DicomPixels& pixels = *decoded;
    const DisplayParams params = read_display_params(object.dataset, pixels.photometric);
    DicomPicture picture;
    picture.width = pixels.columns;
    picture.height = pixels.rows;
    const std::uint64_t count = std::uint64_t(pixels.columns) * pixels.rows;
    const double m = double((1u << params.bits_stored) - 1u);
    const double o = double(1u << (params.bits_stored - 1));
    for (const auto& frame : pixels.frames) {
        std::vector<std::uint16_t> out(count * 3, 0);
        auto at = [&](std::uint64_t i) -> std::uint16_t { return i < frame.size() ? frame[i] : 0; };
        switch (pixels.photometric) {
            case Photometric::Monochrome1:
            case Photometric::Monochrome2: map_grey(frame, count, params, out); break;
            case Photometric::PaletteColor: {
                const auto descriptor = read_us_words(object.dataset, 0x1101);
                const std::array<std::vector<std::uint16_t>, 3> luts{read_us_words(object.dataset, 0x1201),
                                                                    read_us_words(object.dataset, 0x1202),
                                                                    read_us_words(object.dataset, 0x1203)};
                if (descriptor.size() < 3 || luts[0].empty() || luts[1].empty() || luts[2].empty()) {
                    map_grey(frame, count, params, out);
                    break;
                }
                const std::int64_t first = descriptor[1];
                const std::uint32_t bits = std::clamp<std::uint32_t>(descriptor[2], 1, 16);
                for (std::uint64_t p = 0; p < count; ++p) {
                    const std::int64_t i = std::max<std::int64_t>(0, std::int64_t(at(p)) - first);
                    for (int c = 0; c < 3; ++c) {
                        const auto& lut = luts[c];
                        const std::uint16_t entry = lut[std::min<std::uint64_t>(std::uint64_t(i), lut.size() - 1)];
                        out[3 * p + c] = bits > 8 ? entry : std::uint16_t((entry & 0xFF) * 257);
                    }
                }
                break;
            }
            case Photometric::Rgb:
                for (std::uint64_t i = 0; i < count * 3; ++i) out[i] = scale_to_u16(std::min<double>(at(i), m), m);
                break;
            default:  // the YBR kinds, full-range formula
                for (std::uint64_t p = 0; p < count; ++p) {
                    const double y = at(3 * p), cb = at(3 * p + 1), cr = at(3 * p + 2);
                    const double r = y + 1.402 * (cr - o);
                    const double g = y - 0.344136 * (cb - o) - 0.714136 * (cr - o);
                    const double b = y + 1.772 * (cb - o);
                    out[3 * p] = scale_to_u16(r, m);
                    out[3 * p + 1] = scale_to_u16(g, m);
                    out[3 * p + 2] = scale_to_u16(b, m);
                }
                break;
        }
        picture.frames.push_back(std::move(out));
    }
    return picture;
}

}  // namespace nuvra::dicom

#include "video/splat/ply/rows.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include <fmt/core.h>

#include "core/utf8.h"
#include "logging/logging.h"

namespace nuvra::video::splat::ply {
namespace {

constexpr const char* kTarget = "nuvra::video::splat::ply";

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A decimal float word (optional sign, fraction and exponent; inf, infinity and nan in any case).
std::optional<float> parse_float_word(std::string_view word) {
    std::string_view digits = word;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    if (digits.empty() || digits.find('(') != std::string_view::npos) return std::nullopt;
    float value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::strtof(std::string(digits).c_str(), nullptr);  // ±inf or 0
    if (ec != std::errc()) return std::nullopt;
    return value;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

PlyError ply_out_of_memory(std::uint64_t bytes) {
    return PlyError{PlyErrorKind::OutOfMemory,
                    fmt::format("PLY does not fit in this machine's memory: needs {} MB of memory the system could not "
                                "provide",
                                bytes / 1'000'000)};
}

PlyResult<std::vector<float>> parse_ply_ascii_values(std::string_view body, std::size_t property_count,
                                                     std::uint64_t rows) {
    if (!utf8::is_valid(body))
        return std::unexpected(PlyError{PlyErrorKind::NotANumber,
                                        "PLY body holds a value that is not a number: <non-UTF-8 body>"});
    const std::uint64_t wanted = property_count * rows;
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(body.size() / 2 + 1, wanted)));
    std::size_t i = 0;
    while (values.size() < wanted) {
        while (i < body.size() && is_separator(body[i])) ++i;
        if (i == body.size()) break;
        const std::size_t start = i;
        while (i < body.size() && !is_separator(body[i])) ++i;
        const std::string_view word = body.substr(start, i - start);
        const auto value = parse_float_word(word);
        if (!value) {
            // At most 32 characters, never cutting a character in two.
            std::size_t cut = 0, chars = 0;
            while (cut < word.size() && chars < 32) {
                utf8::next_code_point(word, cut);
                ++chars;
            }
            return std::unexpected(PlyError{
                PlyErrorKind::NotANumber,
                fmt::format("PLY body holds a value that is not a number: {}", word.substr(0, cut))});
        }
        values.push_back(*value);
    }
    if (values.size() < wanted)
        return std::unexpected(PlyError{PlyErrorKind::ValuesRanOut,
                                        fmt::format("PLY body ran out of values after {} of {} vertices",
                                                    values.size() / std::max<std::size_t>(property_count, 1), rows)});
    return values;
}

void decode_ply_rows(const PlyRowSource& source, const PlyVertexColumns& columns, fan::ItemRange range, std::span<Splat> splats,
                     std::span<float> harmonics) {
    Splat* splat_out = splats.data();
    float* harmonics_out = harmonics.data();
    const std::size_t per_channel = columns.f_rest_columns.size() / 3;
    for (std::uint64_t r = range.start; r < range.end; ++r) {
        auto value = [&](std::size_t column) { return source.ply_row_value(r, column); };
        if (columns.harmonics_per_splat != 0) {
            for (std::size_t c = 0; c < 3; ++c) {
                *harmonics_out++ = finite_or_zero(value(columns.f_dc_columns[c]));
                for (std::size_t k = 0; k < per_channel; ++k)
                    *harmonics_out++ = finite_or_zero(value(columns.f_rest_columns[c * per_channel + k]));
            }
        }
        Splat s;
        std::array<float, 4> q{};
        for (std::size_t k = 0; k < 4; ++k) q[k] = value(columns.rot_columns[k]);
        s.rotation = normalised_or_identity(q, 1e-12f);
        for (std::size_t k = 0; k < 3; ++k) {
            s.position[k] = finite_or_zero(value(columns.position_columns[k]));
            s.scale[k] = exp_narrowed(finite_or_zero(value(columns.scale_columns[k])));
            s.colour[k] = colour_from_dc(value(columns.f_dc_columns[k]));
        }
        const float opacity = value(columns.opacity_column);
        if (columns.opacity_is_linear) s.opacity = std::isfinite(opacity) ? std::max(opacity, 0.0f) : (opacity > 0 ? 1.0f : 0.0f);
        else s.opacity = logistic(opacity);
        *splat_out++ = s;
    }
}

std::optional<ShHarmonics> ply_harmonics_block(std::vector<float> coefficients, unsigned degree, std::uint64_t splats) {
    if (degree >= 1 && degree <= 3 && coefficients.size() == ShHarmonics::stride_for(degree) * splats) {
        ShHarmonics block;
        block.degree = static_cast<std::uint8_t>(degree);
        block.coefficients = std::move(coefficients);
        return block;
    }
    NUVRA_LOG_WARN(kTarget, "PLY harmonics block does not describe {} primitives, dropping it", splats);
    return std::nullopt;
}

void apply_ply_filter_3d(Splat& splat, float filter) {
    if (!(filter > 0.0f) || !std::isfinite(filter)) return;
    const double f2 = static_cast<double>(filter) * filter;
    double old_product = 1.0, new_product = 1.0;
    for (float& s : splat.scale) {
        const double s2 = static_cast<double>(s) * s;
        old_product *= s2;
        new_product *= s2 + f2;
        s = static_cast<float>(std::sqrt(s2 + f2));
    }
    splat.opacity *= static_cast<float>(std::sqrt(old_product / new_product));
}

}  // namespace nuvra::video::splat::ply

#include "input/image/hdr_rows/hdr_rows.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace nuvra::input::image {
namespace {

constexpr std::string_view kSignature = "#?RADIANCE";
constexpr std::size_t kMaxHeaderLine = 64 * 1024;

// One header line without its line feed; none at the end of the data.
Result<std::optional<std::string>> read_line(ByteSource& source) {
    std::string line;
    std::array<std::uint8_t, 1> byte{};
    while (true) {
        auto got = source.read(byte);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) {
            if (line.empty()) return std::optional<std::string>{};
            return std::optional<std::string>(std::move(line));
        }
        if (byte[0] == '\n') return std::optional<std::string>(std::move(line));
        if (line.size() >= kMaxHeaderLine) return fail(ErrorKind::InvalidData, "a header line is too long");
        line.push_back(static_cast<char>(byte[0]));
    }
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct Dimensions {
    std::uint32_t width = 0, height = 0;
};

Result<Dimensions> read_header(ByteSource& source) {
    auto first = read_line(source);
    if (!first) return std::unexpected(first.error());
    if (!*first || !(*first)->starts_with(kSignature)) return fail(ErrorKind::InvalidData, "the file does not start with #?RADIANCE");
    while (true) {
        auto line = read_line(source);
        if (!line) return std::unexpected(line.error());
        if (!*line) return fail(ErrorKind::InvalidData, "the header has no end");
        std::string_view text = **line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) break;
        if (text.starts_with('#')) continue;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;  // not a name=value line: nothing to take from it
        if (text.substr(0, equals) == "FORMAT" && text.substr(equals + 1) != "32-bit_rle_rgbe")
            return fail(ErrorKind::Unsupported, fmt::format("the pixel format {} is not supported", text.substr(equals + 1)));
    }
    auto resolution = read_line(source);
    if (!resolution) return std::unexpected(resolution.error());
    if (!*resolution) return fail(ErrorKind::InvalidData, "the resolution line is missing");
    std::string_view text = **resolution;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // "-Y {height} +X {width}": rows top to bottom, pixels left to right, the only order taken.
    std::array<std::string_view, 4> parts{};
    std::size_t count = 0;
    for (std::size_t start = 0; start < text.size() && count <= 4;) {
        const std::size_t space = std::min(text.find(' ', start), text.size());
        if (space > start) {
            if (count == 4) return fail(ErrorKind::InvalidData, fmt::format("the resolution line \"{}\" is malformed", text));
            parts[count++] = text.substr(start, space - start);
        }
        start = space + 1;
    }
    if (count != 4 || parts[0] != "-Y" || parts[2] != "+X")
        return fail(ErrorKind::Unsupported, fmt::format("the resolution line \"{}\" is not -Y height +X width", text));
    const auto height = parse_number(parts[1]);
    const auto width = parse_number(parts[3]);
    if (!height || !width) return fail(ErrorKind::InvalidData, fmt::format("the resolution line \"{}\" is malformed", text));
    if (*width > std::numeric_limits<std::uint32_t>::max() || *height > std::numeric_limits<std::uint32_t>::max() ||
        (*height != 0 && *width > std::numeric_limits<std::uint64_t>::max() / 3 / *height))
        return fail(ErrorKind::InvalidData, fmt::format("Image dimensions ({}x{}) are too large", *width, *height));
    return Dimensions{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

}  // namespace

void rgbe_to_floats(std::span<const std::uint8_t, 4> rgbe, std::span<float, 3> out) {
    const float scale = rgbe[3] == 0 ? 0.0f : std::ldexp(1.0f, int{rgbe[3]} - 136);
    for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(rgbe[c]) * scale;
}

HdrRowSource::HdrRowSource(std::unique_ptr<ByteSource> source, std::uint32_t width, std::uint32_t height)
    : source_(std::move(source)), width_(width), height_(height), line_(std::size_t{width} * 4) {}

RowResult<void> HdrRowSource::read_adaptive_line() {
    std::array<std::uint8_t, 128> literal{};
    for (std::size_t component = 0; component < 4; ++component) {
        std::uint64_t position = 0;
        while (position < width_) {
            std::array<std::uint8_t, 1> count_byte{};
            if (auto got = source_->read_exact(count_byte); !got) return std::unexpected(RowReadError::hdr_line_read(got.error().text()));
            const std::uint32_t count = count_byte[0];
            if (count <= 128) {
                if (position + count > width_) return std::unexpected(RowReadError::hdr_run_too_long(position + count, width_));
                const std::span<std::uint8_t> bytes(literal.data(), count);
                if (auto got = source_->read_exact(bytes); !got) return std::unexpected(RowReadError::hdr_line_read(got.error().text()));
                for (std::uint32_t i = 0; i < count; ++i) line_[(position + i) * 4 + component] = bytes[i];
                position += count;
            } else {
                const std::uint32_t run = count - 128;
                if (position + run > width_) return std::unexpected(RowReadError::hdr_run_too_long(position + run, width_));
                std::array<std::uint8_t, 1> value{};
                if (auto got = source_->read_exact(value); !got) return std::unexpected(RowReadError::hdr_line_read(got.error().text()));
                for (std::uint32_t i = 0; i < run; ++i) line_[(position + i) * 4 + component] = value[0];
                position += run;
            }
        }
    }
    return {};
}

RowResult<void> HdrRowSource::read_flat_line(std::span<const std::uint8_t, 4> first) {
    if (first[0] == 1 && first[1] == 1 && first[2] == 1) return std::unexpected(RowReadError::hdr_leading_run());
    std::memcpy(line_.data(), first.data(), 4);
    std::uint64_t multiplier = 1;
    std::uint64_t position = 1;
    while (position < width_) {
        std::array<std::uint8_t, 4> pixel{};
        if (auto got = source_->read_exact(pixel); !got) return std::unexpected(RowReadError::hdr_line_read(got.error().text()));
        if (pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1) {
            // Consecutive run markers give the higher digits (base 256) of a longer count.
            const std::uint64_t count = pixel[3] * multiplier;
            if (count > width_ - position) {
                const std::uint64_t reached =
                    count > std::numeric_limits<std::uint64_t>::max() - position ? std::numeric_limits<std::uint64_t>::max() : position + count;
                return std::unexpected(RowReadError::hdr_run_too_long(reached, width_));
            }
            for (std::uint64_t i = 0; i < count; ++i) std::memcpy(&line_[(position + i) * 4], &line_[(position - 1) * 4], 4);
            position += count;
            multiplier = multiplier > std::numeric_limits<std::uint64_t>::max() / 256 / 255
                             ? std::numeric_limits<std::uint64_t>::max() / 255
                             : multiplier * 256;
        } else {
            std::memcpy(&line_[position * 4], pixel.data(), 4);
            multiplier = 1;
            ++position;
        }
    }
    return {};
}

RowResult<std::optional<RowMessage>> HdrRowSource::next_band() {
    if (next_row_ >= height_) return std::nullopt;
    if (width_ > 0) {
        std::array<std::uint8_t, 4> first{};
        if (auto got = source_->read_exact(first); !got) return std::unexpected(RowReadError::hdr_line_read(got.error().text()));
        const bool is_adaptive = first[0] == 2 && first[1] == 2 && first[2] < 128;
        auto line = is_adaptive ? read_adaptive_line() : read_flat_line(first);
        if (!line) return std::unexpected(std::move(line.error()));
    }
    ++next_row_;
    std::vector<float> row(std::size_t{width_} * 3);
    for (std::size_t x = 0; x < width_; ++x)
        rgbe_to_floats(std::span<const std::uint8_t, 4>(line_.data() + x * 4, 4), std::span<float, 3>(row.data() + x * 3, 3));
    return RowMessage{std::move(row)};
}

RowResult<std::unique_ptr<HdrRowSource>> open_hdr_rows(std::unique_ptr<ByteSource> source) {
    auto dimensions = read_header(*source);
    if (!dimensions) return std::unexpected(RowReadError::hdr_header(dimensions.error().text()));
    return std::make_unique<HdrRowSource>(std::move(source), dimensions->width, dimensions->height);
}

bool is_hdr_signature(std::span<const std::uint8_t> head) {
    return head.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), head.begin());
}

}  // namespace nuvra::input::image

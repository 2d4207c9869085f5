// The tar header walk: ustar prefixes, GNU long names and pax extended headers.
#include <algorithm>
#include <array>
#include <limits>

#include "core/utf8.h"
#include "input/archive/internal/formats.h"

namespace nuvra::input::archive::internal {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint64_t kLongestHeaderData = 1u << 20;  // GNU long names and pax headers

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bytes up to the first NUL (all of them when there is none).
std::span<const std::uint8_t> up_to_nul(std::span<const std::uint8_t> bytes) {
    const auto nul = std::ranges::find(bytes, std::uint8_t{0});
    return bytes.first(static_cast<std::size_t>(nul - bytes.begin()));
}

// A decimal or octal number with an optional leading "+"; nothing when empty, a lone sign, any
// other character or an overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned base) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c >= static_cast<char>('0' + base)) return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// A size or checksum field: base-256 when its first byte has the top bit set, else octal text.
std::optional<std::uint64_t> tar_number(std::span<const std::uint8_t> field) {
    if (!field.empty() && (field[0] & 0x80) != 0) {
        std::uint64_t value = field[0] & 0x7F;
        for (const std::uint8_t b : field.subspan(1)) {
            if (value > std::numeric_limits<std::uint64_t>::max() >> 8) return std::nullopt;
            value = value << 8 | b;
        }
        return value;
    }
    std::string_view text = as_text(field);
    if (!utf8::is_valid(text)) return std::nullopt;
    auto is_pad = [](char c) { return c == '\0' || c == ' '; };
    while (!text.empty() && is_pad(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_pad(text.back())) text.remove_suffix(1);
    if (text.empty()) return 0;
    return parse_unsigned(text, 8);
}

bool checksum_matches(std::span<const std::uint8_t, kBlock> header) {
    const auto stored = tar_number(header.subspan(148, 8));
    if (!stored) return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? 0x20 : header[i];
    return *stored == sum;
}

std::string strip_leading_dot_slash(std::string name) {
    std::size_t at = 0;
    while (name.compare(at, 2, "./") == 0) at += 2;
    return name.substr(at);
}

struct Pending {
    std::optional<std::string> name;
    std::optional<std::uint64_t> size;
};

void apply_pax_records(std::span<const std::uint8_t> data, Pending& pending) {
    bool saw_size = false;
    std::optional<std::uint64_t> size;
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::string_view rest = as_text(data.subspan(offset));
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) break;
        const auto length = parse_unsigned(rest.substr(0, space), 10);
        if (!length || *length <= space || *length > rest.size()) break;
        std::string_view body = rest.substr(space + 1, static_cast<std::size_t>(*length) - space - 1);
        if (body.ends_with('\n')) body.remove_suffix(1);
        if (const std::size_t equals = body.find('='); equals != std::string_view::npos) {
            const std::string_view key = body.substr(0, equals);
            const std::string_view value = body.substr(equals + 1);
            if (key == "path") pending.name = utf8::sanitize(value);
            if (key == "size") {
                saw_size = true;
                size = parse_unsigned(value, 10);
            }
        }
        offset += static_cast<std::size_t>(*length);
    }
    // A readable size record sets the pending size; any other header clears it.
    pending.size = saw_size ? size : std::nullopt;
}

}  // namespace

FormatResult<std::vector<TarRecord>> read_tar(const ReadExactAt& read) {
    std::vector<TarRecord> records;
    Pending pending;
    std::uint64_t position = 0;
    std::array<std::uint8_t, kBlock> header{};
    while (true) {
        if (auto got = read(position, header); !got) {
            if (got.error().kind == ErrorKind::UnexpectedEof) break;
            return std::unexpected(FormatError::of_io(got.error()));
        }
        if (std::ranges::all_of(header, [](std::uint8_t b) { return b == 0; })) break;
        if (!checksum_matches(header)) {
            if (!records.empty()) break;
            return std::unexpected(FormatError::because("not a tar header"));
        }
        const auto field_size = pending.size ? pending.size : tar_number(std::span(header).subspan(124, 12));
        if (!field_size) return std::unexpected(FormatError::because("unreadable member size"));
        const std::uint64_t size = *field_size;
        const std::uint64_t data = position + kBlock;
        const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        if (position > max - kBlock || size > max - data || (data + size) > max - (kBlock - 1)) {
            if (!records.empty()) break;
            return std::unexpected(FormatError::because("member size out of range"));
        }
        const std::uint64_t next = (data + size + kBlock - 1) / kBlock * kBlock;

        auto read_header_data = [&]() -> FormatResult<Bytes> {
            Bytes bytes(static_cast<std::size_t>(std::min(size, kLongestHeaderData)));
            if (auto got = read(data, bytes); !got) return std::unexpected(FormatError::of_io(got.error()));
            return bytes;
        };
        const char type = static_cast<char>(header[156]);
        if (type == '0' || type == '\0' || type == '7') {
            std::string name;
            if (pending.name) {
                name = *pending.name;
            } else {
                name = utf8::sanitize(as_text(up_to_nul(std::span(header).first(100))));
                const auto prefix = up_to_nul(std::span(header).subspan(345, 155));
                if (as_text(std::span(header).subspan(257, 5)) == "ustar" && !prefix.empty()) {
                    name = utf8::sanitize(as_text(prefix)) + "/" + name;
                }
            }
            name = strip_leading_dot_slash(std::move(name));
            if (!name.empty() && !name.ends_with('/')) records.push_back(TarRecord{std::move(name), data, size});
            pending = {};
        } else if (type == 'L') {
            auto bytes = read_header_data();
            if (!bytes) return std::unexpected(bytes.error());
            pending.name = utf8::sanitize(as_text(up_to_nul(*bytes)));
            pending.size.reset();
        } else if (type == 'x') {
            auto bytes = read_header_data();
            if (!bytes) return std::unexpected(bytes.error());
            apply_pax_records(*bytes, pending);
        } else {
            pending = {};
        }
        position = next;
    }
    return records;
}

}  // namespace nuvra::input::archive::internal

// Lossless JPEG: marker walk, Huffman tables, and the predictive scan decoder.
#include "input/dicom/ljpeg.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/core.h>

namespace nuvra::dicom {
namespace {

using Kind = LosslessJpegError::Kind;

LosslessJpegError error(Kind kind, std::string message) { return {kind, std::move(message)}; }
LosslessJpegError malformed(std::uint64_t offset) {
    return error(Kind::Malformed, fmt::format("malformed JPEG structure at offset {}", offset));
}
LosslessJpegError not_lossless() { return error(Kind::NotLossless, "not a lossless JPEG: no SOF3 header"); }

struct HuffmanTable {
    bool filled = false;
    std::vector<std::uint8_t> values;
    std::array<std::int32_t, 17> mincode{};
    std::array<std::int32_t, 17> maxcode{};
    std::array<std::int32_t, 17> valptr{};
};

struct Component {
    std::uint8_t id = 0;
    std::uint8_t table = 0;
};

struct Frame {
    std::uint32_t precision = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::vector<std::uint8_t> ids;
};

LosslessJpegError unsupported_frame(const Frame& f, std::uint64_t components) {
    return error(Kind::UnsupportedFrame, fmt::format("unsupported frame: {}x{}, {} component(s), {}-bit", f.width,
                                                     f.height, components, f.precision));
}

// Bit reader over the entropy-coded bytes; a marker (FF followed by anything but 00 or FF) or
// the end of the data ends the scan, after which bits read as 0.
struct BitReader {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
    std::uint32_t current = 0;
    int left = 0;
    bool ended = false;

    int bit() {
        if (left == 0) {
            if (ended || pos >= data.size()) { ended = true; return 0; }
            std::uint8_t b = data[pos];
            if (b == 0xFF) {
                if (pos + 1 >= data.size()) { ended = true; return 0; }
                const std::uint8_t next = data[pos + 1];
                if (next == 0x00) pos += 2;
                else if (next == 0xFF) pos += 1;
                else { ended = true; return 0; }
            } else {
                ++pos;
            }
            current = b;
            left = 8;
        }
        --left;
        return (current >> left) & 1;
    }
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | std::uint32_t(bit());
        return v;
    }
};

std::expected<LosslessJpegImage, LosslessJpegError> decode_scan(std::span<const std::uint8_t> data, const Frame& frame,
                                                               const std::array<HuffmanTable, 16>& tables,
                                                               const std::vector<Component>& scan, int ss, int al,
                                                               std::uint32_t ri) {
    const std::uint64_t nf = scan.size();
    const std::uint64_t total = std::uint64_t(frame.width) * frame.height * nf;
    if (total > 536870912ull) return std::unexpected(unsupported_frame(frame, nf));
    for (const Component& c : scan)
        if (!tables[c.table].filled)
            return std::unexpected(error(Kind::UndefinedHuffmanTable,
                                         fmt::format("scan references undefined Huffman table {}", c.table)));
    const std::int32_t p0 = al >= int(frame.precision) - 1 ? 1 : (1 << (frame.precision - 1 - al));
    LosslessJpegImage image;
    image.components = static_cast<std::uint32_t>(nf);
    image.width = frame.width;
    image.height = frame.height;
    image.precision = frame.precision;
    std::vector<std::uint16_t> recon(total);  // reconstructed values, used for prediction
    BitReader reader{data};
    std::uint64_t done = 0;
    std::uint64_t mcus_since_restart = 0;
    std::uint32_t restart_row = 0;
    unsigned expected_rst = 0;
    const std::uint64_t w = frame.width;
    auto ended_early = [&] {
        return error(Kind::ScanEndedEarly, fmt::format("scan ended early: {} of {} samples", done, total));
    };
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            if (ri != 0 && mcus_since_restart == ri) {
                // Restart: drop the rest of the byte and look for the expected RSTn.
                reader.left = 0;
                mcus_since_restart = 0;
                bool live = false;
                std::size_t p = reader.pos;
                while (p + 1 < data.size()) {
                    if (data[p] != 0xFF) { ++p; continue; }
                    const std::uint8_t m = data[p + 1];
                    if (m == 0x00 || m == 0xFF) { p += (m == 0x00 ? 2 : 1); continue; }
                    if (m >= 0xD0 && m <= 0xD7) {
                        const unsigned found = m - 0xD0u;
                        if (found != expected_rst)
                            return std::unexpected(error(
                                Kind::RestartOutOfSequence,
                                fmt::format("restart marker out of sequence: expected RST{}, found RST{}", expected_rst,
                                            found)));
                        expected_rst = (expected_rst + 1) % 8;
                        p += 2;
                        live = true;
                    }
                    break;
                }
                reader.pos = live ? p : data.size();
                reader.ended = !live;
                if (live) restart_row = y;
            }
            for (std::uint64_t c = 0; c < nf; ++c) {
                const std::uint64_t index = (std::uint64_t(y) * w + x) * nf + c;
                std::int32_t px;
                const bool first_after_restart = ri != 0 && mcus_since_restart == 0;
                if ((y == 0 && x == 0) || first_after_restart) {
                    px = p0;
                } else if (y == 0 || y == restart_row) {
                    px = recon[index - nf];
                } else if (x == 0) {
                    px = recon[index - w * nf];
                } else {
                    const std::int32_t ra = recon[index - nf];
                    const std::int32_t rb = recon[index - w * nf];
                    const std::int32_t rc = recon[index - w * nf - nf];
                    switch (ss) {
                        case 1: px = ra; break;
                        case 2: px = rb; break;
                        case 3: px = rc; break;
                        case 4: px = ra + rb - rc; break;
                        case 5: px = ra + ((rb - rc) >> 1); break;
                        case 6: px = rb + ((ra - rc) >> 1); break;
                        default: px = (ra + rb) >> 1; break;
                    }
                }
                // Huffman symbol: the magnitude category of the difference.
                const HuffmanTable& table = tables[scan[c].table];
                std::int32_t code = 0;
                std::optional<std::uint8_t> symbol;
                for (int l = 1; l <= 16; ++l) {
                    code = (code << 1) | reader.bit();
                    if (table.maxcode[l] != -1 && code <= table.maxcode[l]) {
                        const std::int64_t at = std::int64_t(table.valptr[l]) + code - table.mincode[l];
                        if (at < 0 || at >= std::int64_t(table.values.size())) break;
                        symbol = table.values[static_cast<std::size_t>(at)];
                        break;
                    }
                }
                if (reader.ended) return std::unexpected(ended_early());
                if (!symbol)
                    return std::unexpected(error(Kind::InvalidHuffmanCode,
                                                 fmt::format("invalid Huffman code in scan at sample {}", done)));
                const int s = *symbol;
                std::int32_t diff = 0;
                if (s == 16) {
                    diff = 32768;
                } else if (s > 16) {
                    return std::unexpected(error(Kind::InvalidHuffmanCode,
                                                 fmt::format("invalid Huffman code in scan at sample {}", done)));
                } else if (s > 0) {
                    const std::int32_t b = static_cast<std::int32_t>(reader.bits(s));
                    diff = b >= (1 << (s - 1)) ? b : b - (1 << s) + 1;
                }
                const std::uint16_t value = static_cast<std::uint16_t>((px + diff) & 0xFFFF);
                recon[index] = value;
                ++done;
            }
            ++mcus_since_restart;
        }
    }
    if (done < total) return std::unexpected(ended_early());
    if (al != 0)
        for (auto& v : recon) v = static_cast<std::uint16_t>((std::uint32_t(v) << al) & 0xFFFF);
    image.samples = std::move(recon);
    return image;
}

}  // namespace

std::expected<LosslessJpegImage, LosslessJpegError> decode_lossless_jpeg(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::unexpected(malformed(0));
    std::array<HuffmanTable, 16> tables;
    std::optional<Frame> frame;
    std::uint32_t ri = 0;
    std::size_t pos = 2;
    while (pos < bytes.size()) {
        if (bytes[pos] != 0xFF || pos + 1 >= bytes.size()) return std::unexpected(malformed(pos));
        const std::uint8_t marker = bytes[pos + 1];
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) { pos += 2; continue; }
        if (marker == 0xFF) { pos += 1; continue; }
        if (marker == 0xD9) return std::unexpected(not_lossless());
        const std::size_t at = pos + 2;
        if (at + 2 > bytes.size()) return std::unexpected(malformed(at));
        const std::size_t length = (std::size_t(bytes[at]) << 8) | bytes[at + 1];
        if (length < 2 || at + length > bytes.size()) return std::unexpected(malformed(at));
        const auto payload = bytes.subspan(at + 2, length - 2);
        pos = at + length;
        switch (marker) {
            case 0xC0: case 0xC1: case 0xC2: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB:
            case 0xCD: case 0xCE: case 0xCF:
                return std::unexpected(not_lossless());
            case 0xC3: {
                if (payload.size() < 6) return std::unexpected(malformed(at));
                Frame f;
                f.precision = payload[0];
                f.height = (std::uint32_t(payload[1]) << 8) | payload[2];
                f.width = (std::uint32_t(payload[3]) << 8) | payload[4];
                const std::uint32_t nf = payload[5];
                if (payload.size() < 6 + 3 * std::size_t(nf)) return std::unexpected(malformed(at));
                if (f.precision < 2 || f.precision > 16 || f.width == 0 || f.height == 0 || nf < 1 || nf > 4)
                    return std::unexpected(unsupported_frame(f, nf));
                for (std::uint32_t i = 0; i < nf; ++i) {
                    const std::uint8_t sampling = payload[6 + 3 * i + 1];
                    const unsigned h = sampling >> 4, v = sampling & 0x0F;
                    if (h != 1 || v != 1)
                        return std::unexpected(error(
                            Kind::Subsampled, fmt::format("subsampled lossless scan is not supported ({}x{})", h, v)));
                    f.ids.push_back(payload[6 + 3 * i]);
                }
                frame = std::move(f);
                break;
            }
            case 0xC4: {
                std::size_t p = 0;
                while (p < payload.size()) {
                    if (payload.size() - p < 17) return std::unexpected(malformed(at));
                    const unsigned slot = payload[p] & 0x0F;
                    std::size_t sum = 0;
                    for (int l = 1; l <= 16; ++l) sum += payload[p + l];
                    if (payload.size() - p - 17 < sum) return std::unexpected(malformed(at));
                    HuffmanTable t;
                    t.filled = true;
                    t.values.assign(payload.begin() + p + 17, payload.begin() + p + 17 + sum);
                    std::int32_t code = 0, k = 0;
                    for (int l = 1; l <= 16; ++l) {
                        const int c = payload[p + l];
                        if (c == 0) {
                            t.maxcode[l] = -1;
                        } else {
                            t.valptr[l] = k;
                            t.mincode[l] = code;
                            t.maxcode[l] = code + c - 1;
                            k += c;
                            code += c;
                        }
                        code *= 2;
                    }
                    tables[slot] = std::move(t);
                    p += 17 + sum;
                }
                break;
            }
            case 0xDD:
                ri = payload.size() >= 2 ? (std::uint32_t(payload[0]) << 8) | payload[1] : 0;
                break;
            case 0xDA: {
                if (!frame) return std::unexpected(not_lossless());
                if (payload.empty()) return std::unexpected(malformed(at));
                const std::size_t ns = payload[0];
                if (payload.size() < 1 + 2 * ns + 3) return std::unexpected(malformed(at));
                const int ss = payload[1 + 2 * ns];
                const int al = payload[1 + 2 * ns + 2] & 0x0F;
                if (ss < 1 || ss > 7)
                    return std::unexpected(error(Kind::UnsupportedPredictor, fmt::format("unsupported predictor {}", ss)));
                if (ns != frame->ids.size()) return std::unexpected(unsupported_frame(*frame, ns));
                std::vector<Component> scan;
                for (std::size_t i = 0; i < ns; ++i) {
                    const std::uint8_t id = payload[1 + 2 * i];
                    if (std::find(frame->ids.begin(), frame->ids.end(), id) == frame->ids.end())
                        return std::unexpected(unsupported_frame(*frame, frame->ids.size()));
                    scan.push_back({id, static_cast<std::uint8_t>(payload[2 + 2 * i] >> 4)});
                }
                return decode_scan(bytes.subspan(pos), *frame, tables, scan, ss, al, ri);
            }
            default:
                break;
        }
    }
    return std::unexpected(malformed(bytes.size()));
}

}  // namespace nuvra::dicom

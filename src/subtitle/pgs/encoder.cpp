// The PGS encoder: one display set showing each picture at its start and one clearing it at its
// end, every picture a new epoch with palette, window and object 0.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "subtitle/pgs/pgs.h"

namespace nuvra::subtitle::pgs {

namespace {

constexpr std::size_t kFragmentBytes = 65'524;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put24(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    put16(out, v);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v);
}

struct Bin {
    std::uint32_t count = 0, r = 0, g = 0, b = 0, a = 0;
};

std::uint32_t bin_key(const std::uint8_t* p) {
    const auto top = [](std::uint8_t v) { return static_cast<std::uint32_t>(v >> 3); };
    return top(p[0]) << 15 | top(p[1]) << 10 | top(p[2]) << 5 | top(p[3]);
}

std::uint8_t nearest_entry(const std::vector<Rgba>& entries, const std::uint8_t* p) {
    std::uint8_t best = 1;
    std::int64_t best_distance = -1;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const Rgba& e = entries[i];
        const std::int64_t dr = e.r - p[0], dg = e.g - p[1], db = e.b - p[2], da = e.a - p[3];
        const std::int64_t d = dr * dr + dg * dg + db * db + da * da;
        if (best_distance < 0 || d < best_distance) {
            best_distance = d;
            best = static_cast<std::uint8_t>(i);
        }
    }
    return best;
}

std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

PgsPalette quantize_pgs_palette(const std::vector<std::uint8_t>& rgba) {
    std::unordered_map<std::uint32_t, Bin> bins;
    const std::size_t pixels = rgba.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &rgba[i * 4];
        if (p[3] == 0) continue;
        Bin& bin = bins[bin_key(p)];
        ++bin.count;
        bin.r += p[0], bin.g += p[1], bin.b += p[2], bin.a += p[3];
    }
    std::vector<std::pair<std::uint32_t, Bin>> ordered(bins.begin(), bins.end());
    std::sort(ordered.begin(), ordered.end(), [](const auto& x, const auto& y) {
        return x.second.count != y.second.count ? x.second.count > y.second.count : x.first < y.first;
    });
    if (ordered.size() > 254) ordered.resize(254);
    PgsPalette palette;
    palette.entries.push_back({0, 0, 0, 0});
    std::unordered_map<std::uint32_t, std::uint8_t> entry_of;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const Bin& b = ordered[i].second;
        palette.entries.push_back({static_cast<std::uint8_t>(b.r / b.count), static_cast<std::uint8_t>(b.g / b.count),
                                   static_cast<std::uint8_t>(b.b / b.count), static_cast<std::uint8_t>(b.a / b.count)});
        entry_of[ordered[i].first] = static_cast<std::uint8_t>(i + 1);
    }
    palette.indices.resize(pixels, 0);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &rgba[i * 4];
        if (p[3] == 0) continue;
        const auto found = entry_of.find(bin_key(p));
        palette.indices[i] = found != entry_of.end() ? found->second : nearest_entry(palette.entries, p);
    }
    return palette;
}

std::array<std::uint8_t, 3> pgs_ycrcb(Rgba c) {
    const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f;
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float pb = (b - y) / 1.8556f, pr = (r - y) / 1.5748f;
    return {channel(219 * y + 16), channel(224 * pr + 128), channel(224 * pb + 128)};
}

std::vector<std::uint8_t> pgs_rle_lines(const std::vector<std::uint8_t>& indices, std::uint32_t width) {
    std::vector<std::uint8_t> out;
    const std::size_t w = std::max<std::uint32_t>(width, 1);
    for (std::size_t line = 0; line < indices.size(); line += w) {
        const std::size_t end = std::min(indices.size(), line + w);
        for (std::size_t i = line; i < end;) {
            const std::uint8_t c = indices[i];
            std::size_t run = 1;
            while (i + run < end && indices[i + run] == c && run < 16'383) ++run;
            if (c != 0) {
                if (run <= 2) out.insert(out.end(), run, c);
                else if (run < 64) out.insert(out.end(), {0x00, static_cast<std::uint8_t>(0x80 | run), c});
                else out.insert(out.end(), {0x00, static_cast<std::uint8_t>(0xC0 | (run >> 8)), static_cast<std::uint8_t>(run & 0xFF), c});
            } else if (run < 64) {
                out.insert(out.end(), {0x00, static_cast<std::uint8_t>(run)});
            } else {
                out.insert(out.end(), {0x00, static_cast<std::uint8_t>(0x40 | (run >> 8)), static_cast<std::uint8_t>(run & 0xFF)});
            }
            i += run;
        }
        out.insert(out.end(), {0x00, 0x00});
    }
    return out;
}

std::uint8_t pgs_frame_rate_code(double frame_rate) {
    static constexpr std::pair<double, std::uint8_t> kRates[] = {{23.976, 0x10}, {24, 0x20}, {25, 0x30},
                                                                 {29.97, 0x40},  {50, 0x60}, {59.94, 0x70}};
    for (const auto& [fps, code] : kRates)
        if (std::abs(frame_rate - fps) < 0.01) return code;
    return 0x10;
}

void write_pgs_segment(std::vector<std::uint8_t>& out, MediaTime time, std::uint8_t type,
                       const std::vector<std::uint8_t>& payload) {
    out.push_back('P');
    out.push_back('G');
    put32(out, static_cast<std::uint32_t>(std::max<std::int64_t>(time.count(), 0) * 9 / 1000));
    put32(out, 0);
    out.push_back(type);
    put16(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

PgsEncoder::PgsEncoder(std::uint32_t canvas_width, std::uint32_t canvas_height, double frame_rate)
    : frame_rate_(frame_rate),
      video_width_(static_cast<std::uint16_t>(std::min<std::uint32_t>(canvas_width, 65'535))),
      video_height_(static_cast<std::uint16_t>(std::min<std::uint32_t>(canvas_height, 65'535))) {}

std::vector<std::uint8_t> PgsEncoder::pgs_composition_payload(std::uint8_t state, std::uint16_t x, std::uint16_t y,
                                                              std::uint8_t objects) const {
    std::vector<std::uint8_t> p;
    put16(p, video_width_);
    put16(p, video_height_);
    p.push_back(pgs_frame_rate_code(frame_rate_));
    put16(p, composition_number_);
    p.push_back(state);
    p.push_back(0);  // palette update
    p.push_back(0);  // palette id
    p.push_back(objects);
    if (objects) {
        put16(p, 0);    // object id
        p.push_back(0);  // window id
        p.push_back(0);  // not cropped
        put16(p, x);
        put16(p, y);
    }
    return p;
}

void PgsEncoder::write_pgs_display_set(const PgsPicture& picture, MediaTime end) {
    std::vector<std::uint8_t> window{1, 0};
    put16(window, picture.x);
    put16(window, picture.y);
    put16(window, picture.w);
    put16(window, picture.h);

    const PgsPalette palette = quantize_pgs_palette(picture.pixels);
    std::vector<std::uint8_t> palette_payload{0, 0};
    for (std::size_t i = 0; i < palette.entries.size(); ++i) {
        const auto ycrcb = pgs_ycrcb(palette.entries[i]);
        palette_payload.insert(palette_payload.end(),
                               {static_cast<std::uint8_t>(i), ycrcb[0], ycrcb[1], ycrcb[2], palette.entries[i].a});
    }
    std::vector<std::uint8_t> object;
    put16(object, picture.w);
    put16(object, picture.h);
    const std::vector<std::uint8_t> lines = pgs_rle_lines(palette.indices, picture.w);
    object.insert(object.end(), lines.begin(), lines.end());

    const MediaTime t = picture.start;
    write_pgs_segment(output_, t, kCompositionSegment, pgs_composition_payload(0x80, picture.x, picture.y, 1));
    write_pgs_segment(output_, t, kWindowSegment, window);
    write_pgs_segment(output_, t, kPaletteSegment, palette_payload);
    for (std::size_t at = 0; at < object.size() || at == 0; at += kFragmentBytes) {
        const bool first = at == 0, last = at + kFragmentBytes >= object.size();
        std::vector<std::uint8_t> fragment;
        put16(fragment, 0);
        fragment.push_back(0);
        fragment.push_back(first ? (last ? 0xC0 : 0x80) : (last ? 0x40 : 0x00));
        if (first) put24(fragment, static_cast<std::uint32_t>(object.size()));
        fragment.insert(fragment.end(), object.begin() + static_cast<std::ptrdiff_t>(at),
                        object.begin() + static_cast<std::ptrdiff_t>(std::min(object.size(), at + kFragmentBytes)));
        write_pgs_segment(output_, t, kObjectSegment, fragment);
    }
    write_pgs_segment(output_, t, kEndSegment, {});
    ++composition_number_;

    write_pgs_segment(output_, end, kCompositionSegment, pgs_composition_payload(0x00, 0, 0, 0));
    write_pgs_segment(output_, end, kWindowSegment, window);
    write_pgs_segment(output_, end, kEndSegment, {});
    ++composition_number_;
}

void PgsEncoder::push_picture(PgsPicture picture) {
    if (pending_) write_pgs_display_set(*pending_, std::min(pending_->end, picture.start));
    pending_ = std::move(picture);
}

std::vector<std::uint8_t> PgsEncoder::finish() {
    if (pending_) write_pgs_display_set(*pending_, pending_->end);
    pending_.reset();
    return std::move(output_);
}

}  // namespace nuvra::subtitle::pgs

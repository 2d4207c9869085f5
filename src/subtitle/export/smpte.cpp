// SMPTE ST 428-7 (2014) timed text for cinema packages: frame-aligned times, fades, per-line
// placement, inline font attributes and depth (Zposition, VariableZ).
#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/core.h>
#include <openssl/evp.h>

#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter::internal {

namespace {

// The program's own name space for the reel and font identifiers.
constexpr unsigned char kNamespace[16] = {0x6e, 0x75, 0x76, 0x72, 0x61, 0x2d, 0x64, 0x63,
                                          0x73, 0x74, 0x2d, 0x72, 0x65, 0x65, 0x6c, 0x31};

using i128 = __int128;

std::int64_t ceil_div(i128 a, i128 b) { return static_cast<std::int64_t>((a + b - 1) / b); }

struct Rate {
    std::int64_t num, den, ticks, half;  // ticks: den × 10^7
};

Rate rate_of(const ExportOptions& o) {
    const std::int64_t num = std::max<std::uint32_t>(o.edit_rate_num, 1), den = std::max<std::uint32_t>(o.edit_rate_den, 1);
    return {num, den, den * 10'000'000, den * 5'000'000};
}

std::string colour_text(Rgba c, float k) {
    const float a = std::clamp(std::round(static_cast<float>(c.a) * k), 0.0f, 255.0f);
    return fmt::format("{:02X}{:02X}{:02X}{:02X}", static_cast<int>(a), c.r, c.g, c.b);
}

float run_size(const CueStyle& s) {
    float size = 42;
    if (s.font_size)
        size = s.font_size->kind == FontSize::Kind::FrameHeight ? s.font_size->value / 1.117f * 792.0f
                                                                : s.font_size->value * 792.0f;
    if (s.scale_y) size *= *s.scale_y;
    size = std::round(size);
    return std::isfinite(size) ? size : 42.0f;
}

std::string effect_attrs(const CueStyle& s, float size, float k) {
    std::string out;
    const auto colour = [&](const std::optional<Rgba>& c) {
        if (c) out += fmt::format(" EffectColor=\"{}\"", colour_text(*c, k));
    };
    const auto effect_size = [&](float e) {
        if (e > 0 && std::isfinite(e)) out += fmt::format(" EffectSize=\"{}\"", shortest(round_to(e / (size / 792.0f), 3)));
    };
    const auto& w = s.outline_width;
    const auto& sh = s.shadow_offset;
    if (w && *w != 0) {
        out += " Effect=\"border\"";
        colour(s.outline_color);
        effect_size(*w);
    } else if (w) {
        if (!sh) {
            out += " Effect=\"shadow\"";
            colour(s.shadow_color);
        } else if (*sh != 0) {
            out += " Effect=\"shadow\"";
            colour(s.shadow_color);
            effect_size(*sh);
        } else {
            out += " Effect=\"none\"";
        }
    } else if (sh && *sh == 0) {
        out += " Effect=\"border\"";
        colour(s.outline_color);
    } else if (s.outline_color) {
        out += " Effect=\"border\"";
        colour(s.outline_color);
    }
    return out;
}

std::string font_attrs(const CueStyle& s, float k) {
    std::string out;
    if (s.italic) out += " Italic=\"yes\"";
    if (s.underline) out += " Underline=\"yes\"";
    if (s.bold.value_or(false)) out += " Weight=\"bold\"";
    const std::string colour = colour_text(s.color.value_or(Rgba{255, 255, 255, 255}), k);
    if (colour != "FFFFFFFF") out += fmt::format(" Color=\"{}\"", colour);
    const float rounded = run_size(s);
    const float size = std::clamp(rounded, 1.0f, 999.0f);
    if (rounded != 42) out += fmt::format(" Size=\"{}\"", shortest(size));
    const float a = s.scale_x.value_or(1.0f) / s.scale_y.value_or(1.0f);
    if (std::isfinite(a) && std::abs(a - 1) >= 0.005f)
        out += fmt::format(" AspectAdjust=\"{}\"", shortest(round_to(std::clamp(a, 0.25f, 4.0f), 3)));
    out += effect_attrs(s, size, k);
    return out;
}

struct Depth {
    std::optional<std::string> zposition;
    std::optional<std::string> variable;  // the LoadVariableZ content
};

Depth cue_depth(const ExportCue& cue, std::int64_t in, std::int64_t out, const Rate& r, MediaTime d) {
    Depth depth;
    if (!cue.depth || cue.depth->empty()) return depth;
    const auto converted = [](float z) { return std::round(z * -100.0f * 1000.0f) / 1000.0f; };
    std::vector<std::string> texts;
    float smallest = INFINITY;
    for (std::int64_t f = in; f < out; ++f) {
        const MediaTime t = std::clamp(MediaTime(static_cast<std::int64_t>(i128(f) * r.ticks / r.num)) - cue.start,
                                       MediaTime::zero(), d);
        const float v = converted(cue_opacity_at(*cue.depth, t));
        smallest = std::min(smallest, v);
        texts.push_back(shortest(v));
    }
    const bool constant = std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return t == texts.front(); });
    if (constant) {
        depth.zposition = shortest(converted(cue_opacity_at(*cue.depth, MediaTime::zero())));
        return depth;
    }
    depth.zposition = shortest(round_to(smallest, 3));
    std::string list;
    for (std::size_t a = 0; a < texts.size();) {
        std::size_t b = a + 1;
        while (b < texts.size() && texts[b] == texts[a]) ++b;
        if (!list.empty()) list += ' ';
        list += b - a > 1 ? fmt::format("{}:{}", texts[a], b - a) : texts[a];
        a = b;
    }
    depth.variable = list;
    return depth;
}

struct Fade {
    float k = 1;
    std::int64_t up = 0, down = 0;
};

Fade cue_fade(const ExportCue& cue, std::int64_t in, std::int64_t out, const Rate& r, MediaTime d) {
    Fade fade;
    if (!cue.opacity || cue.opacity->empty()) return fade;
    if (!scalar_varies(cue.opacity)) {
        const float v = cue_opacity_at(*cue.opacity, MediaTime::zero());
        if (!std::isnan(v)) fade.k = std::clamp(v, 0.0f, 1.0f);
        return fade;
    }
    const std::optional<FadeFit> fit = fit_opacity_fade(*cue.opacity, d);
    if (!fit) return fade;
    fade.up = static_cast<std::int64_t>((i128(r.num) * std::max<std::int64_t>(fit->fade_in.count(), 0) + r.half) / r.ticks);
    fade.down = static_cast<std::int64_t>((i128(r.num) * std::max<std::int64_t>(fit->fade_out.count(), 0) + r.half) / r.ticks);
    const i128 span = i128(out) * r.ticks / r.num - i128(in) * r.ticks / r.num;
    const std::int64_t length = static_cast<std::int64_t>((i128(r.num) * std::max<i128>(span, 0) + r.half) / r.ticks);
    if (fade.up + fade.down > length) {
        fade.up = static_cast<std::int64_t>(i128(fade.up) * length / std::max<std::int64_t>(fade.up + fade.down, 1));
        fade.down = length - fade.up;
    }
    return fade;
}

std::string subtitle_element(const ExportCue& cue, std::size_t n, const Rate& r, std::uint32_t num, std::uint32_t den) {
    const auto [in, out] = dcst_frames(cue.start, cue.end, num, den);
    const MediaTime d = std::max(cue.end - cue.start, MediaTime::zero());
    const Fade fade = cue_fade(cue, in, out, r, d);
    const Depth depth = cue_depth(cue, in, out, r, d);
    const std::vector<CueLine> lines = normalize_cue_lines(cue.runs);
    float size = 0;
    for (const CueLine& line : lines)
        for (const LineSegment& seg : line) size = std::max(size, std::clamp(run_size(*seg.style), 1.0f, 999.0f));
    const float h = lines.empty() ? 5.3030305f : size / 792.0f * 100.0f;
    const float step = 1.15f * h;
    const FixedPosition anchor = cue_point_at(cue, MediaTime::zero());
    static constexpr std::string_view kHalign[3] = {"left", "center", "right"};
    static constexpr std::string_view kValign[3] = {"top", "center", "bottom"};
    const int align = std::min<int>(cue.align_h, 2), region = std::min<int>(cue.region, 2);
    const float hv = align == 0 ? anchor.x * 100 : align == 1 ? (anchor.x - 0.5f) * 100 : (1 - anchor.x) * 100;
    const std::string hposition = shortest(round_to(std::clamp(hv, -100.0f, 100.0f), 3));

    std::string out_text = fmt::format(
        "      <Subtitle SpotNumber=\"{}\" TimeIn=\"{}\" TimeOut=\"{}\" FadeUpTime=\"{}\" FadeDownTime=\"{}\">\n", n,
        dcst_timecode(in, num, den), dcst_timecode(out, num, den), dcst_timecode(fade.up, num, den),
        dcst_timecode(fade.down, num, den));
    if (depth.variable) out_text += fmt::format("        <LoadVariableZ ID=\"Z{}\">{}</LoadVariableZ>\n", n, *depth.variable);
    const float m = static_cast<float>(lines.size());
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const float offset = static_cast<float>(j) * step + 0.9f * h;
        float vv = region == 0   ? std::max(anchor.y * 100 + offset, 0.0f)
                   : region == 1 ? offset + (anchor.y - 0.5f) * 100 - 0.5f * m * step
                                 : std::max((1 - anchor.y) * 100 + m * step - offset, 0.0f);
        vv = round_to(std::clamp(vv, -100.0f, 100.0f), 3);
        out_text += fmt::format("        <Text Halign=\"{}\" Hposition=\"{}\" Valign=\"{}\" Vposition=\"{}\"",
                                kHalign[align], hposition, kValign[region], shortest(vv));
        if (depth.zposition) out_text += fmt::format(" Zposition=\"{}\"", *depth.zposition);
        if (depth.variable) out_text += fmt::format(" VariableZ=\"Z{}\"", n);
        out_text += ">";
        for (const LineSegment& seg : lines[j]) {
            const std::string attrs = font_attrs(*seg.style, fade.k);
            const std::string text = xml_escape_text(seg.text);
            out_text += attrs.empty() ? text : "<Font" + attrs + ">" + text + "</Font>";
        }
        out_text += "</Text>\n";
    }
    out_text += "      </Subtitle>\n";
    return out_text;
}

bool language_ok(std::string_view tag) {
    std::size_t part = 0, from = 0;
    while (true) {
        const std::size_t dash = tag.find('-', from);
        const std::string_view piece = tag.substr(from, dash == std::string_view::npos ? dash : dash - from);
        const bool letters = std::all_of(piece.begin(), piece.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        const bool alnum = std::all_of(piece.begin(), piece.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
        if (part == 0 ? !(letters && piece.size() >= 2 && piece.size() <= 8) : !(alnum && !piece.empty() && piece.size() <= 8))
            return false;
        if (dash == std::string_view::npos) return true;
        from = dash + 1;
        ++part;
    }
}

std::string issue_date(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(std::max<std::int64_t>(seconds, 0));
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

}  // namespace

std::uint32_t dcst_timecode_rate(std::uint32_t num, std::uint32_t den) {
    const std::uint64_t n = num ? num : 1, d = den ? den : 1;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (2 * n + d) / (2 * d)));
}

std::string dcst_timecode(std::int64_t frame, std::uint32_t num, std::uint32_t den) {
    const std::int64_t r = dcst_timecode_rate(num, den);
    const std::int64_t f = std::clamp<std::int64_t>(frame, 0, r * 86'400 - 1);
    const std::int64_t s = f / r;
    const std::size_t width = std::to_string(r - 1).size();
    return fmt::format("{:02}:{:02}:{:02}:{:0{}}", s / 3600, (s / 60) % 60, s % 60, f % r, width);
}

std::string dcst_uuid(std::string_view name) {
    std::string input(reinterpret_cast<const char*>(kNamespace), sizeof kNamespace);
    input += name;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
    digest[6] = (digest[6] & 0x0F) | 0x50;
    digest[8] = (digest[8] & 0x3F) | 0x80;
    std::string hex;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
        hex += fmt::format("{:02x}", digest[i]);
    }
    return "urn:uuid:" + hex;
}

std::pair<std::int64_t, std::int64_t> dcst_frames(MediaTime start, MediaTime end, std::uint32_t num, std::uint32_t den) {
    const i128 n = std::max<std::uint32_t>(num, 1), ticks = i128(std::max<std::uint32_t>(den, 1)) * 10'000'000;
    const std::int64_t in = ceil_div(i128(std::max<std::int64_t>(start.count(), 1) - 1) * n, ticks);
    const std::int64_t out = std::max(ceil_div(i128(std::max<std::int64_t>(end.count(), 1) - 1) * n, ticks), in + 1);
    return {in, out};
}

std::string write_smpte(const std::vector<ExportCue>& cues, const ExportOptions& options) {
    const Rate r = rate_of(options);
    const std::uint32_t num = static_cast<std::uint32_t>(r.num), den = static_cast<std::uint32_t>(r.den);
    std::string body;
    std::size_t n = 0;
    for (const ExportCue* cue : visible_cues_in_order(cues)) body += subtitle_element(*cue, ++n, r, num, den);

    std::string head = fmt::format("  <ContentTitleText>{}</ContentTitleText>\n", xml_escape_text(options.title));
    head += fmt::format("  <IssueDate>{}</IssueDate>\n", issue_date(options.issue_time));
    if (options.language && language_ok(*options.language))
        head += fmt::format("  <Language>{}</Language>\n", *options.language);
    head += fmt::format("  <EditRate>{} {}</EditRate>\n", num, den);
    head += fmt::format("  <TimeCodeRate>{}</TimeCodeRate>\n", dcst_timecode_rate(num, den));
    head += fmt::format("  <StartTime>{}</StartTime>\n", dcst_timecode(0, num, den));
    head += "  <DisplayType>MainSubtitle</DisplayType>\n";

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<SubtitleReel xmlns=\"http://www.smpte-ra.org/schemas/428-7/2014/DCST\">\n";
    out += fmt::format("  <Id>{}</Id>\n", dcst_uuid(head + body));
    out += head;
    out += fmt::format("  <LoadFont ID=\"Font\">{}</LoadFont>\n", dcst_uuid("font\n" + head + body));
    out += "  <SubtitleList>\n";
    out += "    <Font ID=\"Font\" Color=\"FFFFFFFF\" Effect=\"border\" EffectColor=\"FF000000\" Size=\"42\">\n";
    out += body;
    out += "    </Font>\n";
    out += "  </SubtitleList>\n";
    out += "</SubtitleReel>\n";
    return out;
}

}  // namespace nuvra::subtitle::exporter::internal

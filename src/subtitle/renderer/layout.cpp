// One frame's layout: the picture rect, text cues shaped and placed (stacked by anchor or at
// their position), picture cues fitted, then the atlas or the per-eye canvases.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "logging/logging.h"
#include "subtitle/feed/feed.h"
#include "subtitle/renderer/renderer.h"
#include "subtitle/renderer/sprites/sprites.h"

namespace nuvra::subtitle::renderer {

namespace {

constexpr Rgba kColours[] = {{255, 255, 255, 255}, {192, 192, 192, 255}, {128, 128, 128, 255}, {96, 96, 96, 255},
                             {255, 255, 0, 255},   {128, 128, 0, 255},   {0, 255, 255, 255},   {0, 255, 0, 255}};
constexpr float kOutlines[] = {0, 2, 4, 8};
constexpr const char* kLogTarget = "nuvra::subtitle::renderer";

// New text cues one layout shapes and draws at most, and the time after which it leaves the rest
// to the next layouts: a frame never waits for a flood of cues (thousands of animated lines).
constexpr std::size_t kNewTextsPerLayout = 32;
constexpr std::chrono::milliseconds kNewTextTime{6};
// The time limit counts only past this many new cues: an ordinary screen of subtitles appears
// whole in one frame even on a busy machine, never line by line.
constexpr std::size_t kNewTextsAlways = 8;
// Drawn texts are kept while they are used; unused ones go after this many layouts, or at once
// while the kept images pass this size.
constexpr std::uint64_t kUnusedTextLayouts = 600;
constexpr std::uint64_t kMaxKeptTextBytes = std::uint64_t{256} << 20;

// A text cue shaped and drawn once and kept across layouts, so that a cue that stays on screen
// (or moves, or fades) is not laid out again every frame.
struct DrawnText {
    text::ShapedBlock block;
    std::shared_ptr<const text::Image> image;  // none: nothing to draw, or a cue too large to draw
    std::uint32_t pad = 0;                     // image pixels around the block on every side
    std::uint64_t last_layout = 0;             // the frame counter of the last layout that used it
};

// One image to draw: where, what and with which keyframes.
struct Slot {
    std::shared_ptr<const text::Image> image;
    std::int32_t x = 0, y = 0;
    std::array<float, 4> bounds{};
    std::uint64_t kind = 2;
    MediaTime origin{};
    ScalarTrack opacity;
    ScalarTrack depth;
    float depth_factor = 0;
    std::uint8_t eyes = 3;
    std::int32_t layer = 0;
    float rotation = 0;
    float pivot_x = 0, pivot_y = 0;
    std::uint8_t rotation_mode = 2;
};

// The cue's turn in the picture plane: the first run's z rotation, in radians (0 for none).
float cue_turn(const CueText& cue) {
    for (const StyledRun& run : cue.runs)
        if (run.style.rotation_z && std::isfinite(*run.style.rotation_z)) {
            const float degrees = std::fmod(std::fmod(*run.style.rotation_z, 360.0f) + 360.0f, 360.0f);
            return degrees * 3.14159265f / 180.0f;
        }
    return 0;
}

// Source-over of a slot's image turned about its pivot and moved sideways by `shift`: each
// destination pixel is mapped back and sampled bilinearly with alpha-weighted colour.
void draw_turned(std::uint8_t* plane, std::uint32_t width, std::uint32_t height, const Slot& slot, float shift,
                 float opacity) {
    const float c = std::cos(slot.rotation), s = std::sin(slot.rotation);
    if (std::fabs(c * c + s * s) < 1e-9f) return;
    // The bounds of the turned image rectangle.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (float cx : {0.0f, 1.0f})
        for (float cy : {0.0f, 1.0f}) {
            const float dx = slot.x + cx * slot.image->width - slot.pivot_x, dy = slot.y + cy * slot.image->height - slot.pivot_y;
            const float tx = slot.pivot_x + dx * c + dy * s + shift, ty = slot.pivot_y - dx * s + dy * c;
            x0 = std::min(x0, tx), y0 = std::min(y0, ty), x1 = std::max(x1, tx), y1 = std::max(y1, ty);
        }
    const auto sample = [&](std::int64_t x, std::int64_t y, int channel) -> float {
        if (x < 0 || y < 0 || x >= slot.image->width || y >= slot.image->height) return 0;
        return slot.image->rgba[(static_cast<std::size_t>(y) * slot.image->width + static_cast<std::size_t>(x)) * 4 + channel];
    };
    for (auto Y = static_cast<std::int64_t>(std::max(std::ceil(y0 - 0.5f), 0.0f)); Y < std::min<float>(y1 + 1, height); ++Y)
        for (auto X = static_cast<std::int64_t>(std::max(std::ceil(x0 - 0.5f), 0.0f)); X < std::min<float>(x1 + 1, width); ++X) {
            const float dx = X + 0.5f - shift - slot.pivot_x, dy = Y + 0.5f - slot.pivot_y;
            const float u = slot.pivot_x + dx * c - dy * s - slot.x - 0.5f, v = slot.pivot_y + dx * s + dy * c - slot.y - 0.5f;
            const auto ix = static_cast<std::int64_t>(std::floor(u)), iy = static_cast<std::int64_t>(std::floor(v));
            const float fx = u - ix, fy = v - iy;
            float alpha = 0, colour[3] = {};
            for (int k = 0; k < 4; ++k) {
                const std::int64_t sx = ix + (k & 1), sy = iy + (k >> 1);
                const float w = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
                const float a = sample(sx, sy, 3) * w;
                alpha += a;
                for (int ch = 0; ch < 3; ++ch) colour[ch] += sample(sx, sy, ch) * a;
            }
            if (alpha <= 0) continue;
            const std::uint8_t src[4] = {static_cast<std::uint8_t>(colour[0] / alpha), static_cast<std::uint8_t>(colour[1] / alpha),
                                         static_cast<std::uint8_t>(colour[2] / alpha),
                                         static_cast<std::uint8_t>(std::min(alpha, 255.0f))};
            text::composite_over(plane + (static_cast<std::size_t>(Y) * width + static_cast<std::size_t>(X)) * 4, src, opacity);
        }
}

struct PlacedText {
    const Cue* cue = nullptr;
    const DrawnText* drawn = nullptr;  // kept by the renderer's state for the whole layout
    float x = 0, y = 0;
    const text::ShapedBlock& block() const { return drawn->block; }
};

std::int32_t round_i32(float v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0f, 2147483520.0f));
}

float sample_at(const ScalarTrack& track, MediaTime elapsed, float absent) {
    return track && !track->empty() ? cue_opacity_at(*track, elapsed) : absent;
}

// One eye's part of a picture cue: a rectangle of its pixels and where it lands on the canvas.
struct PictureViewPlace {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;  // in the cue's pixels
    float x = 0, y = 0, w = 0, h = 0;                        // canvas
    std::uint8_t eyes = 3;
};

// The canvas box of a view's pixels with alpha above 63 (the whole view when there are none).
std::array<float, 4> opaque_box(const CuePicture& picture, const PictureViewPlace& v) {
    std::uint32_t c0 = v.width, c1 = 0, r0 = v.height, r1 = 0;
    for (std::uint32_t r = 0; r < v.height; ++r)
        for (std::uint32_t c = 0; c < v.width; ++c)
            if ((*picture.pixels)[((std::size_t{v.top} + r) * picture.width + v.left + c) * 4 + 3] > 63) {
                c0 = std::min(c0, c), c1 = std::max(c1, c + 1), r0 = std::min(r0, r), r1 = std::max(r1, r + 1);
            }
    if (c1 <= c0 || r1 <= r0) c0 = 0, c1 = v.width, r0 = 0, r1 = v.height;
    const float sx = v.w / static_cast<float>(v.width), sy = v.h / static_cast<float>(v.height);
    return {v.x + c0 * sx, v.y + r0 * sy, v.x + c1 * sx, v.y + r1 * sy};
}

// The user's subtitle size and position acting on a picture cue's views: scaled about their own
// centres (no larger than the canvas holds), moved up or down with the position, kept inside.
void rescale_views(const CuePicture& picture, std::vector<PictureViewPlace>& views, float W, float H,
                   const SubtitleLayoutSettings& settings) {
    const float sf = settings.font_size / 0.04f, py = settings.position_y;
    if (views.empty() || (std::fabs(sf - 1) < 0.0001f && std::fabs(py - 0.85f) < 0.0001f)) return;
    std::vector<std::array<float, 4>> boxes;
    std::array<float, 4> u{1e30f, 1e30f, -1e30f, -1e30f};
    for (const PictureViewPlace& v : views) {
        boxes.push_back(opaque_box(picture, v));
        u = {std::min(u[0], boxes.back()[0]), std::min(u[1], boxes.back()[1]), std::max(u[2], boxes.back()[2]),
             std::max(u[3], boxes.back()[3])};
    }
    const float fit = std::max(1.0f, std::min(W / (u[2] - u[0]), H / (u[3] - u[1])));
    const float scale = std::isnan(sf) ? fit : std::min(sf, fit);
    const float pivot_y = settings.text_anchor == 0 ? u[1] : settings.text_anchor == 1 ? (u[1] + u[3]) * 0.5f : u[3];
    std::array<float, 4> scaled{1e30f, 1e30f, -1e30f, -1e30f};
    std::vector<float> pivots_x;
    for (const auto& b : boxes) {
        const float pivot_x = (b[0] + b[2]) * 0.5f;
        pivots_x.push_back(pivot_x);
        scaled = {std::min(scaled[0], (b[0] - pivot_x) * scale + pivot_x), std::min(scaled[1], (b[1] - pivot_y) * scale + pivot_y),
                  std::max(scaled[2], (b[2] - pivot_x) * scale + pivot_x), std::max(scaled[3], (b[3] - pivot_y) * scale + pivot_y)};
    }
    float dy = 0;
    if (u[1] >= H / 2) {
        dy = py >= 0.85f ? (H - scaled[3]) * (py - 0.85f) / 0.14999998f : (0.85f - py) * scaled[1] / -0.85f;
        dy = std::max(-scaled[1], std::min(dy, H - scaled[3]));
    }
    const float dx = std::max(-scaled[0], std::min(W - scaled[2], 0.0f));
    for (std::size_t i = 0; i < views.size(); ++i) {
        PictureViewPlace& v = views[i];
        v.x = (v.x - pivots_x[i]) * scale + pivots_x[i] + dx;
        v.y = (v.y - pivot_y) * scale + pivot_y + dy;
        v.w *= scale;
        v.h *= scale;
    }
}

// A view resampled bilinearly (alpha-weighted) to its canvas size.
text::Image resample_view(const CuePicture& picture, const PictureViewPlace& v, std::uint32_t dw, std::uint32_t dh) {
    text::Image image{.width = dw, .height = dh};
    image.rgba.assign(std::size_t{dw} * dh * 4, 0);
    const auto pixel = [&](std::uint32_t r, std::uint32_t c) {
        return picture.pixels->data() + ((std::size_t{v.top} + r) * picture.width + v.left + c) * 4;
    };
    for (std::uint32_t j = 0; j < dh; ++j) {
        const float fv_ = (j + 0.5f) * v.height / dh - 0.5f;
        const auto r0 = static_cast<std::uint32_t>(std::clamp(std::floor(fv_), 0.0f, static_cast<float>(v.height - 1)));
        const std::uint32_t r1 = std::min(r0 + 1, v.height - 1);
        const float fv = std::clamp(fv_ - r0, 0.0f, 1.0f);
        for (std::uint32_t i = 0; i < dw; ++i) {
            const float fu_ = (i + 0.5f) * v.width / dw - 0.5f;
            const auto c0 = static_cast<std::uint32_t>(std::clamp(std::floor(fu_), 0.0f, static_cast<float>(v.width - 1)));
            const std::uint32_t c1 = std::min(c0 + 1, v.width - 1);
            const float fu = std::clamp(fu_ - c0, 0.0f, 1.0f);
            const std::uint8_t* p[4] = {pixel(r0, c0), pixel(r0, c1), pixel(r1, c0), pixel(r1, c1)};
            const float w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
            float alpha = 0, colour[3] = {};
            for (int k = 0; k < 4; ++k) {
                const float a = p[k][3] / 255.0f * w[k];
                alpha += a;
                for (int ch = 0; ch < 3; ++ch) colour[ch] += p[k][ch] * a;
            }
            const auto alpha_byte = static_cast<std::uint8_t>(std::clamp(alpha * 255.0f, 0.0f, 255.0f));
            if (alpha <= 0 || alpha_byte == 0) continue;
            std::uint8_t* out = image.rgba.data() + (std::size_t{j} * dw + i) * 4;
            for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<std::uint8_t>(std::clamp(colour[ch] / alpha, 0.0f, 255.0f));
            out[3] = alpha_byte;
        }
    }
    return image;
}

// The picture views of a picture cue fitted to the picture rect (one flat view, or two for a
// side-by-side or top-bottom packed picture), rescaled by the user's settings, as slots.
void picture_slots(const Cue& cue, std::uint32_t width, std::uint32_t height, const std::array<float, 4>& rect,
                   const SubtitleLayoutSettings& settings, std::int32_t sar_num, std::int32_t sar_den,
                   std::uint8_t packing, std::vector<Slot>& out) {
    const CuePicture* picture = cue.picture();
    if (!picture || !picture->pixels || picture->width == 0 || picture->height == 0 ||
        picture->pixels->size() < std::size_t{picture->width} * picture->height * 4)
        return;
    double ref_w = picture->canvas_width ? picture->canvas_width : width;
    double ref_h = picture->canvas_height ? picture->canvas_height : height;
    if (sar_num > 0 && sar_den > 0 && sar_num != sar_den) {
        if (sar_num > sar_den) ref_w = std::ceil(ref_w * sar_num / sar_den);
        else ref_h = std::ceil(ref_h * sar_den / sar_num);
    }
    const bool sbs = packing <= 1, tb = packing == 2 || packing == 3;
    const int count = sbs || tb ? 2 : 1;
    std::vector<PictureViewPlace> views;
    for (int v = 0; v < count; ++v) {
        const double view_w = sbs ? ref_w / 2 : ref_w, view_h = tb ? ref_h / 2 : ref_h;
        const double origin_x = sbs ? v * view_w : 0, origin_y = tb ? v * view_h : 0;
        const double left = std::max<double>(picture->x, origin_x), top = std::max<double>(picture->y, origin_y);
        const double right = std::min<double>(picture->x + picture->width, origin_x + view_w);
        const double bottom = std::min<double>(picture->y + picture->height, origin_y + view_h);
        if (right <= left || bottom <= top) continue;
        const double sx = settings.keep_pictures ? 1.0 : rect[2] / view_w, sy = settings.keep_pictures ? 1.0 : rect[3] / view_h;
        views.push_back({.left = static_cast<std::uint32_t>(left - picture->x), .top = static_cast<std::uint32_t>(top - picture->y),
                         .width = static_cast<std::uint32_t>(right - left), .height = static_cast<std::uint32_t>(bottom - top),
                         .x = static_cast<float>((settings.keep_pictures ? 0.0 : rect[0]) + (left - origin_x) * sx),
                         .y = static_cast<float>((settings.keep_pictures ? 0.0 : rect[1]) + (top - origin_y) * sy),
                         .w = static_cast<float>((right - left) * sx), .h = static_cast<float>((bottom - top) * sy),
                         .eyes = count == 2 ? static_cast<std::uint8_t>(1u << v) : std::uint8_t{3}});
    }
    if (!settings.keep_pictures)
        rescale_views(*picture, views, static_cast<float>(width), static_cast<float>(height), settings);
    for (const PictureViewPlace& v : views) {
        const auto dw = static_cast<std::uint32_t>(std::clamp(std::round(v.w), 0.0f, static_cast<float>(sprites::kMaxAtlasSide)));
        const auto dh = static_cast<std::uint32_t>(std::clamp(std::round(v.h), 0.0f, static_cast<float>(sprites::kMaxAtlasSide)));
        if (dw == 0 || dh == 0) continue;
        Slot slot;
        slot.image = std::make_shared<const text::Image>(resample_view(*picture, v, dw, dh));
        slot.x = round_i32(v.x);
        slot.y = round_i32(v.y);
        slot.bounds = {v.x, v.y, v.w, v.h};
        slot.origin = cue.start;
        slot.eyes = v.eyes;
        out.push_back(std::move(slot));
    }
}

}  // namespace

struct SubtitleRenderer::State {
    text::SubtitleFonts fonts;
    std::vector<std::uint8_t> atlas;
    std::vector<std::uint8_t> canvas;
    std::vector<SubtitleSprite> sprites;
    std::array<float, 4> picture_rect{};
    std::uint64_t frame_counter = 0;
    std::uint32_t eye_count = 1;
    bool canvas_mode = false;
    bool time_dependent = false;
    bool incomplete = false;  // the last layout left new cues to the next ones
    std::unordered_map<std::uint64_t, DrawnText> texts;  // by the cue and its shaping inputs
    std::uint64_t text_bytes = 0;                        // of the kept images
    std::uint64_t undrawable_cues = 0;                   // limits the warning about them

    explicit State(fonts::FontCatalog catalog) : fonts(std::move(catalog)) {}
};

SubtitleRenderer::SubtitleRenderer() : SubtitleRenderer(fonts::font_catalog_snapshot()) {}
SubtitleRenderer::SubtitleRenderer(fonts::FontCatalog catalog) : state_(std::make_unique<State>(std::move(catalog))) {}
SubtitleRenderer::~SubtitleRenderer() = default;
SubtitleRenderer::SubtitleRenderer(SubtitleRenderer&&) noexcept = default;
SubtitleRenderer& SubtitleRenderer::operator=(SubtitleRenderer&&) noexcept = default;

void SubtitleRenderer::set_subtitle_fonts(const text::FontAttachmentList& fonts) { state_->fonts.set_attachments(fonts); }
std::uint64_t SubtitleRenderer::font_generation() const { return state_->fonts.generation(); }
void SubtitleRenderer::set_canvas_mode(bool on) { state_->canvas_mode = on; }
bool SubtitleRenderer::time_dependent() const { return state_->time_dependent; }
bool SubtitleRenderer::is_incomplete() const { return state_->incomplete; }
const std::vector<SubtitleSprite>& SubtitleRenderer::sprites() const { return state_->sprites; }
std::array<float, 4> SubtitleRenderer::picture_rect() const { return state_->picture_rect; }
std::uint64_t SubtitleRenderer::frame_counter() const { return state_->frame_counter; }

namespace {
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ull;
}
}  // namespace

std::uint64_t subtitle_layout_signature(const SubtitleLayoutSettings& l, std::uint32_t canvas_width,
                                        std::uint32_t canvas_height, std::span<const Cue> cues,
                                        std::uint64_t font_generation, std::uint8_t arrangement,
                                        std::optional<MediaTime> now) {
    std::uint64_t h = mix(0x6E757672, (std::uint64_t{canvas_width} << 32) | canvas_height);
    for (float f : {l.x_fraction, l.width_fraction, l.font_size, l.position_y, l.picture_aspect})
        h = mix(h, std::bit_cast<std::uint32_t>(f));
    h = mix(h, std::uint64_t{l.colour_index} | std::uint64_t{l.outline_index} << 8 | std::uint64_t{l.text_anchor} << 16 |
                   std::uint64_t{l.single_view} << 24 | std::uint64_t{l.swap_eyes} << 32 |
                   std::uint64_t{l.style_override} << 40 | std::uint64_t{l.keep_pictures} << 48 |
                   std::uint64_t{l.place_in_picture} << 56);
    h = mix(h, font_generation ^ (std::uint64_t{arrangement} << 56));
    for (const Cue& cue : cues) h = mix(h, feed::cue_fingerprint(cue));
    if (now) h = mix(h, static_cast<std::uint64_t>(now->count()));
    return h == 0 ? 1 : h;
}

Rgba subtitle_colour(std::uint8_t index) { return kColours[std::min<std::size_t>(index, std::size(kColours) - 1)]; }
float subtitle_outline_width(std::uint8_t index) { return kOutlines[std::min<std::size_t>(index, std::size(kOutlines) - 1)]; }

namespace {

using State = SubtitleRenderer::State;

// The picture rect inside the eye area: the area itself, or the picture's aspect fitted and
// centred in it.
std::array<float, 4> fit_picture_rect(const SubtitleLayoutSettings& settings, float W, float H) {
    float px = settings.x_fraction * W, pw = settings.width_fraction * W, py = 0, ph = H;
    if (std::isfinite(settings.picture_aspect) && settings.picture_aspect > 0) {
        const float fitted = std::min(pw, settings.picture_aspect * H);
        px += (pw - fitted) * 0.5f;
        pw = fitted;
        ph = fitted / settings.picture_aspect;
        py = (H - ph) * 0.5f;
    }
    return {px, py, pw, ph};
}

// The text cues shaped: those with a position placed there, the others waiting in their stack.
struct ShapedTexts {
    std::vector<PlacedText> positioned;
    std::array<std::vector<PlacedText>, 6> stacks;  // plain anchors 0..2, then margin anchors 0..2
};

// The key of a text cue's drawing: the cue and everything its shaping reads.
std::uint64_t text_key(const Cue& cue, const text::ShapeContext& c, bool style_override, std::uint64_t generation) {
    std::uint64_t h = mix(feed::cue_fingerprint(cue), generation);
    for (float f : {c.picture_width, c.picture_height, c.canvas_height, c.font_size, c.wrap_width, c.outline_px})
        h = mix(h, std::bit_cast<std::uint32_t>(f));
    return mix(h, std::bit_cast<std::uint32_t>(c.colour) ^ (std::uint64_t{style_override} << 32));
}

// Shapes and draws one text cue (in the user's style when it overrides the authored one). A cue
// whose image would pass the renderer's limits is left out with a warning.
DrawnText draw_text(State& s, const CueText& body, const text::ShapeContext& context, bool style_override) {
    DrawnText drawn;
    CueText styled;
    if (style_override) {
        styled = body;
        for (StyledRun& run : styled.runs) {
            run.style.color.reset();
            run.style.font_size.reset();
            run.style.outline_width.reset();
        }
    }
    auto block = text::shape_cue(s.fonts, style_override ? styled : body, context);
    if (!block) return drawn;
    drawn.block = std::move(*block);
    const double overhang = std::isfinite(drawn.block.overhang) ? std::max(drawn.block.overhang, 0.0f) : 0.0;
    drawn.pad = static_cast<std::uint32_t>(std::min(std::ceil(overhang) + 2, double{text::kMaxImageSide}));
    if (auto image = text::rasterize_block(s.fonts, drawn.block, drawn.pad)) {
        drawn.image = std::make_shared<const text::Image>(std::move(*image));
        return drawn;
    }
    if (s.undrawable_cues++ < 3)
        NUVRA_LOG_WARN(kLogTarget, "subtitles: a cue of {:.0f}x{:.0f} pixels is too large to draw; it is left out",
                       drawn.block.width, drawn.block.height);
    else
        NUVRA_LOG_DEBUG(kLogTarget, "subtitles: another cue too large to draw is left out");
    return drawn;
}

// The kept drawing of a cue, made now while the layout's budget for new cues lasts; none when
// it has run out (the layout is then incomplete) or the cue draws nothing.
const DrawnText* kept_text(State& s, const Cue& cue, const text::ShapeContext& context, bool style_override,
                           std::size_t& made, std::chrono::steady_clock::time_point started) {
    const std::uint64_t key = text_key(cue, context, style_override, s.fonts.generation());
    auto found = s.texts.find(key);
    if (found == s.texts.end()) {
        if (made >= kNewTextsPerLayout ||
            (made >= kNewTextsAlways && std::chrono::steady_clock::now() - started >= kNewTextTime)) {
            s.incomplete = true;
            return nullptr;
        }
        ++made;
        found = s.texts.emplace(key, draw_text(s, cue.text(), context, style_override)).first;
        if (found->second.image) s.text_bytes += found->second.image->rgba.size();
    }
    found->second.last_layout = s.frame_counter;
    return found->second.image ? &found->second : nullptr;
}

// Drops the drawings no layout has used for a while, or every unused one while the kept images
// are too large.
void forget_unused_texts(State& s) {
    const bool over = s.text_bytes > kMaxKeptTextBytes;
    std::erase_if(s.texts, [&](const auto& entry) {
        const DrawnText& drawn = entry.second;
        const bool unused = drawn.last_layout != s.frame_counter;
        if (!unused || (!over && s.frame_counter - drawn.last_layout < kUnusedTextLayouts)) return false;
        if (drawn.image) s.text_bytes -= drawn.image->rgba.size();
        return true;
    });
}

// Every text cue shaped and drawn (kept from earlier layouts, or made now within the budget),
// wrapping at its margins or the placement area less the side margins; those that carry a
// position (a fixed point, or a motion path sampled at `now`, which makes the frame change with
// time) are placed there, the others wait in their stack.
ShapedTexts shape_text_cues(State& s, std::span<const Cue> cues, const SubtitleLayoutSettings& settings,
                            const std::array<float, 4>& rect, float W, float H, float margin, MediaTime now) {
    const auto [px, py, pw, ph] = rect;
    const float area_w = settings.width_fraction * W;
    text::ShapeContext context{.picture_width = pw, .picture_height = ph, .canvas_height = H,
                               .font_size = settings.font_size, .colour = subtitle_colour(settings.colour_index),
                               .outline_px = std::round(H / 1080.0f * subtitle_outline_width(settings.outline_index))};
    ShapedTexts shaped;
    const auto started = std::chrono::steady_clock::now();
    std::size_t made = 0;
    for (const Cue& cue : cues) {
        if (!cue.is_text()) continue;
        const CueText& body = cue.text();
        context.wrap_width = body.margins ? pw * (1 - body.margins->left - body.margins->right)
                                          : (settings.place_in_picture ? pw : area_w) - 2 * margin;
        if (!std::isfinite(context.wrap_width)) context.wrap_width = margin;
        context.wrap_width = std::max(context.wrap_width, margin);
        const DrawnText* drawn = kept_text(s, cue, context, settings.style_override != 0, made, started);
        if (!drawn) continue;
        PlacedText placed{.cue = &cue, .drawn = drawn};
        const int v = static_cast<int>(body.align_v), a = static_cast<int>(body.align_h);
        if (body.position) {
            FixedPosition anchor;
            if (const auto* fixed = std::get_if<FixedPosition>(&*body.position)) anchor = *fixed;
            else if (const auto& track = std::get<MotionTrack>(*body.position); track && !track->empty()) {
                anchor = cue_motion_at(*track, now - cue.start);
                s.time_dependent = true;
            }
            placed.x = px + pw * anchor.x - placed.block().width * (a * 0.5f);
            placed.y = py + ph * anchor.y - placed.block().height * (v * 0.5f);
            shaped.positioned.push_back(placed);
        } else {
            shaped.stacks[(body.margins ? 3 : 0) + std::min(v, 2)].push_back(placed);
        }
    }
    return shaped;
}

// The stacks of cues without margins in the placement area (the eye area, or the picture): the
// top stack from the top by the position's distance, the middle one centred, the bottom one hung
// on the position line by its top, middle or bottom; kept inside with room for the outline. Each
// cue stands at its side margin or centred.
void place_plain_stacks(ShapedTexts& shaped, const SubtitleLayoutSettings& settings, const std::array<float, 4>& rect,
                        float W, float H, float margin) {
    const auto [px, py, pw, ph] = rect;
    const float area_x = settings.x_fraction * W, area_w = settings.width_fraction * W;
    const float ax0 = settings.place_in_picture ? px : area_x, ay0 = settings.place_in_picture ? py : 0;
    const float aw = settings.place_in_picture ? pw : area_w, ah = settings.place_in_picture ? ph : H;
    for (int anchor = 0; anchor < 3; ++anchor) {
        std::vector<PlacedText>& stack = shaped.stacks[anchor];
        if (stack.empty()) continue;
        float total = 0, overhang = 0;
        for (const PlacedText& t : stack) {
            total += t.block().height;
            overhang = std::max(overhang, t.block().overhang);
        }
        const float line = ay0 + settings.position_y * ah;
        float start = anchor == 0 ? ay0 + ah - settings.position_y * ah
                      : anchor == 1 ? ay0 + (ah - total) * 0.5f
                      : settings.text_anchor == 0 ? line
                      : settings.text_anchor == 1 ? line - total * 0.5f
                                                  : line - total;
        start = std::max(ay0 + overhang, std::min(start, ay0 + ah - total - overhang));
        for (PlacedText& t : stack) {
            t.y = start;
            start += t.block().height;
            const int a = static_cast<int>(t.cue->text().align_h);
            t.x = a == 0 ? ax0 + margin : a == 2 ? ax0 + aw - margin - t.block().width : ax0 + (aw - t.block().width) * 0.5f;
        }
    }
}

// The stacks of cues with margins, one stack per layer and anchor inside the picture: between
// their side margins, from their vertical margin (or centred), kept inside the canvas.
void place_margin_stacks(ShapedTexts& shaped, const std::array<float, 4>& rect, float W, float H) {
    const auto [px, py, pw, ph] = rect;
    for (int anchor = 0; anchor < 3; ++anchor) {
        std::vector<PlacedText>& stack = shaped.stacks[3 + anchor];
        std::vector<std::pair<std::int32_t, float>> totals;  // per layer
        const auto total_of = [&](std::int32_t layer) -> float& {
            for (auto& [l, t] : totals)
                if (l == layer) return t;
            return totals.emplace_back(layer, 0.0f).second;
        };
        for (const PlacedText& t : stack) total_of(t.cue->text().layer) += t.block().height;
        std::vector<std::pair<std::int32_t, float>> sums;
        const auto sum_of = [&](std::int32_t layer) -> float& {
            for (auto& [l, v] : sums)
                if (l == layer) return v;
            return sums.emplace_back(layer, 0.0f).second;
        };
        for (PlacedText& t : stack) {
            const CueText& body = t.cue->text();
            const CueMargins m = *body.margins;
            const float left = px + m.left * pw, right = px + (1 - m.right) * pw;
            const int a = static_cast<int>(body.align_h);
            t.x = a == 0 ? left : a == 2 ? right - t.block().width : (left + right - t.block().width) * 0.5f;
            float& sum = sum_of(body.layer);
            t.y = anchor == 0 ? py + m.vertical * ph + sum
                  : anchor == 1 ? py + (ph - total_of(body.layer)) * 0.5f + sum
                                : py + (1 - m.vertical) * ph - t.block().height - sum;
            sum += t.block().height;
            const float o = t.block().overhang;
            t.x = std::max(o, std::min(t.x, W - t.block().width - o));
            t.y = std::max(o, std::min(t.y, H - t.block().height - o));
        }
    }
}

// Every placed text, stacks first and positioned cues after, in layer order (stable).
std::vector<PlacedText> in_layer_order(ShapedTexts& shaped) {
    std::vector<PlacedText> ordered;
    for (auto& stack : shaped.stacks)
        for (PlacedText& t : stack) ordered.push_back(std::move(t));
    for (PlacedText& t : shaped.positioned) ordered.push_back(std::move(t));
    std::ranges::stable_sort(ordered, [](const PlacedText& a, const PlacedText& b) {
        return a.cue->text().layer < b.cue->text().layer;
    });
    return ordered;
}

// A placed text's drawing (with room for its outline), with its fade, depth and turn.
Slot text_slot(const PlacedText& t, const std::array<float, 4>& rect) {
    const auto [px, py, pw, ph] = rect;
    const CueText& body = t.cue->text();
    const std::uint32_t pad = t.drawn->pad;
    Slot slot;
    slot.image = t.drawn->image;
    slot.x = round_i32(t.x) - static_cast<std::int32_t>(pad);
    slot.y = round_i32(t.y) - static_cast<std::int32_t>(pad);
    slot.bounds = {t.x, t.y, t.block().width, t.block().height};
    slot.origin = t.cue->start;
    slot.opacity = body.fade;
    slot.kind = body.fade ? 0 : 2;
    slot.depth = body.depth;
    slot.depth_factor = pw * 0.5f;
    slot.layer = body.layer;
    if (const float turn = cue_turn(body); turn != 0) {
        const int a = static_cast<int>(body.align_h), v = static_cast<int>(body.align_v);
        slot.rotation = turn;
        slot.rotation_mode = body.origin ? 1 : 0;
        slot.pivot_x = body.origin ? px + body.origin->first * pw : t.x + t.block().width * (a * 0.5f);
        slot.pivot_y = body.origin ? py + body.origin->second * ph : t.y + t.block().height * (v * 0.5f);
    }
    return slot;
}

// The frame's slots, text first then pictures, and what they ask of the eyes.
struct FrameSlots {
    std::vector<Slot> slots;
    bool text_depth = false;  // a text cue carries depth keyframes
    bool two_views = false;   // a picture cue comes as one view per eye
};

FrameSlots collect_slots(std::vector<PlacedText>& ordered, std::vector<Slot>& pictures,
                         const std::array<float, 4>& rect) {
    FrameSlots frame;
    for (PlacedText& t : ordered) {
        const CueText& body = t.cue->text();
        frame.text_depth = frame.text_depth || (body.depth && !body.depth->empty());
        frame.slots.push_back(text_slot(t, rect));
    }
    for (Slot& slot : pictures) {
        frame.two_views = frame.two_views || slot.eyes != 3;
        frame.slots.push_back(std::move(slot));
    }
    return frame;
}

// Every slot's image packed into one atlas plane with one sprite each.
void fill_atlas(State& s, SubtitleFrame& out, const std::vector<Slot>& slots, const sprites::Packing& packed) {
    s.atlas.assign(std::size_t{packed.size.width} * packed.size.height * 4, 0);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Slot& slot = slots[i];
        const sprites::AtlasPlace place = packed.places[i];
        sprites::blit_premultiplied(s.atlas, packed.size.width, place.x, place.y, slot.image->rgba, slot.image->width);
        s.sprites.push_back({.kind = slot.kind, .time_origin = slot.origin, .opacity = slot.opacity, .x = slot.x,
                             .y = slot.y, .width = slot.image->width, .height = slot.image->height,
                             .bounds = slot.bounds, .depth = slot.depth, .depth_factor = slot.depth_factor,
                             .rotation = slot.rotation, .pivot_x = slot.pivot_x, .pivot_y = slot.pivot_y,
                             .rotation_mode = slot.rotation_mode, .plane = 0, .atlas_x = place.x, .atlas_y = place.y,
                             .eyes = slot.eyes});
    }
    out.atlas = s.atlas;
    out.eye_count = s.eye_count;
    out.atlas_width = packed.size.width;
    out.atlas_height = packed.size.height;
    out.planes = 1;
}

// Source-over of an unturned slot moved sideways by `shift` pixels, clipped to the canvas.
void draw_shifted(std::uint8_t* plane, std::uint32_t width, std::uint32_t height, const Slot& slot, float shift,
                  float opacity) {
    const std::int32_t sx = slot.x + round_i32(shift);
    for (std::uint32_t y = 0; y < slot.image->height; ++y) {
        const std::int64_t dy = std::int64_t{slot.y} + y;
        if (dy < 0 || dy >= height) continue;
        for (std::uint32_t x = 0; x < slot.image->width; ++x) {
            const std::int64_t dx = std::int64_t{sx} + x;
            if (dx < 0 || dx >= width) continue;
            text::composite_over(plane + (static_cast<std::size_t>(dy) * width + dx) * 4,
                                 slot.image->rgba.data() + (std::size_t{y} * slot.image->width + x) * 4, opacity);
        }
    }
}

// A slot at `now` into each eye's canvas it belongs to: its opacity, and its depth as opposite
// shifts of the two eyes (swapped on request). False when it is fully transparent now.
bool draw_slot_into_eyes(State& s, const Slot& slot, std::uint32_t width, std::uint32_t height,
                         const SubtitleLayoutSettings& settings, MediaTime now) {
    const float opacity = slot.kind == 2 ? 1.0f : sample_at(slot.opacity, now - slot.origin, 1.0f);
    if (opacity <= 0) return false;
    const std::uint32_t eyes = s.eye_count;
    const std::size_t plane_bytes = std::size_t{width} * height * 4;
    const float d = slot.depth ? sample_at(slot.depth, now - slot.origin, 0.0f) * slot.depth_factor : 0.0f;
    for (std::uint32_t e = 0; e < eyes; ++e) {
        if (!(slot.eyes & (1u << e)) && slot.eyes != 3) continue;
        float shift = eyes == 2 && slot.eyes == 3 ? (e == 0 ? d : -d) : 0.0f;
        if (settings.swap_eyes) shift = -shift;
        std::uint8_t* plane = s.canvas.data() + plane_bytes * e;
        if (slot.rotation_mode != 2) draw_turned(plane, width, height, slot, shift, opacity);
        else draw_shifted(plane, width, height, slot, shift, opacity);
    }
    return true;
}

// Canvas mode: every slot at the current time into one straight-alpha canvas per eye, handed on
// premultiplied as one plane per eye. The canvases change with time only where a fade or a depth
// moves.
void compose_canvases(State& s, SubtitleFrame& out, const std::vector<Slot>& slots, std::uint32_t width,
                      std::uint32_t height, const SubtitleLayoutSettings& settings, MediaTime now) {
    for (const Slot& slot : slots)
        if ((slot.opacity && slot.opacity->size() > 1 && slot.kind != 2) || (slot.depth && slot.depth->size() > 1))
            s.time_dependent = true;
    const std::uint32_t eyes = s.eye_count;
    s.canvas.assign(std::size_t{width} * height * 4 * eyes, 0);
    std::array<float, 4> united{};
    bool any = false;
    for (const Slot& slot : slots) {
        if (!draw_slot_into_eyes(s, slot, width, height, settings, now)) continue;
        const std::array<float, 4> b = slot.bounds;
        if (!any) {
            united = b;
        } else {
            const float x0 = std::min(united[0], b[0]), y0 = std::min(united[1], b[1]);
            const float x1 = std::max(united[0] + united[2], b[0] + b[2]), y1 = std::max(united[1] + united[3], b[1] + b[3]);
            united = {x0, y0, x1 - x0, y1 - y0};
        }
        any = true;
    }
    s.atlas.assign(s.canvas.size(), 0);
    sprites::blit_premultiplied(s.atlas, width, 0, 0, s.canvas, width);
    for (std::uint32_t e = 0; e < eyes; ++e)
        s.sprites.push_back({.kind = 2, .x = 0, .y = 0, .width = width, .height = height, .bounds = united, .plane = e,
                             .eyes = static_cast<std::uint8_t>(1u << e)});
    out.atlas = s.atlas;
    out.eye_count = eyes;
    out.atlas_width = width;
    out.atlas_height = height;
    out.planes = eyes;
}

}  // namespace

namespace {

void lay_out(SubtitleFrame& out, State& s, std::uint32_t width, std::uint32_t height,
             const SubtitleLayoutSettings& settings, std::span<const Cue> cues, std::int32_t sar_num,
             std::int32_t sar_den, std::uint8_t packing, MediaTime now) {
    if (width == 0 || height == 0) return;
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    s.picture_rect = fit_picture_rect(settings, W, H);
    if (cues.empty()) return;
    out.depth_mode = kNoCueDepth;

    std::vector<Slot> pictures;
    for (const Cue& cue : cues)
        if (!cue.is_text()) picture_slots(cue, width, height, s.picture_rect, settings, sar_num, sar_den, packing, pictures);
    const float margin = H / 1080.0f * 32.0f;
    ShapedTexts shaped = shape_text_cues(s, cues, settings, s.picture_rect, W, H, margin, now);
    place_plain_stacks(shaped, settings, s.picture_rect, W, H, margin);
    place_margin_stacks(shaped, s.picture_rect, W, H);
    std::vector<PlacedText> ordered = in_layer_order(shaped);
    FrameSlots frame = collect_slots(ordered, pictures, s.picture_rect);
    if (frame.text_depth) out.depth_mode = settings.single_view;
    s.eye_count = (!settings.single_view && frame.text_depth) || frame.two_views ? 2 : 1;

    // An atlas, unless canvas mode is asked for or the atlas would pass its limits.
    if (!s.canvas_mode && frame.slots.empty()) {
        s.atlas.assign(4, 0);
        out.atlas = s.atlas;
        out.eye_count = s.eye_count;
        out.atlas_width = out.atlas_height = 1;
        return;
    }
    if (!s.canvas_mode) {
        std::vector<sprites::AtlasSize> sizes;
        for (const Slot& slot : frame.slots) sizes.push_back({slot.image->width, slot.image->height});
        if (const std::optional<sprites::Packing> packed = sprites::pack_atlas(sizes, width, height)) {
            fill_atlas(s, out, frame.slots, *packed);
            return;
        }
    }
    compose_canvases(s, out, frame.slots, width, height, settings, now);
}

}  // namespace

void layout_subtitle_frame(SubtitleFrame& out, SubtitleRenderer& renderer, std::uint32_t width, std::uint32_t height,
                           const SubtitleLayoutSettings& settings, std::span<const Cue> cues, std::int32_t sar_num,
                           std::int32_t sar_den, std::uint8_t packing, MediaTime now) {
    State& s = renderer.state();
    s.sprites.clear();
    ++s.frame_counter;
    s.time_dependent = false;
    s.incomplete = false;
    s.eye_count = 1;
    out = SubtitleFrame{.canvas_width = width, .canvas_height = height};
    lay_out(out, s, width, height, settings, cues, sar_num, sar_den, packing, now);
    forget_unused_texts(s);
}

}  // namespace nuvra::subtitle::renderer

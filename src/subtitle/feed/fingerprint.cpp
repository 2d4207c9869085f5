// Cue fingerprints: SipHash-1-3 with zero keys over the cue's times and content. Keyframe lists
// are hashed by content, so a cue decoded again after a seek has the fingerprint it had before.
#include <cstring>

#include "core/hash.h"
#include "subtitle/feed/feed.h"

namespace nuvra::subtitle::feed {
namespace {

template <class T, class F>
void hash_optional(SipHasher13& h, const std::optional<T>& v, F&& write) {
    h.u8(v.has_value());
    if (v) write(*v);
}

void hash_rgba(SipHasher13& h, const std::optional<Rgba>& c) {
    hash_optional(h, c, [&](const Rgba& v) { h.write(&v, 4); });
}
void hash_f32(SipHasher13& h, const std::optional<float>& f) {
    hash_optional(h, f, [&](float v) { h.f32(v); });
}
void hash_easing(SipHasher13& h, const KeyframeEasing& e) {
    h.u8(static_cast<std::uint8_t>(e.kind));
    for (float v : {e.x1, e.y1, e.x2, e.y2}) h.f32(v);
}

void hash_style(SipHasher13& h, const CueStyle& s);

void hash_run(SipHasher13& h, const StyledRun& run) {
    h.str(run.text);
    hash_style(h, run.style);
}

void hash_style(SipHasher13& h, const CueStyle& s) {
    for (bool flag : {s.italic, s.underline, s.strikeout, s.opaque_box}) h.u8(flag);
    h.u64(s.font_family ? s.font_family->size() + 1 : 0);
    if (s.font_family) {
        for (const FontFamily& f : *s.font_family) {
            h.u8(static_cast<std::uint8_t>(f.kind));
            h.str(f.name);
        }
    }
    hash_optional(h, s.font_size, [&](const FontSize& f) {
        h.u8(static_cast<std::uint8_t>(f.kind));
        h.f32(f.value);
    });
    hash_optional(h, s.bold, [&](bool b) { h.u8(b); });
    hash_rgba(h, s.color);
    hash_rgba(h, s.outline_color);
    hash_f32(h, s.outline_width);
    hash_rgba(h, s.shadow_color);
    hash_f32(h, s.shadow_offset);
    hash_rgba(h, s.background_color);
    for (const auto* f : {&s.letter_spacing, &s.scale_x, &s.scale_y, &s.rotation_z, &s.rotation_x,
                          &s.rotation_y, &s.shear_x, &s.shear_y})
        hash_f32(h, *f);
    hash_optional(h, s.text_align, [&](HorizontalAlign a) { h.u8(static_cast<std::uint8_t>(a)); });
    h.u8(static_cast<bool>(s.ruby));
    if (s.ruby) {
        h.u64(s.ruby->annotations.size());
        for (const RubyText& r : s.ruby->annotations) {
            hash_run(h, r.run);
            h.u8(r.position);
        }
        h.u64(s.ruby->container);
        h.u8(s.ruby->align);
    }
}

void hash_scalar_track(SipHasher13& h, const ScalarTrack& track) {
    h.u64(track ? track->size() + 1 : 0);
    if (!track) return;
    for (const ScalarKeyframe& k : *track) {
        h.i64(k.time.count());
        hash_easing(h, k.easing);
        h.f32(k.value);
    }
}

void hash_text_cue(SipHasher13& h, const CueText& c) {
    h.u8(c.position.has_value() ? static_cast<std::uint8_t>(1 + c.position->index()) : 0);
    if (const auto* fixed = c.position ? std::get_if<FixedPosition>(&*c.position) : nullptr) {
        h.f32(fixed->x);
        h.f32(fixed->y);
    } else if (const auto* motion = c.position ? std::get_if<MotionTrack>(&*c.position) : nullptr) {
        h.u64(*motion ? (*motion)->size() : 0);
        for (const MotionKeyframe& k : *motion ? **motion : std::vector<MotionKeyframe>{}) {
            h.i64(k.time.count());
            h.f32(k.x);
            h.f32(k.y);
            hash_easing(h, k.easing);
        }
    }
    hash_optional(h, c.margins, [&](const CueMargins& m) {
        for (float v : {m.left, m.right, m.vertical}) h.f32(v);
    });
    hash_f32(h, c.perspective);
    hash_optional(h, c.anchor_box, [&](const CueAnchorBox& b) {
        for (float v : {b.dx, b.dy, b.width, b.height}) h.f32(v);
        h.write(&b.color, 4);
    });
    hash_scalar_track(h, c.fade);
    hash_scalar_track(h, c.depth);
    hash_optional(h, c.origin, [&](const std::pair<float, float>& o) {
        h.f32(o.first);
        h.f32(o.second);
    });
    hash_optional(h, c.region, [&](const CueRegion& r) {
        for (float v : {r.x, r.y, r.width, r.height}) h.f32(v);
        h.u8(r.flip_vertical);
        h.u8(static_cast<std::uint8_t>(r.writing_mode));
    });
    h.i32(c.layer);
    h.u8(static_cast<std::uint8_t>(c.align_h));
    h.u8(static_cast<std::uint8_t>(c.align_v));
    h.u8(static_cast<std::uint8_t>(c.wrap));
    h.u64(c.runs.size());
    for (const StyledRun& run : c.runs) hash_run(h, run);
}

}  // namespace

std::uint64_t cue_fingerprint(const Cue& cue) {
    SipHasher13 h;
    h.i64(cue.start.count());
    h.i64(cue.end.count());
    if (const CuePicture* p = cue.picture()) {
        h.u8(1);
        h.i32(p->x);
        h.i32(p->y);
        h.u32(p->width);
        h.u32(p->height);
        h.u64(p->pixels ? p->pixels->size() : 0);
    } else {
        h.u8(0);
        hash_text_cue(h, cue.text());
    }
    return h.finish();
}

}  // namespace nuvra::subtitle::feed

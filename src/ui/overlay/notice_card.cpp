#include "ui/overlay/notice_card.h"

#include <algorithm>
#include <cmath>

#include "i18n/i18n.h"
#include "ui/draw.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr std::uint64_t kFadeMs = 200;
constexpr std::int32_t kIconCannotOpen = 56, kIconPreviewHidden = 108;

// Layer 2 for the section, its rect counted as UI under the pointer.
struct OverlayLayer {
    explicit OverlayLayer(UiContext& ctx) : ctx(ctx) {
        ctx_enter_layer(ctx, layer::Overlay);
        ctx_add_interest_rect(ctx, {ctx_group(ctx).x_offset, 0, ctx.logical_width, ctx.logical_height});
    }
    ~OverlayLayer() { ctx_leave_layer(ctx, layer::Overlay); }
    OverlayLayer(const OverlayLayer&) = delete;
    OverlayLayer& operator=(const OverlayLayer&) = delete;
    UiContext& ctx;
};

void fill_texts(NoticeCardState& state, const NoticeInputs& in) {
    switch (in.notice) {
        case MediaNotice::ExportPreviewHidden:
            state.title_key = "videoExport.previewHidden.title";
            state.body = i18n::tr("videoExport.previewHidden.body").str();
            state.icon = kIconPreviewHidden;
            state.detail.reset();
            break;
        case MediaNotice::CannotOpen:
            state.title_key = "media.cannotOpen.title";
            state.body = in.error ? i18n::tr_with_args(in.error->body_key, {{"message", in.error->message}}).str()
                                  : i18n::tr("media.cannotOpen.body").str();
            state.icon = kIconCannotOpen;
            state.detail = in.display_name;
            break;
        case MediaNotice::NoCaptureSignal:
            state.title_key = "screenCapture.noSignal.title";
            state.body = i18n::tr(in.is_screen_capture && in.is_monitor_capture ? "screenCapture.noSignal.bodyMonitor"
                                                                                : "screenCapture.noSignal.bodyWindow")
                             .str();
            state.icon.reset();
            state.detail = in.is_screen_capture ? in.capture_target : std::nullopt;
            break;
        case MediaNotice::None: break;
    }
}

void dashes(UiContext& ctx, Rgba colour, float w, float h) {
    const int across = std::max(0, static_cast<int>(std::floor((w - 64) / 10)));
    for (int j = 0; j < across; ++j) {
        const float x = 32 + 10 * static_cast<float>(j);
        ctx_fill_rect(ctx, {x, 20, 6, 3}, colour, 0, 0.5f);
        ctx_fill_rect(ctx, {x, h - 23, 6, 3}, colour, 0, 0.5f);
    }
    const int down = std::max(0, static_cast<int>(std::floor((h - 40) / 10)));
    for (int j = 0; j < down; ++j) {
        const float y = 20 + 10 * static_cast<float>(j);
        ctx_fill_rect(ctx, {20, y, 3, 6}, colour, 0, 0.5f);
        ctx_fill_rect(ctx, {w - 23, y, 3, 6}, colour, 0, 0.5f);
    }
}

}  // namespace

void notice_card_update(NoticeCardState& state, const NoticeInputs& inputs, Instant now) {
    state.is_active = inputs.notice != MediaNotice::None;
    if (state.is_active) {
        fill_texts(state, inputs);
        state.has_texts = true;
    }
    tween_retarget(state.fade, state.is_initialised, state.is_active ? 1.0f : 0.0f, now, kFadeMs, Easing::Smoothstep);
}

void notice_card_draw(NoticeCardState& state, UiContext& ctx, Instant now) {
    const float t = tween_value(state.fade, now);
    if (t < 0.01f || !state.has_texts) return;
    OverlayLayer overlay(ctx);
    const float cx = ctx.logical_width / 2, cy = ctx.logical_height / 2;
    const std::string title = i18n::tr(state.title_key).str();
    const float title_w = ctx_measure_text(ctx, 7, title);
    const float body_w = ctx_measure_text(ctx, 4, state.body);
    if (state.icon) ctx_draw_icon(ctx, {cx - 24, cy - 104, 48, 48}, *state.icon, {1, 1, 1, 0.85f * 0.95f * t});
    ctx_draw_text(ctx, cx - title_w / 2, cy - 32, 7, {1, 1, 1, 0.95f * t}, title);
    ctx_draw_text(ctx, cx - body_w / 2, cy + 32, 4, {1, 1, 1, 0.85f * 0.95f * t}, state.body);
    if (state.detail) {
        const float detail_w = ctx_measure_text(ctx, 1, *state.detail);
        ctx_draw_text(ctx, cx - detail_w / 2, cy + 80, 1, {1, 1, 1, 0.65f * 0.95f * t}, *state.detail);
    }
}

void drop_overlay_draw(DropOverlayState& state, UiContext& ctx, Instant now, bool is_wanted) {
    tween_retarget(state.fade, state.is_initialised, is_wanted ? 1.0f : 0.0f, now, kFadeMs, Easing::Smoothstep);
    const float t = tween_value(state.fade, now);
    if (t < 0.01f) return;
    OverlayLayer overlay(ctx);
    const float w = ctx.logical_width, h = ctx.logical_height;
    ctx_fill_rect(ctx, {0, 0, w, h}, {0, 0, 0, 0.7f * t}, 0, 0.5f);
    const Rgba accent = kAccent.with_alpha(t);
    dashes(ctx, accent, w, h);
    const std::string label = i18n::tr("drop.label").str();
    const float label_w = ctx_measure_text(ctx, 7, label);
    ctx_draw_text(ctx, (w - label_w) / 2, h / 2 - 11 - 4.714286f + 1.98f, 7, accent, label);
}

bool notice_card_visible(const NoticeCardState& state, Instant now) {
    return state.has_texts && (state.is_active || tween_value(state.fade, now) >= 0.01f);
}

bool drop_overlay_visible(const DropOverlayState& state, Instant now) { return tween_value(state.fade, now) >= 0.01f; }

}  // namespace nuvra::ui

#include "ui/start_screen/start_screen.h"

#include <algorithm>
#include <chrono>

#include "i18n/i18n.h"
#include "ui/anchor.h"
#include "ui/draw.h"
#include "ui/overlay/tooltip.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

using std::chrono::milliseconds;

constexpr Rgba kTaglineColour{0.545098f, 0.541176f, 0.588235f, 1};
constexpr Rgba kHintColour{0.658824f, 0.654902f, 0.698039f, 1};
constexpr Rgba kCardTitleColour{0.941176f, 0.937255f, 0.956863f, 1};
constexpr float kButtonHeight = 46, kColumnWidth = 260, kRowStep = 50;
constexpr auto kPendingStill = milliseconds(150);

struct ButtonSpec {
    StartButton button;
    std::uint32_t icon;
    std::string_view key;  // the label, or the Open Folder tooltip
    std::string_view anchor;
};
constexpr ButtonSpec kButtons[] = {
    {StartButton::Resume, 9, "start.resume", "start.resume"},
    {StartButton::OpenFiles, 105, "start.openFiles", "start.openFiles"},
    {StartButton::OpenFolder, 3, "start.openFolder", "start.openFolder"},
    {StartButton::CaptureScreen, 7, "start.captureScreen", "start.captureScreen"},
    {StartButton::CaptureDevice, 19, "start.captureDevice", "start.captureDevice"},
    {StartButton::OpenStream, 25, "start.openStream", "start.openStream"},
};

enum class Mode : std::uint8_t { Hidden, Fading, Visible };

Mode mode_of(const StartScreenInputs& in) {
    if (!in.is_wanted) return Mode::Hidden;
    return in.is_open_pending ? Mode::Fading : Mode::Visible;
}

void retarget(Tween& tween, float target, Instant now, milliseconds duration) {
    if (tween.to == target) return;
    tween = {.start = now, .duration = duration, .from = tween_value(tween, now), .to = target, .easing = Easing::Smoothstep};
    redraw_deadline_extend(now + duration);
}

void follow_mode(StartScreenState& state, Mode mode, Instant now) {
    switch (mode) {
        case Mode::Hidden:
            state.pending_since.reset();
            state.fade = {.start = now, .from = 0, .to = 0};
            break;
        case Mode::Visible:
            state.pending_since.reset();
            retarget(state.fade, 1, now, milliseconds(500));
            break;
        case Mode::Fading: {
            if (!state.pending_since) state.pending_since = now;
            const auto elapsed = now - *state.pending_since;
            // A quick open never flashes the screen away; a clock that went back counts as quick.
            if (elapsed >= kPendingStill) retarget(state.fade, 0, now, milliseconds(300));
            break;
        }
    }
    state.is_fade_initialised = true;
}

ButtonStyle start_button_style() {
    ButtonStyle style;
    style.fill = {1, 1, 1, 0.07f};
    style.fill_hovered = {1, 1, 1, 0.13f};
    style.corner_radius = 10;
    style.icon_size = 22;
    style.has_shadow = true;
    return style;
}

std::size_t index_of(StartButton b) { return static_cast<std::size_t>(b); }

void draw_texts(UiContext& ctx, const StartScreenLayout& layout, std::string_view version, float w, float h) {
    ctx_enter_layer(ctx, layer::Under);
    if (h >= 720) {
        const std::string tagline = i18n::tr("start.tagline").str();
        ctx_draw_text(ctx, w / 2 - ctx_measure_text(ctx, 7, tagline) / 2, layout.top + layout.logo_height - 2.734286f, 7,
                      kTaglineColour, tagline);
    }
    const std::string hint = i18n::tr("start.dropHint").str();
    ctx_draw_text(ctx, w / 2 - ctx_measure_text(ctx, 4, hint) / 2,
                  layout.y0 + kRowStep * static_cast<float>(layout.rows) + 36 - 9 - 3.857143f + 1.62f, 4, kHintColour, hint);
    const std::string version_text = "v" + std::string(version);
    ctx_draw_text_right(ctx, w - 20, h - 36, 1, kHintColour, version_text);
    if (ctx.anchors.output_path) {
        const float vw = ctx_measure_text(ctx, 1, version_text);
        anchor_record(ctx.anchors, "start.version", ctx_screen_rect(ctx, {w - 20 - vw, h - 36, vw, 17.5f}));
    }
    ctx_leave_layer(ctx, layer::Under);
}

StartScreenClicks draw_buttons(StartScreenState& state, UiContext& ctx, Instant now, const StartScreenLayout& layout,
                               bool is_enabled) {
    StartScreenClicks clicks;
    for (const ButtonSpec& spec : kButtons) {
        const auto& rect = layout.buttons[index_of(spec.button)];
        if (!rect) continue;
        ButtonState& button = state.buttons[index_of(spec.button)];
        if (!button.is_initialised) button.style = start_button_style();
        const bool icon_only = spec.button == StartButton::OpenFolder;
        if (icon_only) button.style.is_centred = true;
        const std::string label = icon_only ? std::string() : i18n::tr(spec.key).str();
        if (ctx.anchors.output_path) anchor_record(ctx.anchors, spec.anchor, ctx_screen_rect(ctx, *rect));
        const ButtonResponse response =
            button_draw(button, ctx, now, {.label = label, .rect = *rect, .icon = spec.icon, .is_disabled = !is_enabled});
        clicks.buttons[index_of(spec.button)] = response.is_clicked && is_enabled;
        if (icon_only) {
            if (response.is_highlighted && is_enabled && ctx_is_hovered(ctx, *rect))
                set_tooltip_text(state.tooltip, now, TooltipTip{i18n::tr(spec.key).str(), *rect});
            else
                set_tooltip_text(state.tooltip, now, std::nullopt);
        }
    }
    const float xo = ctx_group(ctx).x_offset;
    for (StartButton b : {StartButton::Resume, StartButton::OpenFiles, StartButton::CaptureScreen, StartButton::CaptureDevice,
                          StartButton::OpenStream}) {
        auto rect = layout.buttons[index_of(b)];
        if (!rect) continue;
        if (b == StartButton::OpenFiles) rect->w = kColumnWidth;
        ctx_add_blocking_rect(ctx, {rect->x + xo, rect->y, rect->w, rect->h});
    }
    return clicks;
}

bool draw_update_card(StartScreenState& state, UiContext& ctx, Instant now, const std::string& version, bool is_enabled,
                      float w, float h) {
    const std::string title = i18n::tr("start.updateTitle").str();
    const std::string body = i18n::tr_with_args("start.updateBody", {{"version", version}}).str();
    const float width = std::max(ctx_measure_text(ctx, 6, title), ctx_measure_text(ctx, 1, body)) + 74;
    const Rect card{w - 20 - width, h - 36 - 12 - 66, width, 66};
    ctx_add_blocking_rect(ctx, {card.x + ctx_group(ctx).x_offset, card.y, card.w, card.h});
    const bool hovered = is_enabled && ctx_is_hovered(ctx, card);
    retarget(state.card_hover, hovered ? 1.0f : 0.0f, now, milliseconds(150));
    const float k = tween_value(state.card_hover, now);
    const Rgba fill{(10 + 14 * k) / 255, (10 + 14 * k) / 255, (14 + 18 * k) / 255, 0.9f + 0.05f * k};
    const Rgba border{1 - k, 1 - 0.168627f * k, 1, 0.08f + 0.47f * k};
    ctx_fill_rect_bordered(ctx, card, fill, {border, 1}, 8, 0.5f);
    ctx_draw_icon(ctx, {card.x + 16, card.y + 19, 28, 28}, 26, kAccent);
    ctx_draw_text(ctx, card.x + 58, card.y + 14 - 3.857143f, 6, kCardTitleColour, title);
    ctx_draw_text(ctx, card.x + 58, card.y + 35, 1, kHintColour, body);
    if (ctx.anchors.output_path) anchor_record(ctx.anchors, "start.updateTitle", ctx_screen_rect(ctx, card));
    bool clicked = false;
    for (const TaggedSample& tagged : ctx_pointers(ctx)) {
        const PointerSample& p = tagged.sample;
        bool& pressed = state.card_pressed[tagged.slot];
        const bool inside = hovered && p.is_present && contains(card, p.x, p.y);
        if (!hovered) {
            pressed = false;
            continue;
        }
        if (p.is_pressed() && inside) pressed = true;
        if (p.is_released()) {
            clicked = clicked || (pressed && inside);
            pressed = false;
        }
    }
    return clicked;
}

}  // namespace

StartScreenLayout start_screen_layout(float w, float h, bool resume, bool system_dialog) {
    StartScreenLayout l;
    l.size_factor = std::clamp((h - 600) / 260, 0.0f, 1.0f) * 0.34f + 0.66f;
    l.is_compact = w >= 532 && h < 560;
    l.rows = (l.is_compact ? 2 : 4) + (resume ? 1 : 0);
    l.logo_height = h >= 600 ? 250 * l.size_factor : 0;
    l.tagline_height = h >= 720 ? 71 : 0;
    l.top = std::max((h - (l.tagline_height + l.logo_height + kRowStep * static_cast<float>(l.rows) + 36 + 9)) / 2, 24.0f);
    l.block_width = l.is_compact ? 2 * kColumnWidth + 12 : kColumnWidth;
    l.x0 = w / 2 - l.block_width / 2;
    l.y0 = l.top + l.logo_height + l.tagline_height;
    l.y1 = l.y0 + (resume ? kRowStep : 0);
    const float x0 = l.x0, y1 = l.y1;
    if (resume) l.buttons[index_of(StartButton::Resume)] = Rect{x0, l.y0, l.block_width, kButtonHeight};
    l.buttons[index_of(StartButton::OpenFiles)] = Rect{x0, y1, system_dialog ? 210.0f : kColumnWidth, kButtonHeight};
    if (system_dialog) l.buttons[index_of(StartButton::OpenFolder)] = Rect{x0 + kColumnWidth - 46, y1, 46, 46};
    if (l.is_compact) {
        l.buttons[index_of(StartButton::CaptureScreen)] = Rect{x0 + 272, y1, kColumnWidth, kButtonHeight};
        l.buttons[index_of(StartButton::CaptureDevice)] = Rect{x0, y1 + 50, kColumnWidth, kButtonHeight};
        l.buttons[index_of(StartButton::OpenStream)] = Rect{x0 + 272, y1 + 50, kColumnWidth, kButtonHeight};
    } else {
        l.buttons[index_of(StartButton::CaptureScreen)] = Rect{x0, y1 + 50, kColumnWidth, kButtonHeight};
        l.buttons[index_of(StartButton::CaptureDevice)] = Rect{x0, y1 + 100, kColumnWidth, kButtonHeight};
        l.buttons[index_of(StartButton::OpenStream)] = Rect{x0, y1 + 150, kColumnWidth, kButtonHeight};
    }
    return l;
}

StartScreenResult start_screen_draw(StartScreenState& state, UiContext& ctx, Instant now, const StartScreenInputs& in) {
    const Mode mode = mode_of(in);
    follow_mode(state, mode, now);
    const float w = ctx.logical_width, h = ctx.logical_height;
    if (in.is_covered) ctx_add_popup_rect(ctx, {0, 0, w, h});

    FocusData& focus = ctx.focus;
    if (std::none_of(focus.scopes.begin(), focus.scopes.end(), [&](const ScopeEntry& s) { return s.id == state.scope; }))
        focus.scopes.push_back({state.scope, 1});
    focus.scope_stack.push_back(state.scope);

    StartScreenResult result;
    const float fade = tween_value(state.fade, now);
    result.logo = {260, 1, fade, fade};
    if (fade < 0.01f) {
        state.card_hover = {.start = now, .from = 0, .to = 0};
        state.card_pressed = {};
        set_tooltip_text(state.tooltip, now, std::nullopt);
        focus.scope_stack.pop_back();
        return result;
    }
    if (mode != Mode::Fading) state.resume_shown = in.is_resume_offered;
    const StartScreenLayout layout = start_screen_layout(w, h, state.resume_shown, in.is_system_dialog);
    const bool is_enabled = mode == Mode::Visible;

    ctx_enter_layer(ctx, layer::Overlay);
    ctx_push_group(ctx, {.alpha = fade});
    ctx_add_interest_rect(ctx, {ctx_group(ctx).x_offset, 0, w, h});
    draw_texts(ctx, layout, in.version, w, h);
    result.clicks = draw_buttons(state, ctx, now, layout, is_enabled);
    if (in.update_version) {
        result.clicks.update_card = draw_update_card(state, ctx, now, *in.update_version, is_enabled, w, h);
    } else {
        state.card_hover = {.start = now, .from = 0, .to = 0};
        state.card_pressed = {};
    }
    ctx_pop_group(ctx);
    draw_tooltip(state.tooltip, ctx, now);
    ctx_leave_layer(ctx, layer::Overlay);
    focus.scope_stack.pop_back();

    const float logo_fade = h < 600 ? 0.0f : fade;
    result.logo = {layout.top, layout.size_factor, logo_fade, logo_fade};
    return result;
}

bool start_screen_visible(const StartScreenState& state, Instant now) { return tween_value(state.fade, now) >= 0.01f; }

}  // namespace nuvra::ui

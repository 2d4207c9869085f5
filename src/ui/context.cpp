#include "ui/context.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace nuvra::ui {
namespace {

std::atomic<std::uint64_t> g_next_context_id{0};
std::atomic<std::uint64_t> g_next_widget_id{1};

// The rule of the topmost entered layer, as a table: the first counter above 0 decides. Layer 0
// (under everything) is entered only by the start screen, so it loses to every layer but 2.
constexpr std::array<std::uint8_t, 8> kLayerPrecedence{9, 8, 7, 6, 5, 4, 3, 0};

void roll_hit_rects(HitRects& hits) {
    hits.popups.clear();
    std::swap(hits.blocking, hits.previous_blocking);
    hits.blocking.clear();
    hits.interest.clear();
    std::swap(hits.modal, hits.previous_modal);
    hits.modal.clear();
    hits.previous_modal_record = hits.modal_record;
    hits.modal_record.is_present = false;
}

void set_scale(UiContext& ctx, std::uint32_t width, std::uint32_t height, float reference_height) {
    const float h = std::isnan(reference_height) ? 1.0f : std::max(reference_height, 1.0f);
    const float w_px = width == 0 ? 1.0f : static_cast<float>(width);
    const float h_px = height == 0 ? 1.0f : static_cast<float>(height);
    ctx.scale = h_px / h;
    ctx.offset_x = 0;
    ctx.offset_y = 0;
    ctx.logical_width = w_px / ctx.scale;
    ctx.logical_height = h;
}

}  // namespace

UiContext::UiContext() : frame_instant(Clock::now()), id(g_next_context_id.fetch_add(1)) {}
UiContext::UiContext(UiContext&&) noexcept = default;
UiContext& UiContext::operator=(UiContext&&) noexcept = default;
UiContext::~UiContext() = default;

std::uint64_t new_widget_id() {
    const std::uint64_t id = g_next_widget_id.fetch_add(1);
    return id == 0 ? 1 : id;
}

void ui_frame_begin(UiContext& ctx, Instant now, std::uint32_t width, std::uint32_t height, float reference_height) {
    ctx.frame_instant = now;
    ctx.caret.is_present = false;
    ctx.axis.current = ctx.axis.next;
    ctx.axis.value = 0;
    ctx.axis.is_taken = false;
    ctx.axis.is_named = false;

    if (ctx.anchors.output_path) anchors_flush(ctx.anchors);

    ++ctx.frame;
    ctx.surface_width = width;
    ctx.surface_height = height;
    set_scale(ctx, width, height, reference_height);

    ctx.layer_counters.fill(0);
    const bool focus_accepted = ctx.flags.focus_targets_accepted;
    const bool caret_allowed = ctx.flags.caret_allowed;
    ctx.flags = FrameFlags{};
    ctx.flags.focus_targets_accepted = focus_accepted;
    ctx.flags.caret_allowed = caret_allowed;
    ctx.clipboard_out.reset();
    ctx.wheel_delta = 0;

    focus_frame_roll(ctx.focus);
    ctx.focus_ring.layer = 255;

    roll_hit_rects(ctx.hits);
    ctx.tooltip.reset();
    ctx.clips.clear();
    ctx.is_tracking_extent = false;
    ctx.groups.clear();

    ctx_clear_records(ctx);

    for (PointerSlot& slot : ctx.pointers) slot.flags &= ~0x00FFFF00u;
}

void ctx_clear_records(UiContext& ctx, std::size_t below_layer) {
    for (std::size_t l = 0; l < std::min(below_layer, kLayerCount); ++l) {
        LayerLists& lists = ctx.layers[l];
        lists.primitives.clear();
        lists.shadows.clear();
        lists.icons_under.clear();
        lists.icons.clear();
        lists.previews.clear();
        lists.stereo_pictures.clear();
        for (auto& pictures : lists.pictures) pictures.clear();
        // Text layouts keep their storage for the next frame's text, so a steady UI does not allocate.
        for (TextEntry& entry : ctx.text[l]) ctx.spare_layouts.push_back(std::move(entry.layout));
        ctx.text[l].clear();
    }
    for (ThumbAtlas& atlas : ctx.thumbs) ++atlas.generation;
}

void ctx_enter_layer(UiContext& ctx, std::uint8_t layer) {
    if (layer == layer::Base || layer >= kLayerCount) return;
    ++ctx.layer_counters[layer];
}

void ctx_leave_layer(UiContext& ctx, std::uint8_t layer) {
    if (layer == layer::Base || layer >= kLayerCount) return;
    if (ctx.layer_counters[layer] > 0) --ctx.layer_counters[layer];
}

std::uint8_t ctx_current_layer(const UiContext& ctx) {
    for (const std::uint8_t layer : kLayerPrecedence)
        if (ctx.layer_counters[layer] > 0) return layer;
    if (ctx.layer_counters[layer::Overlay] > 0) return layer::Overlay;
    return layer::Base;
}

OpacityGroup ctx_group(const UiContext& ctx) {
    if (ctx.groups.empty()) return OpacityGroup{.depth = ctx.base_depth};
    return ctx.groups.back();
}

void ctx_push_group(UiContext& ctx, const GroupStep& step) {
    const OpacityGroup parent = ctx_group(ctx);
    ctx.groups.push_back({
        .bounds = step.bounds ? step.bounds : parent.bounds,
        .alpha = std::clamp(parent.alpha * step.alpha, 0.0f, 1.0f),
        .depth = parent.depth + step.depth,
        .x_offset = parent.x_offset + step.slide,
        .is_interactive = parent.is_interactive && step.is_interactive,
    });
}

void ctx_pop_group(UiContext& ctx) {
    if (!ctx.groups.empty()) ctx.groups.pop_back();
}

const ClipEntry* ctx_clip_in_force(const UiContext& ctx) {
    if (ctx.clips.empty()) return nullptr;
    const ClipEntry& top = ctx.clips.back();
    for (std::size_t i = 0; i < 3; ++i)
        if (ctx.layer_counters[layer::Popup + i] > top.popup_counters[i]) return nullptr;
    return &top;
}

void ctx_push_clip(UiContext& ctx, Rect rect) {
    const float x = rect.x + ctx_group(ctx).x_offset;
    const ClipEntry* in_force = ctx_clip_in_force(ctx);
    const Corners parent = in_force ? in_force->clip : kUnclipped;
    const Corners clip{
        .x0 = max_keep(x, parent.x0),
        .y0 = max_keep(rect.y, parent.y0),
        .x1 = min_keep(x + rect.w, parent.x1),
        .y1 = min_keep(rect.y + rect.h, parent.y1),
    };
    ctx.clips.push_back({.clip = clip,
                         .parent = parent,
                         .popup_counters = {ctx.layer_counters[layer::Popup], ctx.layer_counters[layer::Tooltip],
                                            ctx.layer_counters[layer::Toast]}});
}

void ctx_pop_clip(UiContext& ctx) {
    if (!ctx.clips.empty()) ctx.clips.pop_back();
}

void ctx_add_popup_rect(UiContext& ctx, Rect rect) { ctx.hits.popups.push_back(rect); }

void ctx_add_blocking_rect(UiContext& ctx, Rect rect) {
    if (!ctx_group(ctx).is_interactive) return;
    ctx.hits.blocking.push_back({rect, ctx_current_layer(ctx)});
}

void ctx_add_interest_rect(UiContext& ctx, Rect rect) { ctx.hits.interest.push_back(rect); }
void ctx_add_modal_rect(UiContext& ctx, Rect rect) { ctx.hits.modal.push_back(rect); }
void ctx_request_cursor(UiContext& ctx, std::uint8_t cursor) { ctx.flags.cursor_request = cursor; }

bool pointer_in_any_rect(const UiContext& ctx) {
    for (const PointerSlot& slot : ctx.pointers) {
        if (!slot.is_present) continue;
        for (const Rect& rect : ctx.hits.interest)
            if (contains(rect, slot.x, slot.y)) return true;
    }
    return false;
}

void ctx_extend_content(UiContext& ctx, float bottom) {
    if (!ctx.is_tracking_extent || std::isnan(bottom)) return;
    if (ctx.layer_counters[layer::Popup] || ctx.layer_counters[layer::Tooltip] || ctx.layer_counters[layer::Toast])
        return;
    ctx.extent_bottom = std::max(ctx.extent_bottom, bottom);
}

Corners to_physical(const UiContext& ctx, const Corners& c) {
    return {c.x0 * ctx.scale + ctx.offset_x, c.y0 * ctx.scale + ctx.offset_y, c.x1 * ctx.scale + ctx.offset_x,
            c.y1 * ctx.scale + ctx.offset_y};
}

}  // namespace nuvra::ui

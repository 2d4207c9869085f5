// Local editing: the editor's local and depth-painting tools change the stack's Local operation
// (masked adjustments and their brushes) or its Depth operation (depth strokes and masked areas).
// Each editing step copies the operation out of the stack into a MaskTarget, changes it (a new
// item, one more mask part, a brush stroke or one more point of it, a removed item, a picked
// depth range) and writes it back as one edit the session records. Also what the overlay draws
// of a mask: its anchor and the handles of its parts. Render thread only (the change counter
// excepted). Logs under nuvra::editor::local.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "editor/session.h"

namespace nuvra::editor::local {

using mask_list::Brush;
using mask_list::Mask;
using mask_list::MaskPart;
using mask_list::Point;

enum class MaskMode : std::uint8_t { Local, Depth };

inline constexpr std::size_t kMostLocalAdjustments = 8;
inline constexpr std::string_view kLocalFullKey = "toast.editor.localFull";
inline constexpr std::string_view kMaskPartsFullKey = "toast.editor.maskPartsFull";
// The refusal toasts share one place, so a newer one replaces an older one.
inline constexpr std::string_view kLocalFullToastId = "local-full";
inline constexpr std::uint32_t kLocalFullToastMs = 3000;

// The working copy of the operation being edited.
struct MaskTarget {
    MaskMode mode = MaskMode::Local;
    std::vector<stack::LocalAdjustment> adjustments;  // local mode
    std::vector<depth::DepthItem> depth_items;        // depth mode: strokes and areas in painting order
    std::vector<Brush> brushes;                       // only brushes some brush part uses, each id once
};

// The caller's editor state: the selected item of each mode (local: a position; depth: an area
// index, strokes not counted) and whether one is selected.
struct MaskSelection {
    std::uint64_t local = 0;
    std::uint64_t depth = 0;
    bool is_selected = false;
    std::uint64_t& of(MaskMode mode) { return mode == MaskMode::Local ? local : depth; }
};

// One painted point's settings; `continue_stroke` extends the last stroke instead of starting one.
struct BrushInput {
    float size = 0.04f;
    float feather = 0.5f;
    float flow = 1.0f;
    bool auto_mask = false;
    bool continue_stroke = false;
};

struct MaskHandle {
    enum class Kind : std::uint8_t { RadialFirstRadius, RadialSecondRadius, LinearStart, LinearEnd };
    Kind kind = Kind::RadialFirstRadius;
    std::uint64_t part = 0;
    Point position{};
    bool operator==(const MaskHandle&) const = default;
};

struct BrushStarted {
    std::uint64_t item = 0;
    std::uint64_t part = 0;
    Point point{};
};
struct BrushRefused {
    std::string_view key;  // kLocalFullKey or kMaskPartsFullKey
};
using BrushStep = std::variant<std::monostate, BrushStarted, BrushRefused>;

// The last enabled operation of the mode's kind, copied with its brushes pruned; empty without one.
MaskTarget active_local_masks(const EditStack& stack, MaskMode mode);

// A new item whose only part is `first` (combine add, not inverted): an adjustment of amount 1, or
// an area with the shift effect. Gives whether it was added and its index; local mode refuses a
// ninth adjustment (false, count).
std::pair<bool, std::uint64_t> push_mask_item(MaskTarget& target, MaskPart first);
// False when the mask already has six parts.
bool push_mask_part(Mask& mask, const MaskPart& part);

// The first point of a brush stroke: into the selected item's last brush part (one is added when
// there is none; an erase then adds it in subtract mode and paints normally), or into a new item
// that becomes the selection. Commits as a step of its own and counts the change.
BrushStep begin_brush_stroke(EditorSession& session, std::atomic<std::uint32_t>& change_counter, MaskMode mode,
                             MaskSelection& selection, Point point, const BrushInput& input, bool erase);

// One more point into a brush part of an item; false (and nothing changed) for an index that names
// no item or no brush part, or a continued stroke without a stroke to continue.
bool add_brush_point(MaskTarget& target, std::uint64_t item, std::uint64_t part, Point point, const BrushInput& input,
                     bool erase = false);

// The brush of id `id` (none: a new one) with the point added (on the 1/65536 grid), under the id
// of its new content; none when a continued stroke has nothing to continue.
std::optional<Brush> extend_brush(std::span<const Brush> brushes, std::uint64_t id, Point point, const BrushInput& input,
                                  bool erase);

// Removes an adjustment (local) or an area (depth; by area index); any other index changes nothing.
void remove_mask_item(MaskTarget& target, std::uint64_t item);

// The operation of a target, its brushes pruned.
EditOp mask_target_to_op(MaskTarget target);

// Sets the first depth part of the item's mask to the range 0.1 either side of `depth` (clamped to
// 0..1; not a number: the whole range) as a step of its own. False without such an item or part.
bool pick_depth_range(EditorSession& session, MaskMode mode, std::uint64_t item, float depth);

// The centre of the first radial part or the middle of the first linear part.
std::optional<Point> mask_anchor(const Mask& mask);
// The radius ends of radial parts and the ends of linear parts; `aspect` is width over height.
std::vector<MaskHandle> mask_part_handles(const Mask& mask, float aspect);

// The brushes that the items' brush parts use (depth areas only), each id once, in list order.
std::vector<Brush> prune_local_brushes(std::span<const stack::LocalAdjustment> items, std::vector<Brush> brushes);
std::vector<Brush> prune_depth_brushes(std::span<const depth::DepthItem> items, std::vector<Brush> brushes);

}  // namespace nuvra::editor::local

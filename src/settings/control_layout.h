// The user's arrangement of the control bar's groups: where each placed group stands, how long it
// is, whether it stands upright or is folded away. A group without an entry stands where the bar
// puts it by itself; an empty layout is the bar's own arrangement. Plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace nuvra::settings {

// Written "source", "file-name", "top-right", "bottom-left", "time", "seek-bar", "waveform",
// "lanes", "bottom-right".
enum class BarGroup : std::uint8_t { Source, FileName, TopRight, BottomLeft, Time, SeekBar, Waveform, Lanes, BottomRight };

// Where a group stands along one axis. Written with "at": "start", "end", "after", "before",
// "align-start", "align-end", "align-center", "free".
enum class AxisPlaceKind : std::uint8_t { Start, End, After, Before, AlignStart, AlignEnd, AlignCenter, Free };

struct AxisPlace {
    AxisPlaceKind at = AxisPlaceKind::Start;
    BarGroup group = BarGroup::Source;  // the group placed against (After .. AlignCenter)
    bool from_end = false;              // Free: `share` measures the far edge from the axis end
    std::uint16_t share = 0;            // Free: distance in ten-thousandths of the axis length
    bool operator==(const AxisPlace&) const = default;
};

struct GroupPlace {
    AxisPlace x;
    AxisPlace y;
    std::optional<std::uint16_t> length;  // ten-thousandths of the bar's extent; unset: own length
    std::optional<AxisPlace> reach;       // second place along the main axis to stretch up to
    bool upright = false;                 // main axis vertical
    bool folded = false;
    std::optional<std::uint8_t> lines;    // rows across the main axis; unset: own count
    bool operator==(const GroupPlace&) const = default;
};

using ControlLayout = std::map<BarGroup, GroupPlace>;

}  // namespace nuvra::settings

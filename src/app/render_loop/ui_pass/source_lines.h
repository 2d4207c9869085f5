// The facts of the media on screen as the source information shows them: the source's address,
// the picture's size, rate and codec, the stereo layout (or the 2D-to-3D conversion), and the
// sound's codec, channels and rate. Render thread only.
#pragma once

#include <optional>
#include <vector>

#include "app/render_loop/playback/media.h"
#include "ui/source_info/source_info.h"

namespace nuvra::app::render_loop::ui_pass {

// The tabs of the information panel.
enum class InfoTab : std::uint32_t { Picture = 0, Sound = 1 };

// The record the panel's lines come from; the source, sound and depth texts are the lines the pass
// adds around the collected ones.
ui::source_info::SourceFacts source_facts(const playback::PlayingMedia& playing);

// The lines of one tab: the picture's tab has the source first, the collected lines, then the
// depth line; the sound's tab the sound line (or that there is none).
std::vector<ui::source_info::InfoLine> info_lines(const ui::source_info::SourceFacts& facts, InfoTab tab);

}  // namespace nuvra::app::render_loop::ui_pass

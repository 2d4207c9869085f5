// src/gpu/display_color.h: the switch that makes the program treat every display as SDR.
// Read once per process, on first use; any thread.
#pragma once

namespace nuvra::gpu {

// True when NUVRA_FORCE_SDR is exactly "1": the display colour is then overridden as that of an
// SDR display (no HDR capability, SDR white scale 1.0) wherever it is read. The first call logs
// at info level "NUVRA_FORCE_SDR is set: the display is treated as SDR" when it is on; changing
// the variable later has no effect.
bool force_sdr();

// Whether an environment switch's value turns it on: only the single character "1" does
// (unset, empty, "true", "01" and the rest are off).
bool is_switch_on(const char* value);

}  // namespace nuvra::gpu

// The picture the window shows while the program starts: the program's logo, compiled in and
// decoded once by main before the window exists. Any thread may read it afterwards.
#pragma once

#include <cstdint>

#include "ui/baked/baked.h"

namespace nuvra::main {

// 8-bit RGBA pixels, rows top to bottom without padding.
using SplashPicture = ui::baked::Picture;

// Decodes the compiled-in logo (640 x 400) into the set-once slot; on failure logs a warning and
// leaves the slot without a picture. Main thread, before the window exists; later calls do nothing.
void prepare_boot_splash();

// The slot: null before `prepare_boot_splash` and when decoding failed.
const SplashPicture* boot_splash_picture();

}  // namespace nuvra::main

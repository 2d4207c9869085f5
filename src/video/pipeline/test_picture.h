// A built-in stereo picture for showing the pipeline at work without a source: two eyes side by
// side, each with 75% colour bars over its upper two thirds and a white disc on dark grey below,
// the disc moved towards the middle of the pair so that it stands in front of the screen.
// Planar 4:2:0, BT.709 limited range. Pure, any thread.
#pragma once

#include <array>
#include <memory>

#include "ffmpeg_util/decoded_frame.h"
#include "video/pipeline/types.h"

namespace nuvra::video::pipeline {

// The eye's colours (encoded, 0..1): the bars left to right, the ground below them, the disc.
inline constexpr std::array<std::array<float, 3>, 7> kTestBars{{
    {0.75f, 0.75f, 0.75f}, {0.75f, 0.75f, 0.0f}, {0.0f, 0.75f, 0.75f}, {0.0f, 0.75f, 0.0f},
    {0.75f, 0.0f, 0.75f},  {0.75f, 0.0f, 0.0f},  {0.0f, 0.0f, 0.75f},
}};
inline constexpr std::array<float, 3> kTestGround{0.1f, 0.1f, 0.1f};
inline constexpr std::array<float, 3> kTestDisc{1.0f, 1.0f, 1.0f};

// The pair for eyes of `eye` size (each side even, at least 16): 2 x eye.width wide.
std::shared_ptr<ffmpeg_util::DecodedFrame> make_test_picture(PixelSize eye);

}  // namespace nuvra::video::pipeline

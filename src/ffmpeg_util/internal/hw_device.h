// Hardware decoding devices for the video decoder (VAAPI on Linux).
#pragma once

#include "ffmpeg_util/av_owners.h"

extern "C" {
struct AVCodec;
}

namespace nuvra::ffmpeg_util::internal {

// Attaches a VAAPI device to `context` when `codec` can decode through it and a device opens.
// Returns whether hardware decoding is set up; on false the context decodes in software.
bool attach_vaapi(AVCodecContext* context, const AVCodec* codec);

// Copies a hardware picture into system memory; software pictures pass through untouched.
// Returns the picture to read (either `frame` or `scratch`).
AvResult<const AVFrame*> download_if_hardware(const AVFrame* frame, AVFrame* scratch);

}  // namespace nuvra::ffmpeg_util::internal

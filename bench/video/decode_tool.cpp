// Decodes the file named on the command line and prints the number of pictures. With --upload
// the decoder writes into the video pipeline's pool and every picture is uploaded into the
// pipeline's plane textures (a GPU copy), as the player does.
#include <cstdio>
#include <cstring>
#include <memory>

#include "decode_count.h"
#include "gpu_target.h"
#include "video/pipeline/pipeline.h"

int main(int argc, char** argv) {
    using namespace nuvra;
    const bool upload = argc == 3 && std::strcmp(argv[2], "--upload") == 0;
    if (argc != 2 && !upload) {
        std::fprintf(stderr, "usage: video_decode_tool FILE [--upload]\n");
        return 2;
    }
    bench::DecodeCount count;
    if (!upload) {
        count = bench::decode_file(argv[1]);
    } else {
        std::string error;
        auto gpu = bench::open_bench_device(error);
        if (!gpu) {
            std::fprintf(stderr, "video_decode_tool: %s\n", error.c_str());
            return 1;
        }
        const video::pipeline::GatedQueue queue(gpu->device.queue());
        auto pipeline = video::pipeline::VideoPipeline::build(gpu->device, queue, {.source = {64, 64}, .output = {64, 64},
                                                                                   .colour_size = {64, 64}, .depth_size = 64});
        if (!pipeline) {
            std::fprintf(stderr, "video_decode_tool: %s\n", pipeline.error().message.c_str());
            return 1;
        }
        std::string upload_error;
        count = bench::decode_file(argv[1], pipeline->frame_pool(), [&](ffmpeg_util::DecodedFrame&& picture) {
            if (auto uploaded = pipeline->upload_picture(std::make_shared<const ffmpeg_util::DecodedFrame>(std::move(picture)));
                !uploaded && upload_error.empty())
                upload_error = uploaded.error().message;
        });
        if (count.error.empty()) count.error = upload_error;
    }
    if (!count.error.empty()) {
        std::fprintf(stderr, "video_decode_tool: %s\n", count.error.c_str());
        return 1;
    }
    std::printf("%llu pictures\n", static_cast<unsigned long long>(count.pictures));
    return 0;
}

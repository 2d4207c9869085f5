// Decodes the file named on the command line to pictures in memory and prints their count.
#include <cstdio>

#include "decode_count.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: video_decode_tool FILE\n");
        return 2;
    }
    const auto count = nuvra::bench::decode_file(argv[1]);
    if (!count.error.empty()) {
        std::fprintf(stderr, "video_decode_tool: %s\n", count.error.c_str());
        return 1;
    }
    std::printf("%llu pictures\n", static_cast<unsigned long long>(count.pictures));
    return 0;
}

// A stand-in for the Katanga viewer: waits for frames published through the hand-off's shared
// memory and checks the colour at the middle of each eye's half.
//   katanga_consumer MAPPING SEMAPHORE FRAMES TIMEOUT_S LEFT RIGHT
// LEFT and RIGHT are "yellow", "blue", "red", "cyan", "white" or "black". Exit 0: the frames came
// and the colours match; 1: a colour is wrong; 2: no frame in time or no hand-off to read.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "native/display/katanga_wire.h"

namespace katanga = nuvra::native::display::katanga;

namespace {

struct Bgra {
    unsigned b, g, r, a;
};

bool matches(const std::string& name, Bgra c) {
    const bool hi_r = c.r > 200, hi_g = c.g > 200, hi_b = c.b > 200, lo_r = c.r < 50, lo_g = c.g < 50, lo_b = c.b < 50;
    if (name == "yellow") return hi_r && hi_g && lo_b;
    if (name == "blue") return lo_r && lo_g && hi_b;
    if (name == "red") return hi_r && lo_g && lo_b;
    if (name == "cyan") return lo_r && hi_g && hi_b;
    if (name == "white") return hi_r && hi_g && hi_b;
    if (name == "black") return lo_r && lo_g && lo_b;
    return false;
}

bool wait_frame(sem_t* ready, int timeout_s) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_s;
    while (sem_timedwait(ready, &deadline) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: katanga_consumer MAPPING SEMAPHORE FRAMES TIMEOUT_S LEFT RIGHT\n");
        return 2;
    }
    const int frames = std::stoi(argv[3]), timeout_s = std::stoi(argv[4]);
    sem_t* ready = sem_open(argv[2], 0);
    int fd = -1;
    for (int tries = 0; (ready == SEM_FAILED || fd < 0) && tries < timeout_s * 10; ++tries) {
        if (ready == SEM_FAILED) ready = sem_open(argv[2], 0);
        if (fd < 0) fd = shm_open(argv[1], O_RDONLY, 0);
        if (ready == SEM_FAILED || fd < 0) usleep(100000);
    }
    if (ready == SEM_FAILED || fd < 0) {
        std::fprintf(stderr, "no hand-off named %s / %s\n", argv[1], argv[2]);
        return 2;
    }
    for (int i = 0; i < frames; ++i)
        if (!wait_frame(ready, timeout_s)) {
            std::fprintf(stderr, "frame %d did not come within %d s\n", i + 1, timeout_s);
            return 2;
        }
    struct stat facts {};
    fstat(fd, &facts);
    if (static_cast<std::size_t>(facts.st_size) < katanga::kHeaderBytes || (facts.st_mode & 0077) != 0) {
        std::fprintf(stderr, "the mapping is %lld bytes with mode %o\n", static_cast<long long>(facts.st_size), facts.st_mode & 0777);
        return 1;
    }
    const std::size_t size = static_cast<std::size_t>(facts.st_size);
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) return 2;
    const auto& header = *static_cast<const katanga::Header*>(mapping);
    if (std::memcmp(header.magic, katanga::kMagic, sizeof katanga::kMagic) != 0 || header.version != katanga::kVersion ||
        header.format != katanga::kFormatBgra8 || katanga::mapping_bytes(header.width, header.height) > size) {
        std::fprintf(stderr, "the header does not describe a picture in the mapping\n");
        return 1;
    }
    // A whole frame: the same even sequence before and after the copy.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(header.stride_bytes) * header.height);
    for (;;) {
        const std::uint64_t before = header.sequence.load(std::memory_order_acquire);
        if (before % 2 != 0) continue;
        std::memcpy(picture.data(), static_cast<const std::uint8_t*>(mapping) + katanga::kHeaderBytes, picture.size());
        if (header.sequence.load(std::memory_order_acquire) == before) break;
    }
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = picture.data() + static_cast<std::size_t>(y) * header.stride_bytes + x * 4;
        return Bgra{p[0], p[1], p[2], p[3]};
    };
    const std::uint32_t eye = header.width / 2, y = header.height / 2;
    const Bgra left = at(eye / 2, y), right = at(eye + eye / 2, y);
    std::printf("%ux%u, %llu frames published; left %u,%u,%u right %u,%u,%u (RGB)\n", header.width, header.height,
                static_cast<unsigned long long>(header.frames_published), left.r, left.g, left.b, right.r, right.g, right.b);
    return matches(argv[5], left) && matches(argv[6], right) ? 0 : 1;
}

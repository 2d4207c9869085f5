// libFuzzer target: any bytes as a zip, tar, tar.gz or gzip file (chosen by the first byte), opened
// through the archive index; every member is read (the first MiB) and seeked back into.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "input/archive/archive.h"

using namespace nuvra::input::archive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kNames[] = {"zip", "tar", "tar.gz", "gz"};
    const std::string path = "/dev/shm/nuvra-archive-fuzz-" + std::to_string(getpid()) + "." + kNames[data[0] % 4];
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    auto archive = open_archive(path);
    if (archive) {
        std::vector<std::uint8_t> buffer(1 << 16);
        for (const ArchiveMember& member : (*archive)->members) {
            (void)archive_find_member(**archive, member.name);
            (void)list_archive_folder(**archive, member.name);
            auto reader = read_archive_member(**archive, member);
            if (!reader) continue;
            std::size_t total = 0;
            while (total < (1u << 20)) {
                auto n = reader->read(buffer);
                if (!n || *n == 0) break;
                total += *n;
            }
            if (reader->seek(SeekOrigin::Start, total / 2)) (void)reader->read(buffer);
        }
    }
    unlink(path.c_str());
    return 0;
}

#include "input/resilient_file/bluray_hooks.h"

extern "C" {
#include <libbluray/bluray.h>
#include <libbluray/filesystem.h>
}

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/utf8.h"

namespace nuvra::input::resilient_file {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kBlockBytes = 2048;

// Joins a path libbluray gives (leading "/" and "\" dropped) to the root; nothing when it is not
// UTF-8 text.
std::optional<fs::path> join(const fs::path& root, const char* relative) {
    if (!relative) return std::nullopt;
    std::string_view rest(relative);
    if (!utf8::is_valid(rest)) return std::nullopt;
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string text(rest);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return root / text;
}

struct DirSnapshot {
    std::vector<std::string> names;
    std::size_t next = 0;
};

void close_dir(BD_DIR_H* dir) {
    delete static_cast<DirSnapshot*>(dir->internal);
    delete dir;
}

int read_dir(BD_DIR_H* dir, BD_DIRENT* entry) {
    if (!entry) return -1;
    auto& snapshot = *static_cast<DirSnapshot*>(dir->internal);
    if (snapshot.next >= snapshot.names.size()) return 1;
    const std::string& name = snapshot.names[snapshot.next++];
    std::memcpy(entry->d_name, name.c_str(), name.size() + 1);
    return 0;
}

ResilientFile& file_of(BD_FILE_H* file) { return *static_cast<ResilientFile*>(file->internal); }

void close_file(BD_FILE_H* file) {
    delete static_cast<ResilientFile*>(file->internal);
    delete file;
}

int64_t read_file(BD_FILE_H* file, uint8_t* buffer, int64_t size) {
    if (size < 0) return -1;
    if (size == 0) return 0;
    ResilientFile& reader = file_of(file);
    std::int64_t done = 0;
    while (done < size) {
        auto got = reader.read(std::span(buffer + done, static_cast<std::size_t>(size - done)));
        if (!got) return done == 0 ? -1 : done;
        if (*got == 0) break;
        done += static_cast<std::int64_t>(*got);
    }
    return done;
}

int64_t seek_file(BD_FILE_H* file, int64_t offset, int32_t origin) {
    ResilientFile& reader = file_of(file);
    archive::SeekOrigin from = archive::SeekOrigin::Start;
    if (origin == SEEK_SET) {
        if (offset < 0) return -1;
    } else if (origin == SEEK_CUR) {
        from = archive::SeekOrigin::Current;
    } else if (origin == SEEK_END) {
        from = archive::SeekOrigin::End;
    } else {
        return -1;
    }
    auto position = reader.seek(from, offset);
    if (!position || *position > static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max())) return -1;
    return static_cast<int64_t>(*position);
}

int64_t tell_file(BD_FILE_H* file) {
    const std::uint64_t position = file_of(file).position();
    return position > static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max()) ? -1
                                                                                       : static_cast<int64_t>(position);
}

}  // namespace

Result<std::unique_ptr<BlurayImageSource>> BlurayImageSource::open(const fs::path& image) {
    auto file = ResilientFile::open(image, open_shared_file(image), plain_file_opener());
    if (!file) return std::unexpected(file.error());
    return std::unique_ptr<BlurayImageSource>(new BlurayImageSource(std::move(*file)));
}

bool BlurayImageSource::attach(bluray* disc) { return bd_open_stream(disc, this, read_blocks) != 0; }

int BlurayImageSource::read_blocks(void* handle, void* buffer, int first, int count) {
    if (first < 0 || count < 0) return -1;
    auto& source = *static_cast<BlurayImageSource*>(handle);
    std::lock_guard lock(source.mutex_);
    source.file_.set_position(static_cast<std::uint64_t>(first) * kBlockBytes);
    if (count == 0) return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t want = static_cast<std::uint64_t>(count) * kBlockBytes;
    std::uint64_t done = 0;
    while (done < want) {
        auto got = source.file_.read(std::span(bytes + done, static_cast<std::size_t>(want - done)));
        if (!got) {
            if (done == 0) return -1;
            break;
        }
        if (*got == 0) break;
        done += *got;
    }
    return static_cast<int>(std::min<std::uint64_t>(done / kBlockBytes, std::numeric_limits<int>::max()));
}

namespace {
BD_DIR_H* dir_hook(void* handle, const char* relative_path) {
    return static_cast<BD_DIR_H*>(BlurayFolderSource::open_dir(handle, relative_path));
}
BD_FILE_H* file_hook(void* handle, const char* relative_path) {
    return static_cast<BD_FILE_H*>(BlurayFolderSource::open_file(handle, relative_path));
}
}  // namespace

bool BlurayFolderSource::attach(bluray* disc) { return bd_open_files(disc, this, dir_hook, file_hook) != 0; }

void* BlurayFolderSource::open_dir(void* handle, const char* relative_path) {
    const auto& source = *static_cast<BlurayFolderSource*>(handle);
    const auto folder = join(source.root_, relative_path);
    if (!folder) return nullptr;
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return nullptr;
    auto snapshot = std::make_unique<DirSnapshot>();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().native();
        if (!utf8::is_valid(name) || name.size() > 255) continue;
        snapshot->names.push_back(name);
    }
    auto* dir = new BD_DIR_H{};
    dir->internal = snapshot.release();
    dir->close = close_dir;
    dir->read = read_dir;
    return dir;
}

void* BlurayFolderSource::open_file(void* handle, const char* relative_path) {
    const auto& source = *static_cast<BlurayFolderSource*>(handle);
    const auto path = join(source.root_, relative_path);
    if (!path) return nullptr;
    auto reader = ResilientFile::open(*path, open_shared_file(source.root_), plain_file_opener());
    if (!reader) return nullptr;
    auto* file = new BD_FILE_H{};
    file->internal = new ResilientFile(std::move(*reader));
    file->close = close_file;
    file->seek = seek_file;
    file->tell = tell_file;
    file->eof = nullptr;
    file->read = read_file;
    file->write = nullptr;
    return file;
}

}  // namespace nuvra::input::resilient_file

// libbluray's file access through ResilientFile, so that a Blu-ray drive that stops answering is
// waited for instead of failing the disc. A disc image is read through one block-read hook over
// one ResilientFile (bd_open_stream); a disc folder through directory and file hooks that open
// every file of the disc as its own ResilientFile (bd_open_files). All readers of one disc share
// the disc's SharedFileEntry, keyed by the image path or the root folder. The hooks never log;
// every failure is libbluray's -1 or a missing handle. The source object must outlive the disc.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/result.h"
#include "input/resilient_file/resilient_file.h"

struct bluray;  // libbluray's BLURAY

namespace nuvra::input::resilient_file {

// A disc image read block by block; the block reads of all libbluray threads are serialised.
class BlurayImageSource {
public:
    static Result<std::unique_ptr<BlurayImageSource>> open(const std::filesystem::path& image);
    // Hands the image to `disc` (bd_open_stream); true when libbluray accepted it.
    bool attach(bluray* disc);

    // The block-read hook: reads `count` 2,048-byte blocks from `first`; whole blocks read, or -1.
    static int read_blocks(void* handle, void* buffer, int first, int count);

private:
    explicit BlurayImageSource(ResilientFile file) : file_(std::move(file)) {}
    std::mutex mutex_;  // guards file_; held for each block read
    ResilientFile file_;
};

// A disc folder (or drive root) whose files are opened one by one under the root.
class BlurayFolderSource {
public:
    explicit BlurayFolderSource(std::filesystem::path root) : root_(std::move(root)) {}
    // Hands the folder to `disc` (bd_open_files); true when libbluray accepted it.
    bool attach(bluray* disc);
    const std::filesystem::path& root() const { return root_; }

    // The hooks, with libbluray's handle types behind void pointers (BD_DIR_H*, BD_FILE_H*).
    static void* open_dir(void* handle, const char* relative_path);
    static void* open_file(void* handle, const char* relative_path);

private:
    std::filesystem::path root_;
};

}  // namespace nuvra::input::resilient_file

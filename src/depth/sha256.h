// SHA-256 of files and of streams written block by block (model downloads hash while writing).
// One Sha256 has one owner thread; sha256_file_hex may run on any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"

namespace nuvra::depth {

// A running digest. Move-only.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed so far as 64 lower-case hex digits; the context starts afresh.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of the whole file, read in 64 KiB blocks. Errors: the open or read failure.
Result<std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace nuvra::depth

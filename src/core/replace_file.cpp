#include "core/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/fd.h"

namespace nuvra {
namespace fs = std::filesystem;
namespace {

std::unexpected<ReplaceError> failed(ReplaceStep step, const fs::path& temporary, Error error) {
    return std::unexpected(ReplaceError{step, temporary, std::move(error)});
}

// Opens the temporary: a unique new file, or the caller's fixed name emptied.
std::expected<UniqueFd, ReplaceError> open_temporary(const fs::path& file, const ReplaceOptions& options,
                                                     fs::path& temporary) {
    if (!options.temporary.empty()) {
        temporary = options.temporary;
        // The caller's lock keeps other writers away, so what is at the name is a leftover.
        ::unlink(temporary.c_str());
        auto fd = open_fd(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, options.mode);
        if (!fd) return failed(ReplaceStep::Create, temporary, fd.error());
        return std::move(*fd);
    }
    std::string name = file.string() + ".XXXXXX";
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return failed(ReplaceStep::Create, fs::path(), system_error(errno));
    temporary = name;
    return fd;
}

Result<void> write_flushed(UniqueFd fd, std::string_view bytes, mode_t mode) {
    if (::fchmod(fd.get(), mode) != 0) return std::unexpected(system_error(errno));  // an older file may be wider
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    if (::fsync(fd.get()) != 0) return std::unexpected(system_error(errno));
    return fd.close();
}

}  // namespace

std::expected<void, ReplaceError> replace_file(const fs::path& file, std::string_view bytes,
                                               const ReplaceOptions& options) {
    fs::path temporary;
    auto fd = open_temporary(file, options, temporary);
    if (!fd) return std::unexpected(fd.error());
    if (auto written = write_flushed(std::move(*fd), bytes, options.mode); !written) {
        ::unlink(temporary.c_str());
        return failed(ReplaceStep::Write, temporary, written.error());
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const Error error = system_error(errno);
        ::unlink(temporary.c_str());
        return failed(ReplaceStep::Rename, temporary, error);
    }
    // Make the rename itself durable; the new content is in place either way.
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    if (auto dir = open_fd(folder, O_RDONLY | O_DIRECTORY)) ::fsync(dir->get());
    return {};
}

}  // namespace nuvra

// Reading list files from disk, nested lists included, into playlist entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/ascii.h"
#include "core/fd.h"
#include "core/text_encoding/text_encoding.h"
#include "core/url/url.h"
#include "input/archive/path_forms.h"
#include "logging/logging.h"
#include "playlist/list_file/reading.h"

namespace nuvra::playlist::list_file {
namespace {

namespace fs = std::filesystem;
constexpr const char* kLogTarget = "nuvra::playlist";
constexpr std::array<std::uint8_t, 16> kAsfHeaderGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::string_view kListExtensions[] = {"m3u", "m3u8", "pls", "wpl", "asx", "wax",
                                                "wvx", "dpl",  "cue", "xspf", "mpcpl"};
constexpr std::size_t kMaxTotalEntries = 1'000'000;

ListFileError io_error(Error error) { return ListFileError{ListFileError::Kind::Io, std::move(error)}; }

// A Windows Media file with a list extension begins with the ASF header object.
bool begins_with_asf_header(std::string_view bytes) {
    return bytes.size() >= kAsfHeaderGuid.size() &&
           std::equal(kAsfHeaderGuid.begin(), kAsfHeaderGuid.end(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

// At most kMaxListFileBytes + 1 bytes of a regular file on disk, or of an archive member.
std::expected<std::string, ListFileError> read_capped(const fs::path& path) {
    std::string bytes;
    auto fd = open_fd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd) {
        struct stat info{};
        if (::fstat(fd->get(), &info) != 0) return std::unexpected(io_error(system_error(errno)));
        if (!S_ISREG(info.st_mode)) return std::unexpected(io_error(Error(ErrorKind::InvalidInput, "not a regular file")));
        std::array<char, 65536> chunk{};
        while (bytes.size() <= kMaxListFileBytes) {
            const ssize_t n = ::read(fd->get(), chunk.data(), chunk.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(io_error(system_error(errno)));
            }
            if (n == 0) break;
            bytes.append(chunk.data(), static_cast<std::size_t>(n));
            if (begins_with_asf_header(bytes)) break;  // a medium: the rest is not needed
        }
        return bytes;
    }
    if (fd.error().kind != ErrorKind::NotFound) return std::unexpected(io_error(fd.error()));
    auto reader = input::archive::open_media_reader(path);
    if (!reader) return std::unexpected(io_error(fd.error()));
    std::array<std::uint8_t, kAsfHeaderGuid.size()> first{};
    auto head = (*reader)->read(first);
    if (!head) return std::unexpected(io_error(head.error()));
    bytes.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(*head));
    if (begins_with_asf_header(bytes)) return bytes;
    auto member = input::archive::read_to_end(**reader, kMaxListFileBytes + 1 - bytes.size());
    if (!member) {
        if (member.error().kind == ErrorKind::InvalidData) return std::unexpected(ListFileError{ListFileError::Kind::TooLarge, {}});
        return std::unexpected(io_error(member.error()));
    }
    bytes.append(member->begin(), member->end());
    return bytes;
}

fs::path canonical_or_same(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

struct ReadState {
    std::vector<fs::path> stack;
    PresenceCache cache;
    ListReadResult result;
};

void append_entry(ReadState& state, std::string locator, const ListFileEntry& item, bool keep_clip) {
    PlaylistEntry entry = make_entry(std::move(locator));
    entry.title = item.title;
    if (keep_clip) entry.clip = item.clip;
    state.result.entries.push_back(std::move(entry));
}

void resolve_list_entries(const std::vector<ListFileEntry>& items, const fs::path& list_path, ReadState& state);

void read_nested_list(const ListFileEntry& item, const std::string& locator, ReadState& state) {
    const fs::path canonical = canonical_or_same(locator);
    const bool is_repeat = std::ranges::any_of(state.stack, [&](const fs::path& p) { return p == canonical; });
    if (is_repeat || state.stack.size() >= kMaxListNesting) {
        NUVRA_LOG_WARN(kLogTarget, "playlist: '{}' is already being read or nests too deeply; skipped", locator);
        ++state.result.skipped;
        return;
    }
    auto nested = read_list_text(locator);
    if (!nested) {
        NUVRA_LOG_WARN(kLogTarget, "playlist: nested list '{}': {}", locator, nested.error().text());
        ++state.result.skipped;
        return;
    }
    if (!*nested) {
        append_entry(state, locator, item, false);
        return;
    }
    state.stack.push_back(canonical);
    resolve_list_entries(**nested, locator, state);
    state.stack.pop_back();
}

void resolve_list_entries(const std::vector<ListFileEntry>& items, const fs::path& list_path, ReadState& state) {
    const fs::path folder = list_path.parent_path();
    for (const ListFileEntry& item : items) {
        if (state.result.entries.size() >= kMaxTotalEntries) return;
        std::optional<std::string> locator = resolve_list_entry(item, item.path, folder, state.cache);
        for (std::size_t i = 0; !locator && i < item.alternates.size(); ++i)
            locator = resolve_list_entry(item, item.alternates[i], folder, state.cache);
        if (!locator) {
            NUVRA_LOG_DEBUG(kLogTarget, "playlist: cannot open entry '{}'", url::redact_url_credentials(item.path));
            ++state.result.skipped;
            continue;
        }
        if (!is_list_file_path(*locator)) append_entry(state, std::move(*locator), item, true);
        else read_nested_list(item, *locator, state);
    }
}

std::optional<std::string> lowercase_extension(std::string_view path) {
    const std::string name = fs::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
    return ascii::to_lower(std::string_view(name).substr(dot + 1));
}

}  // namespace

std::string ListFileError::text() const {
    switch (kind) {
    case Kind::Io: return "cannot read the playlist: " + io.message;
    case Kind::TooLarge: return "the playlist is larger than 256 MB";
    case Kind::NothingPlayable: return "the playlist names nothing that can be played";
    }
    return "cannot read the playlist: " + io.message;
}

bool is_list_file_path(std::string_view path) {
    if (url::is_stream_locator(path)) return false;
    const auto extension = lowercase_extension(path);
    return extension && std::ranges::find(kListExtensions, *extension) != std::end(kListExtensions);
}

std::expected<std::optional<std::vector<ListFileEntry>>, ListFileError> read_list_text(const fs::path& path) {
    auto bytes = read_capped(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (begins_with_asf_header(*bytes)) return std::optional<std::vector<ListFileEntry>>();
    if (bytes->size() > kMaxListFileBytes) return std::unexpected(ListFileError{ListFileError::Kind::TooLarge, {}});
    return detect_list_file(text_encoding::decode_text_bytes(*bytes));
}

std::expected<std::optional<ListReadResult>, ListFileError> load_list_file(const fs::path& path) {
    auto items = read_list_text(path);
    if (!items) return std::unexpected(items.error());
    if (!*items) return std::optional<ListReadResult>();
    ReadState state;
    state.stack.push_back(canonical_or_same(path));
    resolve_list_entries(**items, path, state);
    return std::optional<ListReadResult>(std::move(state.result));
}

}  // namespace nuvra::playlist::list_file

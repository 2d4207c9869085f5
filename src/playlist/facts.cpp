// Reading entry facts: sizes and modification times from the file system, capture times from
// EXIF blocks, movie headers and Matroska Info elements.
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "core/byte_order.h"
#include "core/thread.h"
#include "core/url/url.h"
#include "input/archive/path_forms.h"
#include "input/isobmff/isobmff.h"
#include "input/photo_meta/photo_meta.h"
#include "logging/logging.h"
#include "media_title/matroska_edition/matroska_edition.h"
#include "playlist/facts.h"

namespace nuvra::playlist {
namespace {

namespace fs = std::filesystem;
using input::archive::MediaReader;
namespace mkv = media_title::matroska_edition;
constexpr const char* kLogTarget = "nuvra::playlist";
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr std::int64_t kSecondsFrom1904To1970 = 2'082'844'800;
constexpr std::int64_t kSecondsFrom1970To2001 = 978'307'200;

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "+02:00" as seconds east of UTC.
std::optional<std::int64_t> exif_offset(std::span<const std::uint8_t> text) {
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
    auto digits = [&](std::size_t at) -> std::optional<int> {
        if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return std::nullopt;
        return (text[at] - '0') * 10 + (text[at + 1] - '0');
    };
    const auto hours = digits(1), minutes = digits(4);
    if (!hours || !minutes || *hours > 14 || *minutes > 59) return std::nullopt;
    const std::int64_t seconds = *hours * 3600 + *minutes * 60;
    return text[0] == '-' ? -seconds : seconds;
}

std::optional<std::int64_t> movie_creation_time(MediaReader& reader) {
    const auto length = reader.stream_len();
    if (!length) return std::nullopt;
    const auto moov = input::isobmff::find_box(reader, 0, *length, input::isobmff::fourcc("moov"));
    if (!moov) return std::nullopt;
    const auto mvhd = input::isobmff::find_box(reader, moov->first, moov->second, input::isobmff::fourcc("mvhd"));
    if (!mvhd) return std::nullopt;
    std::array<std::uint8_t, 12> head{};
    if (!input::archive::seek_to(reader, mvhd->first) || !input::archive::read_exact(reader, head)) return std::nullopt;
    std::int64_t created = 0;
    if (head[0] == 1) created = static_cast<std::int64_t>(bytes::be64(head, 4));
    else if (head[0] == 0) created = bytes::be32(head, 4);
    else return std::nullopt;
    if (created <= 0) return std::nullopt;
    return created - kSecondsFrom1904To1970;
}

std::optional<std::int64_t> matroska_date(MediaReader& reader) {
    const auto head_bytes = input::archive::read_stream_head(reader, mkv::kHeadBytes);
    if (!head_bytes) return std::nullopt;
    const std::span<const std::uint8_t> head = *head_bytes;
    mkv::ElementHeader header;
    if (mkv::parse_element_header(head, 0, header) != mkv::HeaderParse::Ok || !header.is_size_known ||
        header.size > head.size() - header.header_length)
        return std::nullopt;
    std::size_t position = header.header_length + header.size;
    if (mkv::parse_element_header(head, position, header) != mkv::HeaderParse::Ok || header.id != 0x18538067)
        return std::nullopt;
    position += header.header_length;
    for (std::size_t children = 0;; ++children) {
        if (mkv::parse_element_header(head, position, header) != mkv::HeaderParse::Ok || !header.is_size_known)
            return std::nullopt;
        if (header.id == 0x1549A966) break;  // Info
        if (header.id == 0x1F43B675 || children >= 4096 || header.size > head.size() - position - header.header_length)
            return std::nullopt;
        position += header.header_length + header.size;
    }
    const std::size_t info_start = position + header.header_length;
    const std::size_t info_end = info_start + static_cast<std::size_t>(std::min<std::uint64_t>(header.size, head.size() - info_start));
    for (std::size_t at = info_start; at < info_end;) {
        mkv::ElementHeader child;
        if (mkv::parse_element_header(head.first(info_end), at, child) != mkv::HeaderParse::Ok || !child.is_size_known)
            return std::nullopt;
        if (child.id == 0x4461) {  // DateUTC
            if (child.size != 8 || at + child.header_length + 8 > info_end) return std::nullopt;
            const auto ns = static_cast<std::int64_t>(bytes::be64(head, at + child.header_length));
            const std::int64_t seconds = ns / 1'000'000'000 - (ns % 1'000'000'000 < 0 ? 1 : 0);
            return seconds + kSecondsFrom1970To2001;
        }
        if (child.size > info_end - at - child.header_length) return std::nullopt;
        at += child.header_length + child.size;
    }
    return std::nullopt;
}

std::optional<std::int64_t> modified_seconds(const std::string& locator) {
    fs::path file = locator;
    if (const auto split = input::archive::split_container_path(locator)) file = split->archive;
    struct stat info{};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    std::int64_t seconds = info.st_mtim.tv_sec;
    if (seconds < 0 && info.st_mtim.tv_nsec > 0) ++seconds;  // toward zero
    return seconds;
}

struct WorkItem {
    std::size_t index = 0;
    EntryFacts facts;
};

bool needs_reading(const EntryFacts& facts, SortKeyKind key) {
    if (key == SortKeyKind::Size || key == SortKeyKind::Modified) return facts.basic_state == kFactsNotRead;
    if (key == SortKeyKind::Captured) return facts.basic_state == kFactsNotRead || facts.capture_state == kCaptureNotLookedUp;
    return false;
}

// The results of the workers, in the order they come.
class ResultChannel {
public:
    void send(WorkItem item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        ready_.notify_one();
    }
    void worker_done() {
        std::lock_guard lock(mutex_);
        --workers_;
        ready_.notify_one();
    }
    void set_workers(std::size_t n) {
        std::lock_guard lock(mutex_);
        workers_ = n;
    }
    // The next result, or nothing at the deadline; `is_finished` when every worker ended and
    // nothing is left.
    std::optional<WorkItem> receive_until(std::chrono::steady_clock::time_point deadline, bool& is_finished) {
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, deadline, [&] { return !items_.empty() || workers_ == 0; });
        is_finished = items_.empty() && workers_ == 0;
        if (items_.empty()) return std::nullopt;
        WorkItem item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<WorkItem> items_;  // guarded by mutex_
    std::size_t workers_ = 0;     // guarded by mutex_
};

void read_items(std::span<const std::string> locators, const std::vector<WorkItem>& work, std::atomic<std::size_t>& next,
                SortKeyKind key, ResultChannel& results, const CancelTest& cancel) {
    while (!(cancel && cancel())) {
        const std::size_t i = next.fetch_add(1);
        if (i >= work.size()) break;
        results.send(WorkItem{work[i].index, read_entry_facts(locators[work[i].index], work[i].facts, key)});
    }
    results.worker_done();
}

}  // namespace

std::optional<std::int64_t> exif_capture_time(std::span<const std::uint8_t> block) {
    if (block.size() < 8) return std::nullopt;
    const bool is_little = block[0] == 'I' && block[1] == 'I';
    if (!is_little && !(block[0] == 'M' && block[1] == 'M')) return std::nullopt;
    const std::uint32_t magic = is_little ? bytes::le16(block, 2) : bytes::be16(block, 2);
    if (magic != 42) return std::nullopt;
    const std::uint32_t ifd0 = is_little ? bytes::le32(block, 4) : bytes::be32(block, 4);
    const auto exif = input::photo_meta::tiff_tag_scalar(block, ifd0, is_little, 0x8769);
    if (!exif) return std::nullopt;
    for (const auto& [date_tag, offset_tag] : {std::pair<std::uint16_t, std::uint16_t>{0x9003, 0x9011}, {0x9004, 0x9012}}) {
        const auto text = input::photo_meta::tiff_ascii_tag(block, *exif, is_little, date_tag);
        const auto date = text ? input::photo_meta::parse_exif_datetime(*text) : std::nullopt;
        if (!date) continue;
        std::int64_t seconds = days_from_civil(date->year, date->month, date->day) * 86400 + date->hour * 3600 +
                               date->minute * 60 + date->second;
        const auto offset_text = input::photo_meta::tiff_ascii_tag(block, *exif, is_little, offset_tag);
        if (const auto offset = offset_text ? exif_offset(*offset_text) : std::nullopt) seconds -= *offset;
        return seconds;
    }
    return std::nullopt;
}

std::optional<std::int64_t> capture_time_of(const fs::path& path) {
    auto reader = input::archive::open_media_reader(path);
    if (!reader) return std::nullopt;
    std::array<std::uint8_t, 12> head{};
    if (!input::archive::read_exact(**reader, head)) return std::nullopt;
    const std::string_view box(reinterpret_cast<const char*>(head.data()) + 4, 4);
    if (head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3) return matroska_date(**reader);
    if (box == "ftyp") {
        if (const auto block = input::isobmff::find_isobmff_exif_item(**reader)) return exif_capture_time(*block);
        return movie_creation_time(**reader);
    }
    if (box == "free" || box == "mdat" || box == "moov" || box == "skip" || box == "wide") return movie_creation_time(**reader);
    const auto container = input::photo_meta::sniff_photo_container(**reader);
    if (!container) return std::nullopt;
    const auto block = input::photo_meta::find_exif_block(*container, **reader);
    return block ? exif_capture_time(*block) : std::nullopt;
}

EntryFacts read_entry_facts(const std::string& locator, EntryFacts facts, SortKeyKind key) {
    const bool is_stream = url::is_stream_locator(locator);
    if (facts.basic_state == kFactsNotRead && !is_stream) {
        if (const auto size = input::archive::virtual_file_len(locator)) {
            facts.size = *size;
            const auto modified = modified_seconds(locator);
            facts.basic_state = modified ? kFactsReadWithTime : kFactsReadNoTime;
            facts.modified = modified.value_or(0);
        }
    }
    if (key == SortKeyKind::Captured && facts.capture_state == kCaptureNotLookedUp) {
        const auto captured = is_stream ? std::nullopt : capture_time_of(locator);
        facts.capture_state = captured ? kCaptureFound : kCaptureNone;
        facts.captured = captured.value_or(0);
    }
    return facts;
}

bool read_playlist_facts(std::span<const std::string> locators, std::span<EntryFacts> facts, SortKeyKind key,
                         const FactsProgress& progress, const CancelTest& cancel) {
    auto report = [&](std::size_t done) {
        if (progress) progress(done);
    };
    std::vector<WorkItem> work;
    for (std::size_t i = 0; i < facts.size() && i < locators.size(); ++i)
        if (needs_reading(facts[i], key)) work.push_back({i, facts[i]});
    if (work.empty()) {
        report(facts.size());
        return true;
    }
    std::size_t done = facts.size() - work.size();
    ResultChannel results;
    std::atomic<std::size_t> next{0};
    const std::size_t wanted = std::min(work.size(), kMaxFactReaders);
    results.set_workers(wanted);
    std::vector<NamedThread> threads;
    for (std::size_t t = 0; t < wanted; ++t) {
        auto thread = NamedThread::start("playlist-read", [&] { read_items(locators, work, next, key, results, cancel); });
        if (!thread) {
            NUVRA_LOG_WARN(kLogTarget, "playlist: reading the files on fewer threads: {}", thread.error().text());
            for (std::size_t missing = t; missing < wanted; ++missing) results.worker_done();
            break;
        }
        threads.push_back(std::move(*thread));
    }
    if (threads.empty()) {
        results.set_workers(1);
        read_items(locators, work, next, key, results, cancel);
    }
    auto last_report = std::chrono::steady_clock::now();
    for (bool is_finished = false; !is_finished;) {
        if (auto item = results.receive_until(std::chrono::steady_clock::now() + kProgressInterval, is_finished)) {
            facts[item->index] = item->facts;
            ++done;
        }
        if (std::chrono::steady_clock::now() - last_report >= kProgressInterval) {
            report(done);
            last_report = std::chrono::steady_clock::now();
        }
    }
    for (NamedThread& thread : threads) thread.join();
    report(done);
    return !(cancel && cancel());
}

}  // namespace nuvra::playlist

#include "detection/insta360/insta360.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/fd.h"
#include "detection/insta360/camera_description.h"
#include "logging/logging.h"

namespace nuvra::detection::insta360 {
namespace {

constexpr std::string_view log_target = "nuvra::detection::insta360";
constexpr std::string_view trailer_signature = "8db42d694ccc418790edff439fe026bf";
constexpr std::uint64_t footer_bytes = 78;
constexpr std::uint64_t header_bytes = 6;
constexpr std::uint64_t max_index_bytes = 1 << 20;
constexpr std::uint64_t max_description_bytes = 1 << 20;
constexpr std::uint64_t max_motion_bytes = 64 << 20;
constexpr int max_walked_headers = 64;
constexpr std::uint8_t record_index = 0, record_description = 1, record_motion = 3;
constexpr std::size_t resting_window = 500;

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

// A plain file read with pread; the descriptor closes with the reader.
class FileReader final : public MediaByteReader {
public:
    explicit FileReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    bool is_open() const { return bool(fd_); }

    std::optional<std::uint64_t> size() override {
        struct stat info {};
        if (fstat(fd_.get(), &info) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(info.st_size);
    }
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n =
                ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    UniqueFd fd_;
};

struct ListedRecord {
    std::uint8_t id;
    std::uint64_t position;  // of its data in the file
    std::uint64_t size;
};

struct Trailer {
    MediaByteReader& reader;
    std::uint64_t file_size;
    std::uint64_t length;  // T: bytes at the end of the file that the trailer occupies
    std::vector<ListedRecord> listed;
    std::vector<std::uint8_t> index;
    bool index_read = false;

    std::uint64_t start() const { return file_size - length; }
    bool is_listed(std::uint8_t id) const {
        return std::any_of(listed.begin(), listed.end(), [id](const ListedRecord& r) { return r.id == id; });
    }
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t position, std::uint64_t size) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
        if (!reader.read_at(position, data)) return std::nullopt;
        return data;
    }
    const ListedRecord* first(std::uint8_t id) const {
        for (const ListedRecord& r : listed)
            if (r.id == id) return &r;
        return nullptr;
    }
};

// Walks the record headers from the footer backwards: each record's data ends where the header
// after it begins, and its own header stands just before its data.
void walk_headers(Trailer& t, std::array<std::uint8_t, 6> header) {
    std::uint64_t data_end = t.file_size - footer_bytes;
    for (int walked = 0;; ++walked) {
        const std::uint8_t id = header[1];
        const std::uint64_t size = le32(&header[2]);
        if (size > data_end || data_end - size < t.start()) return;
        const std::uint64_t data_begin = data_end - size;
        if (size != 0 && (id == record_index || id == record_description || id == record_motion) && !t.is_listed(id))
            t.listed.push_back({id, data_begin, size});
        if (id == record_index && !t.index_read) {
            t.index_read = true;
            if (auto data = t.read(data_begin, std::min(size, max_index_bytes))) t.index = std::move(*data);
        }
        if (walked == max_walked_headers || data_begin < header_bytes) return;
        if (!t.reader.read_at(data_begin - header_bytes, header)) return;
        data_end = data_begin - header_bytes;
    }
}

// Records that the backward walk did not reach but the index names.
void list_indexed_records(Trailer& t) {
    for (std::size_t at = 0; at + 10 <= t.index.size(); at += 10) {
        const std::uint8_t id = t.index[at];
        const std::uint64_t size = le32(&t.index[at + 2]), offset = le32(&t.index[at + 6]);
        if ((id != record_description && id != record_motion) || t.is_listed(id) || size == 0 || offset == 0) continue;
        if (offset < t.length && offset + size <= t.length) t.listed.push_back({id, t.start() + offset, size});
    }
}

std::optional<Insta360Metadata> read_trailer(MediaByteReader& reader, std::uint64_t file_size) {
    std::array<std::uint8_t, footer_bytes> footer{};
    if (!reader.read_at(file_size - footer_bytes, footer)) return std::nullopt;
    Trailer t{reader, file_size, le32(&footer[38]), {}, {}};
    if (file_size < t.length) {
        NUVRA_LOG_WARN(log_target, "insta360: trailer length {} exceeds file size {}", t.length, file_size);
        return std::nullopt;
    }
    walk_headers(t, {footer[0], footer[1], footer[2], footer[3], footer[4], footer[5]});
    if (t.index_read) list_indexed_records(t);

    const ListedRecord* description = t.first(record_description);
    if (!description) return std::nullopt;
    const auto message = t.read(description->position, std::min(description->size, max_description_bytes));
    if (!message) return std::nullopt;
    Insta360Metadata meta = decode_camera_description(*message);
    if (const ListedRecord* motion = t.first(record_motion)) {
        if (const auto samples = t.read(motion->position, std::min(motion->size, max_motion_bytes))) {
            const MotionFormat format = decode_motion_format(*message);
            meta.resting_gravity = insta360_resting_gravity(*samples, format);
            meta.gravity_track = insta360_gravity_track(*samples, format);
        }
    }
    return meta;
}

bool ends_with_signature(MediaByteReader& reader, std::uint64_t file_size) {
    if (file_size < footer_bytes) return false;
    std::array<std::uint8_t, 32> tail{};
    if (!reader.read_at(file_size - tail.size(), tail)) return false;
    return std::memcmp(tail.data(), trailer_signature.data(), tail.size()) == 0;
}

}  // namespace

std::optional<Insta360Metadata> parse_insta360_metadata(MediaByteReader& reader) {
    const auto size = reader.size();
    if (size && ends_with_signature(reader, *size)) return read_trailer(reader, *size);
    return read_insta360_photo(reader);
}

std::optional<Insta360Metadata> parse_insta360_metadata(std::string_view locator) {
    FileReader reader{std::string(locator)};
    if (!reader.is_open()) return std::nullopt;
    return parse_insta360_metadata(reader);
}

std::optional<RestingGravity> insta360_resting_gravity(std::span<const std::uint8_t> record, const MotionFormat& format) {
    const std::size_t sample_bytes = motion_sample_bytes(format);
    if (record.size() < sample_bytes) return std::nullopt;
    if (record.size() % sample_bytes != 0) {
        NUVRA_LOG_WARN(log_target,
                       "insta360: motion record of {} bytes is not a multiple of the {}-byte sample the maker notes "
                       "describe",
                       record.size(), sample_bytes);
        return std::nullopt;
    }
    const std::vector<MotionSample> samples = decode_motion_samples(record, format);
    const std::size_t n = samples.size();
    std::size_t start = 0;
    const auto started = std::find_if(samples.begin(), samples.end(),
                                      [&](const MotionSample& s) { return s.timestamp >= format.start_timestamp; });
    const auto from_start = static_cast<std::size_t>(started - samples.begin());
    if (started != samples.end() && n - from_start >= std::min(n, resting_window)) start = from_start;
    const std::size_t window = std::min(n - start, resting_window);
    const std::size_t step = std::max<std::size_t>(window / 2, 1);
    std::optional<RestingGravity> best;
    double best_error = 0;
    for (std::size_t first = start; first + window <= n; first += step) {
        double mean[3] = {0, 0, 0};
        for (std::size_t i = first; i < first + window; ++i)
            for (std::size_t k = 0; k < 3; ++k) mean[k] += samples[i].accel[k];
        for (double& m : mean) m /= static_cast<double>(window);
        const double e = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
        if (!(e > 2.220446049250313e-16)) continue;
        const double error = std::abs(e - 1);
        if (best && !(error < best_error)) continue;
        best_error = error;
        best = RestingGravity{{static_cast<float>(-mean[0] / e), static_cast<float>(-mean[1] / e), static_cast<float>(-mean[2] / e)},
                              static_cast<float>(error), static_cast<std::uint32_t>(window)};
    }
    return best;
}

}  // namespace nuvra::detection::insta360

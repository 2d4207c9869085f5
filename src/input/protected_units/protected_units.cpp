#include "input/protected_units/protected_units.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "logging/logging.h"

namespace nuvra::input::protected_units {
namespace {

constexpr const char* kLog = "nuvra::input::protected_units";
constexpr std::uint8_t kSync = 0x47;
constexpr std::size_t kPackets = kUnitBytes / kPacketBytes;
constexpr std::size_t kProbeBytes = 3 * kPacketBytes;

}  // namespace

bool blank_protected_unit(std::span<std::uint8_t> unit) {
    if (unit.size() != kUnitBytes || unit[0] < 0x40 || unit[4] != kSync) return false;
    if (unit[196] == kSync && unit[388] == kSync && unit[580] == kSync) return false;  // already readable
    const std::array<std::uint8_t, 4> stamp = {static_cast<std::uint8_t>(unit[0] & 0x3F), unit[1], unit[2], unit[3]};
    for (std::size_t p = 0; p < kPackets; ++p) {
        std::uint8_t* packet = unit.data() + p * kPacketBytes;
        std::memcpy(packet, stamp.data(), 4);
        packet[4] = kSync;  // null packet: PID 0x1FFF, payload only, continuity counter 0
        packet[5] = 0x1F;
        packet[6] = 0xFF;
        packet[7] = 0x10;
        std::memset(packet + 8, 0xFF, kPacketBytes - 8);
    }
    return true;
}

void ProtectedStretches::record(std::uint64_t start, std::uint64_t end, std::uint64_t units) {
    std::lock_guard lock(mutex_);
    for (Stretch& s : stretches_) {
        if (start <= s.end && s.start <= end) {
            const std::uint64_t merged_start = std::min(s.start, start);
            const std::uint64_t merged_end = std::max(s.end, end);
            const std::uint64_t merged_units =
                merged_end > merged_start ? (merged_end - merged_start) / kUnitBytes : std::max(s.units, units);
            if (merged_units > s.units) s = Stretch{merged_start, merged_end, merged_units};
            return;
        }
    }
    stretches_.push_back(Stretch{start, end, units});
    count_.store(stretches_.size(), std::memory_order_release);
    NUVRA_LOG_WARN(kLog, "protected units: a copy-protected stretch at byte {} of {} is skipped", start, name_);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ProtectedStretches::find(std::uint64_t after,
                                                                                std::uint64_t until) const {
    if (count() == 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> best;
    for (const Stretch& s : stretches_) {
        if (s.start <= after || s.start > until) continue;
        const std::pair candidate(s.end, s.units);
        if (!best || candidate > *best) best = candidate;
    }
    return best;
}

void note_protected_stretch(std::uint64_t units) {
    const float megabytes = std::round(static_cast<float>(units) * kUnitBytes / 1e6f * 100.0f) / 100.0f;
    NUVRA_LOG_INFO(kLog,
                   "protected units: reading reached a copy-protected stretch of {} aligned units ({:.2f} MB); the "
                   "picture holds there until the next keyframe behind it",
                   units, megabytes);
}

UnitBlanker::UnitBlanker(std::shared_ptr<ProtectedStretches> stretches)
    : stretches_(std::move(stretches)), unit_(kUnitBytes, 0) {}

void UnitBlanker::close_stretch() {
    if (!is_stretch_open_) return;
    stretches_->record(stretch_start_, stretch_end_, (stretch_end_ - stretch_start_) / kUnitBytes);
    is_stretch_open_ = false;
}

void UnitBlanker::check(std::uint64_t at, std::span<std::uint8_t> piece) {
    if (!blank_protected_unit(piece)) {
        close_stretch();
        return;
    }
    if (is_stretch_open_ && stretch_end_ == at) {
        stretch_end_ = at + kUnitBytes;
        return;
    }
    close_stretch();
    is_stretch_open_ = true;
    stretch_start_ = at;
    stretch_end_ = at + kUnitBytes;
}

Result<std::size_t> UnitBlanker::read(std::span<std::uint8_t> buffer, const UnitReadAt& read_at) {
    std::size_t done = 0;
    auto failed = [&](const Error& error) -> Result<std::size_t> {
        if (done == 0) return std::unexpected(error);
        return done;
    };
    while (done < buffer.size()) {
        if (buffered_length_ > 0 && position_ >= buffered_offset_ && position_ < buffered_offset_ + buffered_length_) {
            const std::size_t from = static_cast<std::size_t>(position_ - buffered_offset_);
            const std::size_t n = std::min(buffer.size() - done, static_cast<std::size_t>(buffered_length_) - from);
            std::memcpy(buffer.data() + done, unit_.data() + from, n);
            position_ += n;
            done += n;
            continue;
        }
        const std::uint64_t unit_start = position_ / kUnitBytes * kUnitBytes;
        if (position_ == unit_start && buffer.size() - done >= kUnitBytes) {
            // Whole units straight into the caller's buffer, checked there.
            const std::size_t want = (buffer.size() - done) / kUnitBytes * kUnitBytes;
            auto got = read_at(unit_start, buffer.subspan(done, want));
            if (!got) return failed(got.error());
            const std::size_t s = *got;
            for (std::size_t at = 0; at < s; at += kUnitBytes) {
                const std::size_t piece = std::min(kUnitBytes, s - at);
                if (piece == kUnitBytes) {
                    check(unit_start + at, buffer.subspan(done + at, kUnitBytes));
                } else {
                    close_stretch();
                }
            }
            if (s < want) close_stretch();
            position_ += s;
            done += s;
            if (s == 0) return done;
            continue;
        }
        auto got = read_at(unit_start, unit_);
        if (!got) {
            buffered_length_ = 0;
            return failed(got.error());
        }
        const std::size_t s = *got;
        if (s == kUnitBytes) check(unit_start, unit_);
        else close_stretch();
        buffered_offset_ = unit_start;
        buffered_length_ = s;
        if (position_ >= unit_start + s) return done;  // the end of the file
    }
    return done;
}

ProtectedUnitReader::ProtectedUnitReader(ResilientFile file)
    : blanker_(std::make_shared<ProtectedStretches>(file.path().filename().string())), file_(std::move(file)) {}

Result<std::size_t> ProtectedUnitReader::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (cached_position_ != offset) {
        file_.set_position(offset);
        cached_position_ = offset;
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto got = file_.read(buffer.subspan(done));
        if (!got) {
            cached_position_.reset();
            if (done == 0) return std::unexpected(got.error());
            return done;
        }
        if (*got == 0) break;
        done += *got;
        *cached_position_ += *got;
    }
    return done;
}

Result<std::size_t> ProtectedUnitReader::read(std::span<std::uint8_t> buffer) {
    return blanker_.read(buffer, [this](std::uint64_t offset, std::span<std::uint8_t> piece) {
        return read_at(offset, piece);
    });
}

Result<std::uint64_t> ProtectedUnitReader::seek(SeekOrigin origin, std::int64_t offset) {
    blanker_.close_stretch();
    auto position = archive::seek_target(origin, offset, blanker_.position(), [&] { return file_.stream_len(); },
                                         "seek before the start of the file");
    if (position) blanker_.set_position(*position);
    return position;
}

Result<std::uint64_t> ProtectedUnitReader::stream_len() {
    blanker_.close_stretch();
    return file_.stream_len();
}

std::uint64_t ProtectedUnitReader::stream_position() {
    blanker_.close_stretch();
    return blanker_.position();
}

std::optional<MediaReaderPtr> probe_protected_units(ResilientFile file) {
    std::array<std::uint8_t, kProbeBytes> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        auto n = file.read(std::span(head).subspan(got));
        if (!n) return std::nullopt;
        if (*n == 0) break;
        got += *n;
    }
    file.set_position(0);
    const bool is_bdav = got >= 389 && head[4] == kSync && head[196] == kSync && head[388] == kSync && head[0] != kSync;
    if (!is_bdav) return std::make_unique<ResilientFile>(std::move(file));
    return std::make_unique<ProtectedUnitReader>(std::move(file));
}

}  // namespace nuvra::input::protected_units

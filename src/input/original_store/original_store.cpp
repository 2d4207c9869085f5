#include "input/original_store/original_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "appdata/appdata.h"
#include "core/assert.h"
#include "core/fd.h"
#include "logging/logging.h"

namespace nuvra::input::original_store {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "nuvra::input::original_store";
constexpr std::string_view kFilePrefix = "nuvra-original-";
constexpr std::string_view kFileSuffix = ".tiles";

std::atomic<std::uint64_t> store_counter{0};

std::uint32_t tiles_for(std::uint32_t pixels) {
    return static_cast<std::uint32_t>((std::uint64_t{pixels} + kTileSide - 1) / kTileSide);
}

OriginalStoreError io_error(std::string step, int error_number) {
    return {.kind = OriginalStoreError::Kind::Io, .step = std::move(step), .cause = system_error(error_number)};
}

bool is_tile_file_name(std::string_view name) {
    return name.size() > kFilePrefix.size() + kFileSuffix.size() && name.starts_with(kFilePrefix) &&
           name.ends_with(kFileSuffix);
}

// Removes the tile files of runs that ended without releasing their stores: a live store holds
// its file's lock, so only files whose lock can be taken are removed.
void sweep_left_files(const fs::path& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::uint32_t removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!is_tile_file_name(name)) continue;
        const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info{};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(dir);
    if (removed > 0) NUVRA_LOG_INFO(kLogTarget, "removed {} tile file(s) that an earlier run left behind", removed);
}

// The cache folder, made owner-only when this call creates it.
Result<fs::path> store_folder() {
    const auto root = appdata::cache_root();
    if (!root) return fail(ErrorKind::NotFound, "no cache folder is known (HOME is not set)");
    std::error_code ec;
    fs::create_directories(root->parent_path(), ec);
    if (mkdir(root->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_error(errno));
    // Once per folder and process: later stores of this run are all locked or released.
    static std::mutex swept_lock;
    static std::set<fs::path> swept;
    std::lock_guard lock(swept_lock);
    if (swept.insert(*root).second) sweep_left_files(*root);
    return *root;
}

// Pieces of a run of pixels that never cross a tile's right edge.
template <class Piece>
void for_each_tile_piece(std::uint32_t x, std::uint32_t count, Piece&& piece) {
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t column = x + done;
        const std::uint32_t length = std::min(count - done, kTileSide - column % kTileSide);
        piece(column, done, length);
        done += length;
    }
}

void write_run(OriginalStore& store, std::uint32_t x, std::uint32_t y, const std::uint8_t* pixels,
               std::uint32_t count) {
    const std::uint32_t bpp = store.bytes_per_pixel();
    std::uint8_t* base = store.bytes().data();
    for_each_tile_piece(x, count, [&](std::uint32_t column, std::uint32_t offset, std::uint32_t length) {
        std::memcpy(base + store.pixel_offset(column, y), pixels + std::size_t{offset} * bpp, std::size_t{length} * bpp);
    });
}

// Writes `count` pixels of a source row down store column `x` from store row `y0` (step +1) or
// up from it (step -1): the quarter-turned orientations. Inside one tile consecutive store rows
// are 256 pixels apart, so the tile is found once per piece.
void write_column(OriginalStore& store, std::uint32_t x, std::uint32_t y0, bool upward, const std::uint8_t* pixels,
                  std::uint32_t count) {
    const std::uint32_t bpp = store.bytes_per_pixel();
    const std::size_t stride = std::size_t{kTileSide} * bpp;
    std::uint8_t* base = store.bytes().data();
    std::uint32_t n = 0;
    while (n < count) {
        const std::uint32_t y = upward ? y0 - n : y0 + n;
        const std::uint32_t in_tile = upward ? y % kTileSide + 1 : kTileSide - y % kTileSide;
        const std::uint32_t length = std::min(count - n, in_tile);
        std::uint8_t* dst = base + store.pixel_offset(x, y);
        for (std::uint32_t i = 0; i < length; ++i) {
            std::memcpy(dst, pixels + std::size_t{n + i} * bpp, bpp);
            dst = upward ? dst - stride : dst + stride;
        }
        n += length;
    }
}

}  // namespace

std::string OriginalStoreError::text() const {
    if (kind == Kind::TooLarge)
        return fmt::format("the original of {}x{} does not fit in a file on this system", width, height);
    return fmt::format("{} failed for the original's temporary file: {}", step, cause.text());
}

std::expected<OriginalStore, OriginalStoreError> OriginalStore::create(std::uint32_t width, std::uint32_t height,
                                                                       OriginalPixelLayout layout) {
    const std::uint64_t across = tiles_for(width);
    const std::uint64_t down = tiles_for(height);
    const std::uint64_t tiles = across * down;  // below 2^50: both below 2^25
    const std::uint64_t tile_bytes = kTilePixels * original_store::bytes_per_pixel(layout);
    if (tiles >= (std::uint64_t{1} << 48) || (tiles != 0 && tile_bytes > UINT64_MAX / tiles) ||
        tiles * tile_bytes > static_cast<std::uint64_t>(PTRDIFF_MAX))
        return std::unexpected(OriginalStoreError{.kind = OriginalStoreError::Kind::TooLarge, .width = width, .height = height});
    const std::uint64_t size = tiles * tile_bytes;

    const auto folder = store_folder();
    if (!folder) return std::unexpected(OriginalStoreError{.kind = OriginalStoreError::Kind::Io, .step = "create", .cause = folder.error()});
    OriginalStore store;
    store.path_ = *folder / fmt::format("{}{}-{}{}", kFilePrefix, getpid(), store_counter.fetch_add(1), kFileSuffix);
    store.fd_ = open(store.path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (store.fd_ < 0) {
        const int error = errno;
        store.path_.clear();
        return std::unexpected(io_error("create", error));
    }
    // A sweep by another process that has just opened the file may hold the lock for a moment.
    while (flock(store.fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    store.width_ = width;
    store.height_ = height;
    store.tiles_across_ = static_cast<std::uint32_t>(across);
    store.tiles_down_ = static_cast<std::uint32_t>(down);
    store.layout_ = layout;
    if (size == 0) return store;
    // A store larger than the free space would fill the disk before the reservation fails.
    if (struct statvfs space {}; fstatvfs(store.fd_, &space) == 0 &&
                                 size > std::uint64_t{space.f_bavail} * space.f_frsize)
        return std::unexpected(io_error("reserve", ENOSPC));
    // Real blocks are reserved up front: a full disk must fail here, not as a fault when a
    // mapped page is first written.
    if (int error = posix_fallocate(store.fd_, 0, static_cast<off_t>(size)); error != 0)
        return std::unexpected(io_error("reserve", error));
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, store.fd_, 0);
    if (view == MAP_FAILED) return std::unexpected(io_error("map", errno));
    store.data_ = static_cast<std::uint8_t*>(view);
    store.size_ = size;
    return store;
}

OriginalStore::OriginalStore(OriginalStore&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)),
      path_(std::exchange(other.path_, {})),
      width_(other.width_),
      height_(other.height_),
      tiles_across_(other.tiles_across_),
      tiles_down_(other.tiles_down_),
      layout_(other.layout_) {}

OriginalStore& OriginalStore::operator=(OriginalStore&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, {});
        width_ = other.width_;
        height_ = other.height_;
        tiles_across_ = other.tiles_across_;
        tiles_down_ = other.tiles_down_;
        layout_ = other.layout_;
    }
    return *this;
}

OriginalStore::~OriginalStore() {
    release();
}

void OriginalStore::release() noexcept {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    if (!path_.empty()) unlink(path_.c_str());  // already gone when a sweep took it: nothing lost
    path_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::uint64_t OriginalStore::pixel_offset(std::uint32_t x, std::uint32_t y) const {
    const std::uint64_t tile = std::uint64_t{y / kTileSide} * tiles_across_ + x / kTileSide;
    const std::uint64_t pixel = tile * kTilePixels + std::uint64_t{y % kTileSide} * kTileSide + x % kTileSide;
    return pixel * bytes_per_pixel();
}

void write_original_rows(OriginalStore& store, std::uint32_t column, std::uint32_t source_width,
                         std::uint32_t source_height, std::uint32_t first_row, std::span<const std::uint8_t> bytes,
                         PictureOrientation orientation) {
    const bool swapped = orientation_swaps_sides(orientation);
    const std::uint32_t turned_width = swapped ? source_height : source_width;
    const std::uint32_t turned_height = swapped ? source_width : source_height;
    NUVRA_ASSERT(turned_height == store.height() && std::uint64_t{column} + turned_width <= store.width(),
                 fmt::format("a turned picture of {}x{} at column {} in {}x{}", turned_width, turned_height, column,
                             store.width(), store.height()));
    const std::uint32_t bpp = store.bytes_per_pixel();
    const std::size_t row_bytes = std::size_t{source_width} * bpp;
    NUVRA_ASSERT(row_bytes == 0 ? bytes.empty() : bytes.size() % row_bytes == 0,
                 fmt::format("{} bytes are not whole rows of {}", bytes.size(), row_bytes));
    const std::uint64_t rows = row_bytes == 0 ? 0 : bytes.size() / row_bytes;
    NUVRA_ASSERT(first_row + rows <= source_height, fmt::format("rows {}+{} past {}", first_row, rows, source_height));

    const std::uint32_t w = source_width;
    const std::uint32_t h = source_height;
    std::vector<std::uint8_t> reversed;
    for (std::uint64_t i = 0; i < rows; ++i) {
        const std::uint32_t r = first_row + static_cast<std::uint32_t>(i);
        const std::uint8_t* row = bytes.data() + i * row_bytes;
        switch (orientation) {
            case 1: write_column(store, column + h - 1 - r, 0, false, row, w); break;
            case 3: write_column(store, column + r, w - 1, true, row, w); break;
            case 6: write_column(store, column + r, 0, false, row, w); break;
            case 7: write_column(store, column + h - 1 - r, w - 1, true, row, w); break;
            case 2:
            case 4:
                reversed.resize(row_bytes);
                for (std::uint32_t n = 0; n < w; ++n)
                    std::memcpy(reversed.data() + std::size_t{w - 1 - n} * bpp, row + std::size_t{n} * bpp, bpp);
                write_run(store, column, orientation == 2 ? h - 1 - r : r, reversed.data(), w);
                break;
            case 5: write_run(store, column, h - 1 - r, row, w); break;
            default: write_run(store, column, r, row, w); break;
        }
    }
}

void read_store_rect(const OriginalStore& store, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                     std::uint32_t height, std::span<std::uint8_t> out) {
    NUVRA_ASSERT(std::uint64_t{x} + width <= store.width() && std::uint64_t{y} + height <= store.height(),
                 fmt::format("region {},{} {}x{} leaves {}x{}", x, y, width, height, store.width(), store.height()));
    const std::uint32_t bpp = store.bytes_per_pixel();
    const std::size_t row_bytes = std::size_t{width} * bpp;
    NUVRA_ASSERT(out.size() == row_bytes * height, "the region's buffer");
    const std::uint8_t* base = store.bytes().data();
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* dst = out.data() + row * row_bytes;
        for_each_tile_piece(x, width, [&](std::uint32_t column, std::uint32_t offset, std::uint32_t length) {
            std::memcpy(dst + std::size_t{offset} * bpp, base + store.pixel_offset(column, y + row),
                        std::size_t{length} * bpp);
        });
    }
}

OriginalRegion read_original_region(const OriginalStore& store, std::uint32_t x, std::uint32_t y,
                                    std::uint32_t width, std::uint32_t height, std::uint32_t factor) {
    const std::uint32_t bpp = store.bytes_per_pixel();
    OriginalRegion region;
    if (factor <= 1) {
        region.width = width;
        region.height = height;
        region.bytes.resize(std::size_t{width} * height * bpp);
        read_store_rect(store, x, y, width, height, region.bytes);
        return region;
    }
    const bool is_half = store.layout() == OriginalPixelLayout::Rgba16;
    const std::uint32_t channels = store.layout() == OriginalPixelLayout::Rgb8 ? 3 : 4;
    region.width = static_cast<std::uint32_t>((std::uint64_t{width} + factor - 1) / factor);
    region.height = static_cast<std::uint32_t>((std::uint64_t{height} + factor - 1) / factor);
    region.bytes.assign(std::size_t{region.width} * region.height * bpp, 0);
    std::vector<std::uint8_t> band(std::size_t{factor} * width * bpp);
    std::vector<float> sums(std::size_t{region.width} * channels);
    for (std::uint32_t i = 0; i < region.height; ++i) {
        const std::uint32_t band_rows = std::min(factor, height - factor * i);
        const std::span<std::uint8_t> band_bytes(band.data(), std::size_t{band_rows} * width * bpp);
        read_store_rect(store, x, y + factor * i, width, band_rows, band_bytes);
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (std::size_t pixel = 0; pixel < std::size_t{band_rows} * width; ++pixel) {
            float* sum = sums.data() + std::size_t{pixel % width / factor} * channels;
            const std::uint8_t* src = band_bytes.data() + pixel * bpp;
            for (std::uint32_t c = 0; c < channels; ++c) {
                if (is_half) {
                    std::uint16_t half = 0;
                    std::memcpy(&half, src + c * 2, 2);
                    sum[c] += half_to_float(half);
                } else {
                    sum[c] += src[c];
                }
            }
        }
        for (std::uint32_t j = 0; j < region.width; ++j) {
            const float count = static_cast<float>(band_rows * std::min(factor, width - factor * j));
            std::uint8_t* dst = region.bytes.data() + (std::size_t{i} * region.width + j) * bpp;
            for (std::uint32_t c = 0; c < channels; ++c) {
                const float mean = sums[std::size_t{j} * channels + c] / count;
                if (is_half) {
                    const std::uint16_t half = float_to_half(mean);
                    std::memcpy(dst + c * 2, &half, 2);
                } else {
                    dst[c] = static_cast<std::uint8_t>(std::clamp(std::round(mean), 0.0f, 255.0f));
                }
            }
        }
    }
    return region;
}

}  // namespace nuvra::input::original_store

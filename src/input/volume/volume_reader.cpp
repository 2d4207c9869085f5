#include "input/volume/volume_reader.h"

#include <array>
#include <memory>
#include <string>

#include <zlib.h>

#include "input/archive/path_forms.h"

namespace nuvra::input::volume {
namespace {

constexpr std::size_t kInputBuffer = 8192;

class GzipReader final : public archive::MediaReader {
public:
    explicit GzipReader(archive::MediaReaderPtr inner) : inner_(std::move(inner)) { restart_stream(); }
    ~GzipReader() override {
        if (ready_) inflateEnd(&z_);
    }
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Returns as soon as some output is there; 0 only at the end of the stream.
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        if (!ready_) return fail(ErrorKind::Other, "the gzip decoder could not be set up");
        if (buffer.empty() || ended_) return std::size_t{0};
        const auto want = static_cast<uInt>(std::min<std::size_t>(buffer.size(), 1u << 30));
        z_.next_out = buffer.data();
        z_.avail_out = want;
        while (z_.avail_out == want) {
            if (z_.avail_in == 0) {
                auto got = inner_->read(input_);
                if (!got) return std::unexpected(got.error());
                if (*got == 0) return fail(ErrorKind::UnexpectedEof, "the gzip stream ends early");
                z_.next_in = input_.data();
                z_.avail_in = static_cast<uInt>(*got);
            }
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return fail(ErrorKind::InvalidData,
                            std::string("the gzip stream is broken: ") + (z_.msg ? z_.msg : "no reason given"));
        }
        const std::size_t produced = want - z_.avail_out;
        position_ += produced;
        return produced;
    }

    Result<std::uint64_t> seek(archive::SeekOrigin origin, std::int64_t offset) override {
        if (origin == archive::SeekOrigin::End) return fail(ErrorKind::Unsupported, "a gzip stream has no known end");
        auto target = archive::seek_target(origin, offset, position_, [] { return Result<std::uint64_t>(0); },
                                           "seek before the start of the stream");
        if (!target) return target;
        if (*target < position_) {
            auto back = archive::seek_to(*inner_, 0);
            if (!back) return std::unexpected(back.error());
            if (ready_) inflateEnd(&z_);
            restart_stream();
        }
        std::array<std::uint8_t, 16384> skip{};
        while (position_ < *target) {
            auto got = read(std::span(skip).first(std::min<std::uint64_t>(skip.size(), *target - position_)));
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break;  // past the end: reads there give 0
        }
        position_ = *target;
        return position_;
    }

    Result<std::uint64_t> stream_len() override { return fail(ErrorKind::Unsupported, "a gzip stream has no known length"); }

private:
    void restart_stream() {
        z_ = z_stream{};
        ready_ = inflateInit2(&z_, 15 + 16) == Z_OK;
        position_ = 0;
        ended_ = false;
    }

    archive::MediaReaderPtr inner_;
    std::array<std::uint8_t, kInputBuffer> input_{};
    z_stream z_{};
    std::uint64_t position_ = 0;
    bool ended_ = false;
    bool ready_ = false;
};

}  // namespace

Result<archive::MediaReaderPtr> open_volume_reader(const std::filesystem::path& path) {
    auto reader = archive::open_media_reader(path);
    if (!reader) return reader;
    std::array<std::uint8_t, 2> magic{};
    const bool gzip = archive::read_exact(**reader, magic).has_value() && magic[0] == 0x1F && magic[1] == 0x8B;
    if (auto back = archive::seek_to(**reader, 0); !back) return std::unexpected(back.error());
    if (!gzip) return reader;
    return std::make_unique<GzipReader>(std::move(*reader));
}

std::optional<std::vector<std::uint8_t>> read_volume_file(const std::filesystem::path& path) {
    auto reader = open_volume_reader(path);
    if (!reader) return std::nullopt;
    std::vector<std::uint8_t> out(kVolumeProbeBytes);
    std::size_t filled = 0;
    while (filled < out.size()) {
        auto got = (*reader)->read(std::span(out).subspan(filled));
        if (!got) return std::nullopt;
        if (*got == 0) break;
        filled += *got;
    }
    out.resize(filled);
    return out;
}

}  // namespace nuvra::input::volume

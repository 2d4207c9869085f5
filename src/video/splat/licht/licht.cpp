#include "video/splat/licht/licht.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "core/byte_order.h"
#include "core/utf8.h"
#include "video/splat/internal/decompress.h"

namespace nuvra::video::splat::licht {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kMagic[8] = {0x89, 0x4c, 0x46, 0x53, 0x0d, 0x0a, 0x1a, 0x0a};
constexpr std::uint64_t kMinFile = 12288;
constexpr std::uint64_t kSlotBytes = 4096;
constexpr std::uint64_t kCommitBytes = 256;
constexpr std::uint64_t kIndexCeiling = 100'663'296;
constexpr std::uint64_t kChapterCeiling = 12'884'901'888;
constexpr std::uint64_t kFirstReservation = 67'108'864;
constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 62;

LichtError error(LichtErrorKind kind, std::string text) { return {kind, std::move(text)}; }

bool starts_with(Bytes b, std::string_view text, std::size_t length) {
    return b.size() >= length && std::memcmp(b.data(), text.data(), length) == 0;
}
// [at, at + length) inside a buffer of `size` bytes, without overflow.
bool within(std::uint64_t at, std::uint64_t length, std::uint64_t size) { return at <= size && length <= size - at; }

std::uint64_t le64_or_zero(Bytes b, std::uint64_t at) {
    return within(at, 8, b.size()) ? bytes::le64(b, static_cast<std::size_t>(at)) : 0;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
// Product of the dimensions, or none when it overflows.
std::optional<std::uint64_t> product(std::span<const std::uint64_t> dims) {
    std::uint64_t p = 1;
    for (std::uint64_t d : dims)
        if (__builtin_mul_overflow(p, d, &p)) return std::nullopt;
    return p;
}

float f32_at(Bytes b, std::uint64_t at) { return std::bit_cast<float>(bytes::le32(b, static_cast<std::size_t>(at))); }

// --- Chapters. ---

struct ChapterError {
    std::string reason;
};

// One plain Zstandard stream, never read past `bound` bytes of output.
std::expected<std::vector<std::uint8_t>, ChapterError> plain_zstd(Bytes payload, std::uint64_t bound) {
    detail::Decompressed d = detail::unzstd(payload, std::min(bound, kChapterCeiling));
    if (!d.ok()) return std::unexpected(ChapterError{d.error});
    return std::move(d.bytes);
}

std::expected<std::vector<std::uint8_t>, ChapterError> decompress(Bytes payload, std::uint64_t bound) {
    if (!starts_with(payload, std::string_view("LFSZFRM\0", 8), 8)) return plain_zstd(payload, bound);
    const std::uint64_t frames = payload.size() >= 16 ? bytes::le32(payload, 12) : 0;
    if (!within(16, 16 * frames, payload.size())) return std::unexpected(ChapterError{"the frame table runs past the payload"});
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(std::min(bound, kFirstReservation)));
    std::uint64_t at = 16 + 16 * frames;
    for (std::uint64_t i = 0; i < frames; ++i) {
        const std::uint64_t compressed = bytes::le64(payload, static_cast<std::size_t>(16 + 16 * i));
        const std::uint64_t decompressed = bytes::le64(payload, static_cast<std::size_t>(24 + 16 * i));
        if (!within(at, compressed, payload.size()))
            return std::unexpected(ChapterError{fmt::format("frame {} runs past the payload", i)});
        auto frame = plain_zstd(payload.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(compressed)),
                                std::min(decompressed, kChapterCeiling - std::min<std::uint64_t>(out.size(), kChapterCeiling) + 1));
        if (!frame) return std::unexpected(frame.error());
        out.insert(out.end(), frame->begin(), frame->end());
        if (out.size() > kChapterCeiling) return std::unexpected(ChapterError{"the payload exceeds what this reader will hold"});
        at += compressed;
    }
    return out;
}

struct Entry {
    std::string tag;
    std::uint8_t codec = 0;
    std::uint64_t offset = 0, stored = 0, decompressed = 0;
};

std::expected<std::vector<std::uint8_t>, LichtError> chapter_bytes(Bytes file, const Entry& e) {
    if (saturating_add(e.offset, e.stored) > file.size())
        return std::unexpected(error(LichtErrorKind::ChapterPastEnd, fmt::format(".licht chapter {} runs past the end of the file", e.tag)));
    const Bytes stored = file.subspan(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.stored));
    auto not_decoded = [&](std::string_view reason) {
        return std::unexpected(
            error(LichtErrorKind::ChapterNotDecoded, fmt::format(".licht chapter {} does not decompress: {}", e.tag, reason)));
    };
    if (e.codec == 0) return std::vector<std::uint8_t>(stored.begin(), stored.end());
    if (e.codec > 2) return not_decoded(fmt::format("unsupported compression {}", e.codec));
    auto payload = decompress(stored, e.decompressed);
    if (!payload) return not_decoded(payload.error().reason);
    if (e.codec == 1) return std::move(*payload);
    const std::size_t n = payload->size() / 4;
    std::vector<std::uint8_t> out(4 * n);
    for (std::size_t p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < n; ++i) out[4 * i + p] = (*payload)[p * n + i];
    return out;
}

// --- The cloud. ---

enum Role { Positions, Dc, Scales, Rotations, Opacities, Bands };

std::expected<SplatCloud, std::string> build(std::span<const Tensor> roles, std::uint64_t n) {
    const TensorManifest manifest{roles, [](std::string_view text) { return error(LichtErrorKind::CheckpointMalformed, std::string(text)); }};
    const std::uint64_t expected[5][3] = {{n, 3, 1}, {n, 1, 3}, {n, 3, 1}, {n, 4, 1}, {n, 1, 1}};
    for (std::size_t r = Positions; r <= Opacities; ++r)
        if (auto t = licht_tensor_with_shape(manifest, r, expected[r]); !t) return std::unexpected(t.error().message);
    const Tensor& bands = roles[Bands];
    const std::uint64_t k = bands.shape.size() >= 2 ? bands.shape[1] : 0;
    if (k != 0 && k != 3 && k != 8 && k != 15) return std::unexpected("the band tensor holds no whole harmonic degree");
    const std::uint64_t band_shape[3] = {n, k, 3};
    if (auto t = licht_tensor_with_shape(manifest, Bands, band_shape); !t) return std::unexpected(t.error().message);

    // Every tensor now holds exactly its shape's values.
    SplatCloud cloud;
    cloud.splats.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        Splat& s = cloud.splats[i];
        std::array<float, 4> q;
        for (std::size_t c = 0; c < 3; ++c) {
            s.position[c] = f32_at(roles[Positions].data, 4 * (3 * i + c));
            s.colour[c] = colour_from_dc(f32_at(roles[Dc].data, 4 * (3 * i + c)));
            s.scale[c] = exp_narrowed(f32_at(roles[Scales].data, 4 * (3 * i + c)));
        }
        for (std::size_t c = 0; c < 4; ++c) q[c] = f32_at(roles[Rotations].data, 4 * (4 * i + c));
        s.rotation = normalised_or_identity(q, 1e-6f);
        s.opacity = logistic(f32_at(roles[Opacities].data, 4 * i));
    }
    const unsigned degree = k == 3 ? 1 : k == 8 ? 2 : k == 15 ? 3 : 0;
    cloud.harmonics = licht_harmonics(degree, n, roles[Dc].data, bands.data);
    return cloud;
}

std::expected<SplatCloud, LichtError> read_checkpoint(Bytes c) {
    auto malformed = [](std::string_view reason) {
        return std::unexpected(error(LichtErrorKind::CheckpointMalformed, fmt::format("the .licht checkpoint is malformed: {}", reason)));
    };
    if (c.size() < 40 || !starts_with(c, "PKFL", 4)) return malformed("the checkpoint does not open with its own magic");
    const std::uint32_t version = bytes::le32(c, 4);
    if (version < 1 || version > 3)
        return std::unexpected(error(LichtErrorKind::CheckpointVersion,
                                     fmt::format("the .licht checkpoint is version {}, which this build does not read", version)));
    const std::uint32_t n = bytes::le32(c, 12);
    if (n > kMaxPrimitives)
        return std::unexpected(error(LichtErrorKind::TooMany,
                                     fmt::format(".licht declares {} primitives, which exceeds the {} this reader accepts", n, kMaxPrimitives)));
    if (n == 0) return SplatCloud{};
    const std::uint64_t model = c.size() >= 44 ? 64 + std::uint64_t{bytes::le32(c, 40)} : 64;
    if (model > c.size()) return malformed("the model block does not start inside the checkpoint");

    std::vector<Tensor> roles(6);
    std::uint64_t at = model;
    for (Tensor& t : roles) {
        if (!within(at, 24, c.size()) || !starts_with(c.subspan(static_cast<std::size_t>(at)), "TSFL", 4))
            return malformed("a tensor does not open with its own magic");
        if (c[static_cast<std::size_t>(at + 8)] != 0) return malformed("a tensor is not 32-bit float");
        const std::uint64_t rank = c[static_cast<std::size_t>(at + 10)];
        const std::uint64_t elements = bytes::le64(c, static_cast<std::size_t>(at + 16));
        const std::uint64_t dims_end = at + 24 + 8 * rank;  // rank is below 256: no overflow
        for (std::uint64_t d = 0; d < rank; ++d) t.shape.push_back(le64_or_zero(c, at + 24 + 8 * d));
        const auto count = product(t.shape);
        if (!count || *count != elements) return malformed("a tensor's shape does not match its element count");
        if (elements >= kMaxElements) return malformed("a tensor is too large");
        if (!within(dims_end, 4 * elements, c.size())) return malformed("a tensor's data runs past the checkpoint");
        t.data = c.subspan(static_cast<std::size_t>(dims_end), static_cast<std::size_t>(4 * elements));
        at = dims_end + 4 * elements;
    }
    auto cloud = build(roles, n);
    if (!cloud) return malformed(cloud.error());
    return std::move(*cloud);
}

std::expected<SplatCloud, LichtError> read_splat_chapter(Bytes c) {
    auto malformed = [](std::string_view reason) {
        return std::unexpected(
            error(LichtErrorKind::SplatChapterMalformed, fmt::format("the .licht splat chapter is malformed: {}", reason)));
    };
    if (c.size() < 40 || !starts_with(c, std::string_view("LFSPLT2\0", 8), 8))
        return malformed("the splat chapter does not open with its own magic");
    const std::uint16_t version = bytes::le16(c, 8);
    if (version != 2)
        return std::unexpected(error(LichtErrorKind::SplatChapterVersion,
                                     fmt::format("the .licht splat chapter is version {}, which this build does not read", version)));
    const std::uint32_t count = bytes::le32(c, 24);
    if (count < 1 || count > 8) return malformed("the tensor manifest names an impossible count");
    const std::uint64_t data = bytes::le64(c, 32);
    if (data > c.size() || data < 48 + 64 * std::uint64_t{count}) return malformed("the tensor data does not start after the manifest");

    // The manifest lies below `data`, which lies inside the chapter.
    std::array<std::optional<Tensor>, 8> by_id;
    std::uint64_t running = data;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::size_t e = static_cast<std::size_t>(40 + 64 * k);
        const std::uint32_t id = bytes::le32(c, e);
        const std::uint8_t type = c[e + 4];
        const std::uint8_t rank = c[e + 5];
        if (id > 7 || rank > 4 || by_id[id]) return malformed("a tensor descriptor repeats an id or overruns its rank");
        Tensor t;
        for (std::size_t d = 0; d < rank; ++d) t.shape.push_back(le64_or_zero(c, e + 8 + 8 * d));
        const std::uint64_t offset = bytes::le64(c, e + 40);
        const std::uint64_t length = bytes::le64(c, e + 48);
        if (offset != running) return malformed("a tensor does not begin where the one before it ends");
        if (type == 0) {
            const auto elements = product(t.shape);
            if (!elements || *elements >= kMaxElements || 4 * *elements != length)
                return malformed("a float tensor's length does not match its shape");
        }
        if (saturating_add(offset, length) > c.size()) return malformed("a tensor runs past the end of the payload");
        t.data = c.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        running = offset + length;
        by_id[id] = std::move(t);
    }
    std::vector<Tensor> roles;
    for (std::size_t id : {0, 1, 3, 4, 5, 2}) {
        auto t = licht_tensor(by_id, id);
        if (!t) return malformed(t.error());
        roles.push_back(std::move(*t));
    }
    if (roles[Positions].shape.empty() || roles[Positions].shape[0] == 0) return SplatCloud{};
    const std::uint64_t n = roles[Positions].shape[0];
    if (n > kMaxPrimitives)
        return std::unexpected(error(LichtErrorKind::TooMany,
                                     fmt::format(".licht declares {} primitives, which exceeds the {} this reader accepts", n, kMaxPrimitives)));
    // A tensor of another element type is read as floats all the same, so its length is checked
    // against its shape here before any value is read.
    for (const Tensor& t : roles) {
        const auto elements = product(t.shape);
        if (!elements || *elements >= kMaxElements || 4 * *elements != t.data.size())
            return malformed("a float tensor's length does not match its shape");
    }
    auto cloud = build(roles, n);
    if (!cloud) return malformed(cloud.error());
    return std::move(*cloud);
}

std::expected<SplatCloud, LichtError> read(Bytes file) {
    if (file.size() < kMinFile || std::memcmp(file.data(), kMagic, 8) != 0)
        return std::unexpected(error(LichtErrorKind::TooSmall, "file is too small to be a .licht project"));
    const std::uint16_t major = bytes::le16(file, 8);
    if (major != 1)
        return std::unexpected(error(LichtErrorKind::UnsupportedGrammar,
                                     fmt::format("unsupported .licht grammar {}.{}", major, bytes::le16(file, 10))));

    std::optional<std::pair<std::uint64_t, std::uint64_t>> head;  // generation, commit offset
    for (std::uint64_t slot_at : {kSlotBytes, 2 * kSlotBytes}) {
        const Bytes slot = file.subspan(static_cast<std::size_t>(slot_at), kSlotBytes);
        if (!starts_with(slot, std::string_view("LFSHEAD\0", 8), 8)) continue;
        if (crc32c(slot.first(4092)) != bytes::le32(slot, 4092)) continue;
        const std::uint64_t generation = bytes::le64(slot, 16);
        if (!head || generation > head->first) head = {generation, bytes::le64(slot, 80)};
    }
    if (!head)
        return std::unexpected(error(LichtErrorKind::NoHead, ".licht carries no readable head slot, so no generation can be selected"));

    const std::uint64_t commit_at = head->second;
    if (!within(commit_at, kCommitBytes, file.size()) || !starts_with(file.subspan(static_cast<std::size_t>(commit_at)), "LFSCOMIT", 8))
        return std::unexpected(error(LichtErrorKind::NoCommit, fmt::format(".licht head points at {}, where no commit record stands", commit_at)));
    const Bytes commit = file.subspan(static_cast<std::size_t>(commit_at), kCommitBytes);
    const std::uint64_t index_at = bytes::le64(commit, 136);
    const std::uint64_t index_stored = bytes::le64(commit, 144);
    const std::uint64_t index_length = bytes::le64(commit, 152);
    const std::uint32_t index_codec = bytes::le32(commit, 168);
    const auto no_index = [&] {
        return std::unexpected(error(LichtErrorKind::NoIndex, fmt::format(".licht commit points at {}, where no chapter index stands", index_at)));
    };
    if (!within(index_at, index_stored, file.size())) return no_index();
    const Bytes stored = file.subspan(static_cast<std::size_t>(index_at), static_cast<std::size_t>(index_stored));
    std::vector<std::uint8_t> index;
    if (index_codec == 0) {
        if (index_stored == 0) return no_index();
        index.assign(stored.begin(), stored.end());
    } else {
        auto d = plain_zstd(stored, std::min(index_length, kIndexCeiling));
        if (!d)
            return std::unexpected(
                error(LichtErrorKind::ChapterNotDecoded, fmt::format(".licht chapter index does not decompress: {}", d.error().reason)));
        index = std::move(*d);
    }
    const std::uint64_t entries = index.size() >= 24 ? bytes::le64(index, 16) : 0;
    std::uint64_t index_needed = 0;
    if (index.size() < 8 || !starts_with(index, "LFSINDEX", 8) || __builtin_mul_overflow(entries, 96, &index_needed) ||
        saturating_add(index_needed, 64) > index.size())
        return no_index();

    auto newest = [&](std::string_view tag) {
        std::optional<Entry> best;
        std::uint64_t best_sequence = 0;
        for (std::uint64_t k = 0; k < entries; ++k) {
            const Bytes e = Bytes(index).subspan(static_cast<std::size_t>(64 + 96 * k), 96);
            const std::string entry_tag = utf8::sanitize(std::string_view(reinterpret_cast<const char*>(e.data()), 4));
            if (entry_tag != tag || e[6] != 0) continue;
            const std::uint64_t sequence = bytes::le64(e, 64);
            if (best && sequence < best_sequence) continue;
            best = Entry{entry_tag, e[7], bytes::le64(e, 40), bytes::le64(e, 48), bytes::le64(e, 56)};
            best_sequence = sequence;
        }
        return best;
    };
    if (auto checkpoint = newest("CKPT")) {
        auto bytes = chapter_bytes(file, *checkpoint);
        if (!bytes) return std::unexpected(bytes.error());
        return read_checkpoint(*bytes);
    }
    if (auto splats = newest("SPLT")) {
        auto bytes = chapter_bytes(file, *splats);
        if (!bytes) return std::unexpected(bytes.error());
        return read_splat_chapter(*bytes);
    }
    return std::unexpected(error(LichtErrorKind::NoSceneChapter, ".licht holds no scene chapter at all"));
}

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82f63b78u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

}  // namespace

std::uint32_t crc32c(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xffffffffu;
    for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

bool shapes_match(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    auto next = [](std::span<const std::uint64_t> s, std::size_t& i) {
        while (i < s.size() && s[i] == 1) ++i;
        return i < s.size();
    };
    std::size_t i = 0, j = 0;
    while (true) {
        const bool more_a = next(a, i), more_b = next(b, j);
        if (more_a != more_b) return false;
        if (!more_a) return true;
        if (a[i++] != b[j++]) return false;
    }
}

std::expected<Tensor, std::string> licht_tensor(std::span<const std::optional<Tensor>> slots, std::size_t slot) {
    if (slot >= slots.size() || !slots[slot]) return std::unexpected(std::string("the model is missing one of its tensors"));
    return *slots[slot];
}

std::expected<Tensor, LichtError> licht_tensor_with_shape(const TensorManifest& manifest, std::size_t index,
                                                          std::span<const std::uint64_t> expected) {
    if (index >= manifest.tensors.size()) return std::unexpected(manifest.error("a model tensor is missing"));
    const Tensor& t = manifest.tensors[index];
    if (!shapes_match(t.shape, expected)) return std::unexpected(manifest.error("a model tensor has the wrong shape"));
    return t;
}

std::optional<ShHarmonics> licht_harmonics(unsigned degree, std::uint64_t count, std::span<const std::uint8_t> dc,
                                           std::span<const std::uint8_t> bands) {
    if (degree < 1 || degree > 3) return std::nullopt;
    const std::uint64_t c = (degree + 1) * (degree + 1);
    const std::uint64_t k = c - 1;
    auto value = [](std::span<const std::uint8_t> t, std::uint64_t at) { return within(at, 4, t.size()) ? f32_at(t, at) : 0.0f; };
    ShHarmonics block;
    block.degree = static_cast<std::uint8_t>(degree);
    block.coefficients.reserve(static_cast<std::size_t>(count * 3 * c));
    for (std::uint64_t v = 0; v < count; ++v)
        for (std::uint64_t channel = 0; channel < 3; ++channel) {
            block.coefficients.push_back(value(dc, 12 * v + 4 * channel));
            for (std::uint64_t j = 0; j < k; ++j) block.coefficients.push_back(value(bands, 12 * (k * v + j) + 4 * channel));
        }
    if (block.coefficients.size() != count * 3 * c) return std::nullopt;
    return block;
}

std::expected<SplatCloud, LichtError> read_licht(std::span<const std::uint8_t> file) {
    try {
        return read(file);
    } catch (const std::bad_alloc&) {
        return std::unexpected(error(LichtErrorKind::ChapterNotDecoded, ".licht chapter does not decompress: out of memory"));
    }
}

}  // namespace nuvra::video::splat::licht

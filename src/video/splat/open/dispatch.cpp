// open_splat_file: the splat limit, the read, the recognition, the reader, then preparation and
// installation.
#include <chrono>
#include <limits>
#include <new>
#include <vector>

#include "core/ascii.h"
#include "core/utf8.h"
#include "input/archive/path_forms.h"
#include "video/splat/gltf/gltf.h"
#include "video/splat/ksplat/ksplat.h"
#include "video/splat/licht/licht.h"
#include "video/splat/open/open.h"
#include "video/splat/ply/ply.h"
#include "video/splat/prepare/prepare.h"
#include "video/splat/psht/psht.h"
#include "video/splat/rad/rad.h"
#include "video/splat/sog/lod/lod.h"
#include "video/splat/spx/spx.h"
#include "video/splat/spz/spz.h"
#include "video/splat/usd/usd.h"

namespace nuvra::video::splat {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = SplatSceneError::Kind;

constexpr std::size_t kChunkBytes = 4 * 1024 * 1024;
constexpr std::size_t kHeadBytes = 320;
constexpr std::uint32_t kSmallestSide = 8192;

struct Opening {
    const std::filesystem::path& path;
    std::string name;  // the path's display form
    const SplatOpenLimits& limits;
    std::uint64_t splat_limit = 0;
    const SplatLoadContext& context;
    SplatOpenTimings timings;

    SplatSceneError fail(Kind kind, std::string detail = {}) const { return SplatSceneError::of(kind, name, std::move(detail)); }
    bool report(SplatPhaseReport report) const { return context.progress && context.progress(report); }
};

template <class T>
using Outcome = std::expected<T, SplatSceneError>;

template <class Error>
SplatSceneError reader_failure(const Opening& opening, Kind kind, const Error& error) {
    return opening.fail(kind, std::string(error.text()));
}

// The whole file in one buffer reserved at its size (when known), read in 4 MiB chunks.
Outcome<std::vector<std::uint8_t>> read_whole(Opening& opening) {
    const auto started = Clock::now();
    auto reader = input::archive::open_media_reader(opening.path);
    if (!reader) return std::unexpected(opening.fail(Kind::ReadFailure, reader.error().text()));
    const std::uint64_t size = input::archive::virtual_file_len(opening.path).value_or(0);
    std::vector<std::uint8_t> bytes;
    try {
        if (size > bytes.max_size()) throw std::bad_alloc();
        bytes.reserve(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return std::unexpected(SplatSceneError::out_of_memory(opening.name, size));
    }
    std::vector<std::uint8_t> chunk(kChunkBytes);
    if (opening.context.is_canceled()) return std::unexpected(opening.fail(Kind::Canceled));
    while (true) {
        opening.report({.phase = SplatPhase::Read, .has_fraction = size != 0, .done = bytes.size(), .total = size});
        auto read = (*reader)->read(chunk);
        if (!read) return std::unexpected(opening.fail(Kind::ReadFailure, read.error().text()));
        if (*read == 0) break;
        try {
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*read));
        } catch (const std::bad_alloc&) {
            const std::uint64_t asked = bytes.size() > std::numeric_limits<std::uint64_t>::max() - *read
                                            ? std::numeric_limits<std::uint64_t>::max()
                                            : bytes.size() + *read;
            return std::unexpected(SplatSceneError::out_of_memory(opening.name, asked));
        }
        if (opening.context.is_canceled()) return std::unexpected(opening.fail(Kind::Canceled));
    }
    opening.timings.read = Clock::now() - started;
    return bytes;
}

Outcome<SplatCloud> run_reader(const Opening& opening, SplatFormat format, std::span<const std::uint8_t> bytes) {
    auto wrap = [&](auto result, Kind kind) -> Outcome<SplatCloud> {
        if (result) return std::move(*result);
        return std::unexpected(reader_failure(opening, kind, result.error()));
    };
    switch (format) {
        case SplatFormat::Ply: {
            auto cloud = ply::read_ply_splats(bytes);
            if (cloud) return std::move(*cloud);
            SplatSceneError error = reader_failure(opening, Kind::Ply, cloud.error());
            error.is_reader_out_of_memory = cloud.error().kind == ply::PlyErrorKind::OutOfMemory;
            return std::unexpected(std::move(error));
        }
        case SplatFormat::DotSplat: return wrap(read_dot_splat(bytes), Kind::SplatRecords);
        case SplatFormat::Spz: return wrap(spz::read_spz(bytes), Kind::Spz);
        case SplatFormat::SogBundle: return wrap(read_sog_bundle(bytes), Kind::Sog);
        case SplatFormat::Ksplat: return wrap(ksplat::read_ksplat(bytes), Kind::Ksplat);
        case SplatFormat::Spx: return wrap(spx::read_spx(bytes), Kind::Spx);
        case SplatFormat::Glb: return wrap(gltf::read_gltf_splats(bytes), Kind::Gltf);
        case SplatFormat::Usd: return wrap(usd::read_usd_splats(bytes, opening.path), Kind::Usd);
        case SplatFormat::Rad: return wrap(rad::read_rad(bytes, opening.splat_limit), Kind::Rad);
        case SplatFormat::Licht: return wrap(licht::read_licht(bytes), Kind::Licht);
        case SplatFormat::Postshot: return wrap(psht::read_psht(bytes), Kind::Postshot);
        case SplatFormat::Unrecognised: break;
    }
    return std::unexpected(opening.fail(Kind::NotScene));
}

// Measuring and installation, after a reader's cloud.
Outcome<source::InstalledSplatScene> prepare_and_install(Opening& opening, std::string_view label, SplatCloud cloud) {
    auto prepared = prepare_splat_scene(opening.name, label, std::move(cloud), opening.timings, opening.context.progress);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    SplatOpenLimits limits = opening.limits;
    limits.texture_side = std::max(limits.texture_side, kSmallestSide);
    return source::install_splat_scene(opening.name, std::move(*prepared), limits, opening.splat_limit, opening.context.progress);
}

Outcome<source::InstalledSplatScene> open_file(Opening& opening) {
    const std::optional<std::string> extension = ascii::lowercase_extension(opening.path.native());
    if (extension == "splatv") return std::unexpected(opening.fail(Kind::VolumetricVideo));
    auto bytes = read_whole(opening);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    const std::span<const std::uint8_t> head(bytes->data(), std::min(bytes->size(), kHeadBytes));
    const SplatFormat format = detect_splat_format(head, bytes->size(), extension);
    if (format == SplatFormat::Unrecognised) return std::unexpected(opening.fail(Kind::NotScene));
    if (opening.context.is_canceled()) return std::unexpected(opening.fail(Kind::Canceled));

    opening.report({.phase = SplatPhase::Parse});
    const auto started = Clock::now();
    auto cloud = run_reader(opening, format, *bytes);
    if (!cloud) return std::unexpected(std::move(cloud.error()));
    opening.timings.parse = Clock::now() - started;
    *bytes = {};
    return prepare_and_install(opening, splat_format_label(format), std::move(*cloud));
}

// A folder, or its "meta.json" or "lod-meta.json" named directly: a SOG scene.
Outcome<SplatCloud> read_sog_source(const Opening& opening) {
    const std::filesystem::path& path = opening.path;
    auto sog_failure = [&](const sog::SogError& error) { return reader_failure(opening, Kind::Sog, error); };
    auto lift = [&](std::expected<SplatCloud, sog::SogError> result) -> Outcome<SplatCloud> {
        if (result) return std::move(*result);
        return std::unexpected(sog_failure(result.error()));
    };
    if (virtual_path_is_dir(path)) {
        if (input::archive::entry_path_is_file(path / "lod-meta.json")) return lift(sog::read_sog_lod(path, opening.splat_limit));
        return lift(sog::read_sog_folder(path));
    }
    const std::string file_name = path.filename().string();
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    if (file_name == "lod-meta.json") return lift(sog::read_sog_lod(parent, opening.splat_limit));
    if (file_name == "meta.json") {
        if (input::archive::entry_path_is_file(parent / "lod-meta.json")) return lift(sog::read_sog_lod(parent, opening.splat_limit));
        return lift(sog::read_sog_folder(parent));
    }
    auto bytes = input::archive::read_file_bytes(path);
    if (!bytes)
        return std::unexpected(sog_failure(
            sog::SogError{sog::SogErrorKind::ReadFailed, "read " + opening.name + ": " + bytes.error().text()}));
    return lift(read_sog_bundle(*bytes));
}

Outcome<source::InstalledSplatScene> open_folder(Opening& opening) {
    if (opening.context.is_canceled()) return std::unexpected(opening.fail(Kind::Canceled));
    opening.report({.phase = SplatPhase::Parse});
    const auto started = Clock::now();
    auto cloud = read_sog_source(opening);
    if (!cloud) return std::unexpected(std::move(cloud.error()));
    opening.timings.parse = Clock::now() - started;
    return prepare_and_install(opening, "sog", std::move(*cloud));
}

bool takes_folder_route(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return virtual_path_is_dir(path) || name == "lod-meta.json" || name == "meta.json";
}

}  // namespace

std::uint64_t splat_open_limit(const SplatOpenLimits& limits) {
    SplatOpenLimits raised = limits;
    raised.texture_side = std::max(limits.texture_side, kSmallestSide);
    return source::splat_max_primitives(raised);
}

std::expected<source::InstalledSplatScene, SplatSceneError> open_splat_file(const std::filesystem::path& path,
                                                                           const SplatOpenLimits& limits,
                                                                           const SplatLoadContext& context) {
    Opening opening{.path = path, .name = utf8::sanitize(path.native()), .limits = limits,
                    .splat_limit = splat_open_limit(limits), .context = context, .timings = {}};
    return takes_folder_route(path) ? open_folder(opening) : open_file(opening);
}

}  // namespace nuvra::video::splat

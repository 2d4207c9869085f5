// open_picked_item: the fixed sequence of tests that decides what a locator is, each test handing
// the locator to one route. Steps 1 and 2 (media-server items, links) and 3 and 4 (discs) claim
// the locators that are no plain local files; step 5 gathers lens facts; steps 6 to 9 are the
// kinds the opener assembles itself; step 10 the picture, scene and audio routes; step 11 the
// depth side file of a flat still picture.
#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/core.h>

#include "app/render_loop/load_file/extensions.h"
#include "app/render_loop/load_file/internal/file_head.h"
#include "app/render_loop/load_file/opener.h"
#include "core/ascii.h"
#include "core/url/url.h"
#include "core/utf8.h"
#include "detection/fisheye_hint.h"
#include "detection/name_tags.h"
#include "input/dicom/open.h"
#include "input/photo_meta/photo_meta.h"
#include "input/photo_meta/photo_probes.h"
#include "input/udf/udf.h"
#include "input/volume/formats.h"
#include "logging/logging.h"
#include "video/dvd/title_input.h"

namespace nuvra::app::render_loop::load_file {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::load_file";
constexpr const char* kProtocolTarget = "nuvra::protocol";
constexpr std::size_t kLifHeadBytes = 131072;
constexpr std::uint64_t kVolumeDescriptorOffset = 32768;
constexpr std::string_view kDualFisheyeLens = "RF-S3.9mm F3.5 STM DUAL FISHEYE";

using detection::Projection;

// ---- Steps 1 to 4: the locators that are not plain local files ----

bool is_media_server_locator(std::string_view locator) {
    return ascii::starts_with_nocase(locator, "jellyfin://") || ascii::starts_with_nocase(locator, "dlna://");
}

OpenResult with_empty_side(SourceResult source) {
    if (!source) return std::unexpected(std::move(source.error()));
    return OpenedMedia{std::move(*source), {}};
}

OpenResult open_link(const std::string& locator, const OpenContext& context, const OpenerRoutes& routes) {
    auto request = url::parse_app_uri(locator);
    if (request) return with_empty_side(routes.stream(*request, context));
    // The text after "|" carries request headers (cookies, credentials): it never reaches the log.
    const std::string bare = locator.substr(0, locator.find('|'));
    NUVRA_LOG_WARN(kProtocolTarget, "URL parse failed for {}: {}; falling back to bare URL open",
                   url::redact_url_credentials(bare), request.error().message());
    return with_empty_side(routes.bare_url(bare, context));
}

bool is_disc_image_name(const std::filesystem::path& path) {
    const auto extension = ascii::lowercase_extension(path.native());
    return extension && (*extension == "iso" || *extension == "img");
}

// A Blu-ray root the path names: a folder holding BDMV, a BDMV folder, an index.bdmv file, a clip
// of the disc's STREAM folder, or a disc image (its own root).
std::optional<input::udf::DiscKind> find_bluray_root(const std::filesystem::path& path) {
    using Kind = input::udf::DiscKind::Kind;
    std::error_code error;
    if (is_disc_image_name(path)) return input::udf::DiscKind{Kind::Bluray, path, std::nullopt};
    if (std::filesystem::is_directory(path / "BDMV", error)) return input::udf::DiscKind{Kind::Bluray, path, std::nullopt};
    const std::string name = ascii::to_lower(path.filename().native());
    if (name == "bdmv" && std::filesystem::is_directory(path, error))
        return input::udf::DiscKind{Kind::Bluray, path.parent_path(), std::nullopt};
    if (name == "index.bdmv" && ascii::iequals(path.parent_path().filename().native(), "BDMV"))
        return input::udf::DiscKind{Kind::Bluray, path.parent_path().parent_path(), std::nullopt};
    if ((name.ends_with(".m2ts") || name.ends_with(".mts")) &&
        ascii::iequals(path.parent_path().filename().native(), "STREAM") &&
        ascii::iequals(path.parent_path().parent_path().filename().native(), "BDMV"))
        return input::udf::DiscKind{Kind::Bluray, path.parent_path().parent_path().parent_path(),
                                    path.stem().string()};
    return std::nullopt;
}

std::optional<input::udf::DiscKind> open_disc_image_path(const std::filesystem::path& path) {
    return input::udf::disc_kind_of_path(path, find_bluray_root);
}

// Step 3: a disc inside an archive cannot be played. Nothing: go on with step 4.
std::optional<LoadError> disc_in_archive(const std::filesystem::path& path) {
    if (!input::archive::split_container_path(path)) return std::nullopt;
    if (!open_disc_image_path(path)) return std::nullopt;
    if (!is_disc_image_name(path)) return LoadError{LoadError::DiscInArchive{}};
    auto reader = input::archive::open_media_reader(path);
    if (!reader || !input::archive::seek_to(**reader, kVolumeDescriptorOffset)) return std::nullopt;
    std::array<std::uint8_t, 6> descriptor{};
    if (!input::archive::read_exact(**reader, descriptor)) return std::nullopt;
    if (std::memcmp(&descriptor[1], "CD001", 5) == 0 || std::memcmp(&descriptor[1], "BEA01", 5) == 0)
        return LoadError{LoadError::DiscInArchive{}};
    return std::nullopt;
}

// Step 4. Nothing: no disc, or an image libbluray cannot open: go on with step 5.
std::optional<OpenResult> open_disc(const std::filesystem::path& path, const std::string& locator,
                                    const OpenContext& context, const OpenerRoutes& routes) {
    auto disc = open_disc_image_path(path);
    // A stretch of a DVD that plays by its navigation: its virtual name under the disc.
    if (!disc && video::dvd::parse_dvd_virtual_name(path))
        disc = input::udf::DiscKind{input::udf::DiscKind::Kind::Dvd, path.parent_path(), path.filename().string()};
    if (!disc) return std::nullopt;
    const DiscLocation location{disc->root, disc->clip};
    SourceResult opened;
    if (disc->kind == input::udf::DiscKind::Kind::Dvd) {
        NUVRA_LOG_INFO(kLogTarget, "opening DVD-Video disc: {}", display_path(disc->root));
        opened = routes.dvd(location, context);
    } else {
        if (disc->clip)
            NUVRA_LOG_INFO(kLogTarget, "opening Blu-ray clip {} via libbluray: {}", *disc->clip, display_path(disc->root));
        else
            NUVRA_LOG_INFO(kLogTarget, "opening Blu-ray disc via libbluray: {}", display_path(disc->root));
        opened = routes.bluray(location, context);
    }
    if (opened) return OpenedMedia{std::move(*opened), {}};
    const LoadError& failure = opened.error();
    if (const auto* video = failure.get<video::VideoOpenError>()) {
        if (video->bluray() == video::BlurayError::CannotOpenDisc) {
            NUVRA_LOG_INFO(kLogTarget, "'{}' is not a Blu-ray disc image; trying the regular decode path",
                           utf8::sanitize(locator));
            return std::nullopt;
        }
        return std::unexpected(LoadError{LoadError::UnreadableDisc{*video}});
    }
    return std::unexpected(failure);
}

// ---- Step 5: lens notes ----

std::string text_or_none(const std::optional<std::string>& text) { return text.value_or("none"); }

std::string rig_text(const detection::insta360::FisheyeRig& rig) {
    return fmt::format("{} lens(es) on {}x{}, lens type {}", rig.lenses.size(), rig.raw_width, rig.raw_height,
                       rig.lens_type);
}

std::string gravity_text(const std::optional<detection::insta360::RestingGravity>& gravity) {
    if (!gravity) return "none";
    return fmt::format("({:.3f}, {:.3f}, {:.3f}) over {} samples", gravity->direction[0], gravity->direction[1],
                       gravity->direction[2], gravity->samples);
}

std::optional<LensOnlyNote> lens_of_projection(Projection projection) {
    constexpr float kDegree = 0.017453292519943295f;
    switch (projection) {
        case Projection::Fisheye144: return LensOnlyNote{1, 72 * kDegree, 0};
        case Projection::Fisheye180: return LensOnlyNote{1, 90 * kDegree, 0};
        case Projection::Fisheye180Equisolid: return LensOnlyNote{1, 90 * kDegree, 1};
        case Projection::Fisheye180Stereographic: return LensOnlyNote{1, 90 * kDegree, 2};
        case Projection::Fisheye180Orthographic: return LensOnlyNote{1, 90 * kDegree, 3};
        case Projection::Fisheye190: return LensOnlyNote{1, 95 * kDegree, 0};
        case Projection::Fisheye200: return LensOnlyNote{1, 100 * kDegree, 0};
        case Projection::Fisheye220: return LensOnlyNote{1, 110 * kDegree, 0};
        case Projection::Fisheye360: return LensOnlyNote{2, 92 * kDegree, 0};
        default: return std::nullopt;
    }
}

// The words of a text split at white space.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && ascii::is_space(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !ascii::is_space(text[at])) ++at;
        if (at > start) out.push_back(text.substr(start, at - start));
    }
    return out;
}

std::string file_name_of(const std::filesystem::path& path) { return display_path(path.filename()); }

void gather_lens_notes(const std::filesystem::path& path, OpenSideInfo& side) {
    auto is_absent = [&] { return std::holds_alternative<std::monostate>(side.lens_notes); };
    if (auto metadata = detection::insta360::parse_insta360_metadata(path.native()); metadata && metadata->rig) {
        NUVRA_LOG_INFO(kLogTarget, "insta360: model={} firmware={} rig={} resting_gravity={}",
                       text_or_none(metadata->model), text_or_none(metadata->firmware), rig_text(*metadata->rig),
                       gravity_text(metadata->resting_gravity));
        DualLensCalibration calibration{*metadata->rig, nullptr, metadata->resting_gravity};
        if (metadata->gravity_track)
            calibration.motion = std::make_shared<const detection::insta360::GravityTrack>(std::move(*metadata->gravity_track));
        side.lens_notes = std::move(calibration);
    }
    if (is_absent() && is_insta360_media(path.native())) {
        NUVRA_LOG_INFO(kLogTarget,
                       "insta360: second lens track without its calibration sibling - assuming a centered circle");
        side.lens_notes = LensOnlyNote{1, 1.6580628f, 0, true, true};
    }
    if (is_absent()) {
        if (const auto name = detection::meaningful_path_name(path.native())) {
            if (const auto projection = detection::fisheye_hint(*name)) {
                if (auto note = lens_of_projection(*projection)) {
                    NUVRA_LOG_INFO(kLogTarget, "fisheye: the name of {} or its folder names a {} lens", file_name_of(path),
                                   detection::projection_name(*projection));
                    side.lens_notes = *note;
                }
            }
        }
    }
    if (is_absent()) {
        const auto facts = input::photo_meta::load_photo_facts(path);
        if (facts.lens && words(*facts.lens) == words(kDualFisheyeLens)) {
            NUVRA_LOG_INFO(kLogTarget, "fisheye: {} was taken through {}, a {} stereo pair", file_name_of(path),
                           kDualFisheyeLens, detection::projection_name(Projection::Fisheye144));
            side.lens_notes = LensOnlyNote{1, 1.2566371f, 0};
            side.views_side_by_side = true;
        }
    }
}

// ---- Step 9: LIF pictures ----

bool is_lif_candidate(const std::filesystem::path& path) {
    const auto extension = ascii::lowercase_extension(path.native());
    if (!extension) return false;
    if (*extension == "lif") return true;
    static constexpr std::array<std::string_view, 6> kJpeg{"jpg", "jpe", "pjp", "jpeg", "jfif", "pjpeg"};
    if (std::ranges::find(kJpeg, *extension) == kJpeg.end()) return false;
    auto reader = input::archive::open_media_reader(path);
    if (!reader) return false;
    if (const auto size = (*reader)->stream_len(); size && *size >= 2 && input::archive::seek_to(**reader, *size - 2)) {
        std::array<std::uint8_t, 2> trailer{};
        if (input::archive::read_exact(**reader, trailer) && trailer[0] == 0x1E && trailer[1] == 0x1A) return true;
    }
    const auto head = input::archive::read_stream_head(**reader, kLifHeadBytes);
    return head && input::photo_meta::is_lif_photo(*head);
}

// ---- Steps 5 to 11 ----

OpenResult open_local_file(const std::filesystem::path& path, const std::string& locator, const OpenContext& context,
                           const OpenerRoutes& routes) {
    OpenSideInfo side;
    gather_lens_notes(path, side);
    RouteInput input{path, context, side};
    auto finish = [&](SourceResult source) -> OpenResult {
        if (!source) return std::unexpected(std::move(source.error()));
        if (kind_of(*source) == SourceKind::Still && !side.views_side_by_side && !side.embedded_depth &&
            routes.depth_side_file)
            routes.depth_side_file(input, *source);
        return OpenedMedia{std::move(*source), std::move(side)};
    };
    if (is_image_extension(path.native()))
        if (auto pair = routes.stereo_pair(input)) return finish(std::move(*pair));
    if (dicom::is_dicom_file(path)) return finish(routes.dicom(input));
    if (input::volume::volume_format_of_path(path)) return finish(routes.volume(input));
    if (is_lif_candidate(path))
        if (auto lif = routes.lif(input)) return finish(std::move(*lif));
    const PictureRoute route = choose_picture_route(path, routes);
    SourceResult source = route_of(routes, route)(input);
    if (!source && route == PictureRoute::Raw) {
        const auto* raw = source.error().get<LoadError::RawDevelopFailure>();
        if (raw && raw->error.message.starts_with("open RAW file: ") && is_not_raw_content(path)) {
            NUVRA_LOG_WARN(kLogTarget, "'{}' is no RAW file ({}) - opening it by its content", utf8::sanitize(locator),
                           source.error().message());
            SourceResult by_content = routes.unknown_video(input);
            if (!by_content) return std::unexpected(keep_first_failure(std::move(source.error()), path, by_content.error()));
            source = std::move(by_content);
        }
    }
    return finish(std::move(source));
}

}  // namespace

OpenResult open_picked_item(const std::string& locator, const OpenContext& context) {
    const OpenerRoutes& routes = context.routes ? *context.routes : default_opener_routes();
    if (utf8::is_valid(locator)) {
        if (is_media_server_locator(locator)) return routes.media_server(locator, context);
        if (url::is_stream_locator(locator)) return open_link(locator, context, routes);
    }
    const std::filesystem::path path(locator);
    if (auto refused = disc_in_archive(path)) return std::unexpected(std::move(*refused));
    if (auto disc = open_disc(path, locator, context, routes)) return std::move(*disc);
    return open_local_file(path, locator, context, routes);
}

}  // namespace nuvra::app::render_loop::load_file

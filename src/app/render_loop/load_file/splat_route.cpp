// The splat route: a Gaussian-splat scene opened through the scene chain with the open's limits,
// and its phases shown on the loading card.
#include <memory>

#include "app/render_loop/load_file/media_routes.h"
#include "i18n/i18n.h"
#include "video/splat/open/open.h"

namespace nuvra::app::render_loop::load_file {
namespace {

// The phase reporter: the translated phase label and the overall share, or stop once cancelled.
video::splat::SplatOpenProgress phase_reporter(const OpenContext& context) {
    return [cancel = context.cancel, progress = context.progress](const video::splat::SplatPhaseReport& report) {
        if (cancel && cancel->load()) return true;
        if (progress)
            progress(i18n::tr(video::splat::kSplatPhaseKeys[static_cast<std::size_t>(report.phase)]).str(),
                     video::splat::overall_fraction(report));
        return false;
    };
}

}  // namespace

bool is_splat_scene_content(std::span<const std::uint8_t> head, std::uint64_t size, std::string_view extension) {
    return video::splat::detect_splat_format(head, size, extension) != video::splat::SplatFormat::Unrecognised;
}

SourceResult open_splat_scene_file(RouteInput input) {
    const video::splat::SplatLoadContext context{.cancel = input.context.cancel.get(), .progress = phase_reporter(input.context)};
    auto installed = video::splat::open_splat_file(input.path, input.context.splat_limits, context);
    if (!installed) return std::unexpected(LoadError{std::move(installed.error())});
    OpenedSplatScene opened{.gaussians = installed->primitive_count, .path = input.path};
    opened.scene = std::make_shared<video::splat::source::InstalledSplatScene>(std::move(*installed));
    return opened;
}

}  // namespace nuvra::app::render_loop::load_file

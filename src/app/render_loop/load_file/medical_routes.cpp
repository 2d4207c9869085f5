// The DICOM and volume routes: a DICOM file opens with the series it belongs to and a volume file
// through its reader. A single DICOM frame is a still picture; several frames (a clip held in one
// file, or slices shown one at a time) play as an animation. Volumes, DICOM or not, show their
// middle slice until volumes are drawn in 3D; a segmentation (a label map opened, or one found
// beside a scan) is laid over that slice.
#include <memory>
#include <optional>
#include <span>

#include "app/render_loop/load_file/media_routes.h"
#include "input/archive/path_forms.h"
#include "input/dicom/open.h"
#include "input/image/picture/colour.h"
#include "input/image/still/keep_original.h"
#include "input/volume/formats.h"
#include "input/volume/nifti.h"
#include "input/volume/nrrd.h"
#include "input/volume/segmentation.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::load_file {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::load_file";

using input::image::Picture;
using input::image::SourceLayout;

SourceResult still_from(Picture picture, const RouteInput& input) {
    auto still = input::image::fit_and_keep_original(std::move(picture), 0, input.context.texture_cap,
                                                      input::image::default_still_colour());
    if (!still) return std::unexpected(LoadError{std::move(still.error())});
    return OpenedSource{OpenedStill{std::move(*still)}};
}

// The middle slice (first point in time) of a volume as a 16-bit grey picture, with the structures
// of a segmentation on its grid laid over it in their colours at half strength.
SourceResult middle_slice(const input::volume::Volume& volume, const input::volume::Segmentation* segmentation,
                          const RouteInput& input) {
    const auto [w, h, d] = volume.dims;
    const std::size_t plane = std::size_t{w} * h;
    const std::size_t first = plane * (d / 2);
    if (plane == 0 || volume.samples.size() < first + plane)
        return std::unexpected(LoadError{input::volume::not_readable_error("volume", "the voxels end before the grid does")});
    NUVRA_LOG_INFO(kLogTarget, "volume {}x{}x{}: showing slice {}", w, h, d, d / 2);
    const auto grey = std::span(volume.samples).subspan(first, plane);
    if (!segmentation) return still_from(Picture{SourceLayout::L16, w, h, std::vector(grey.begin(), grey.end())}, input);
    std::vector<std::uint16_t> rgb(plane * 3);
    for (std::size_t p = 0; p < plane; ++p) {
        const std::uint8_t label = segmentation->voxels[first + p];
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint32_t v = grey[p];
            if (label > 0 && label <= segmentation->structures.size())
                v = (v + segmentation->structures[label - 1].colour[c] * 257u) / 2;
            rgb[p * 3 + c] = static_cast<std::uint16_t>(v);
        }
    }
    return still_from(Picture{SourceLayout::Rgb16, w, h, std::move(rgb)}, input);
}

// The file's name, or the name of the folder that holds it, names a segmentation.
bool names_segmentation(const std::filesystem::path& path) {
    if (input::volume::segmentation_name_hint(path)) return true;
    const auto folder = input::volume::resolve_segmentation_path(path);
    return folder && input::volume::segmentation_name_hint(*folder);
}

// A NIfTI file: a label map (integer samples, marked as labels or named as a segmentation) opens
// with the scan beside it; anything else is a scan.
std::expected<input::volume::Volume, input::volume::VolumeError> open_nifti_file(
    const std::filesystem::path& path, std::optional<input::volume::Segmentation>& segmentation) {
    using input::volume::VolumeError;
    auto read = input::archive::read_file_bytes(path);
    if (!read)
        return std::unexpected(VolumeError{VolumeError::Kind::Io, "the volume file could not be read: " + read.error().text()});
    std::vector<std::uint8_t> bytes = std::move(*read);
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
        auto unpacked = input::volume::inflate_nifti(bytes, true);
        if (!unpacked) return std::unexpected(unpacked.error());
        bytes = std::move(*unpacked);
    }
    auto probe = input::volume::open_nifti_volume(bytes);
    if (!probe) return std::unexpected(probe.error());
    if (probe->integer_samples && (probe->labelled || names_segmentation(path))) {
        auto map = input::volume::read_nifti_voxels(bytes);
        if (!map) return std::unexpected(map.error());
        if (*map) {
            auto [scan, labels] = input::volume::attach_segmentation(path, std::move(**map));
            segmentation = std::move(labels);
            return std::move(scan);
        }
    }
    auto scan = input::volume::read_voxel_block(bytes);
    if (scan) segmentation = input::volume::open_scan_with_segmentation(path, scan->dims, scan->index_to_patient);
    return scan;
}

// 16-bit RGB to 8-bit RGBA by the high byte of each sample, the alpha full; samples past the end of
// a short frame read 0.
std::shared_ptr<const std::vector<std::uint8_t>> rgba8_of(const std::vector<std::uint16_t>& rgb, std::size_t pixels) {
    auto rgba = std::make_shared<std::vector<std::uint8_t>>(pixels * 4, std::uint8_t{255});
    for (std::size_t p = 0; p < pixels; ++p)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t at = p * 3 + c;
            (*rgba)[p * 4 + c] = at < rgb.size() ? static_cast<std::uint8_t>(rgb[at] >> 8) : 0;
        }
    return rgba;
}

constexpr std::uint64_t kDicomAnimationBudgetMb = 2048;

// One frame is a still; several play as a cine loop, at their frame time or one per second.
SourceResult open_dicom_slices(dicom::DicomSlices slices, const RouteInput& input) {
    if (slices.frames.empty() || slices.frames.front().empty())
        return std::unexpected(LoadError{dicom::DicomError{dicom::DicomError::Kind::NoFrame,
                                                           "no frame of this series could be decoded"}});
    if (slices.frames.size() == 1)
        return still_from(Picture{SourceLayout::Rgb16, slices.width, slices.height, std::move(slices.frames.front())}, input);
    using input::image::AnimatedImageError;
    if (slices.width == 0 || slices.height == 0)
        return std::unexpected(LoadError{AnimatedImageError{.kind = AnimatedImageError::Kind::ZeroDims,
                                                            .context = "dicom",
                                                            .first = slices.width,
                                                            .second = slices.height}});
    const std::size_t pixels = std::size_t{slices.width} * slices.height;
    const std::int64_t duration = slices.frame_duration ? std::max<std::int64_t>(1, std::int64_t(*slices.frame_duration)) : 10'000'000;
    const MediaTime step{duration};
    OpenedAnimated animated;
    animated.width = slices.width;
    animated.height = slices.height;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < slices.frames.size(); ++i) {
        total += pixels * 4;
        if (total > kDicomAnimationBudgetMb << 20)
            return std::unexpected(LoadError{AnimatedImageError{
                .kind = AnimatedImageError::Kind::TooLarge, .context = "dicom", .first = kDicomAnimationBudgetMb}});
        animated.frames.push_back({rgba8_of(slices.frames[i], pixels), step * static_cast<std::int64_t>(i)});
        std::vector<std::uint16_t>().swap(slices.frames[i]);  // the 16-bit copy goes as its 8-bit one comes
    }
    animated.duration = step * static_cast<std::int64_t>(slices.frames.size());
    return OpenedSource{std::move(animated)};
}

// A scan's middle slice with the segmentation the open was given, else the one found with it, laid
// over; the scan's grid is kept for segmentations dropped on it later.
SourceResult scan_slice(const input::volume::Volume& volume, std::optional<input::volume::Segmentation> found,
                        const RouteInput& input) {
    const input::volume::Segmentation* segmentation = input.context.segmentation.get();
    if (!segmentation && found) segmentation = &*found;
    // Only a segmentation on the volume's own grid is laid over it; another is dropped unsaid.
    if (segmentation && !input::volume::same_grid(segmentation->dims, segmentation->index_to_patient, volume.dims,
                                                  volume.index_to_patient))
        segmentation = nullptr;
    input.side.volume_grid = VolumeGrid{volume.dims, volume.index_to_patient};
    return middle_slice(volume, segmentation, input);
}

}  // namespace

SourceResult open_dicom_picture(RouteInput input) {
    auto opened = dicom::open_dicom_series(input.path);
    if (!opened) return std::unexpected(LoadError{std::move(opened.error())});
    if (auto* volume = std::get_if<dicom::DicomVolume>(&*opened)) {
        input.side.source_title = volume->title;
        return scan_slice(volume->volume, std::nullopt, input);
    }
    auto& slices = std::get<dicom::DicomSlices>(*opened);
    input.side.source_title = slices.title;
    // One entry per frame: the file it comes from (the reader keeps no flag of its own: 0).
    for (const auto& path : slices.frame_paths) input.side.dicom_entries.emplace_back(path.string(), std::uint8_t{0});
    return open_dicom_slices(std::move(slices), input);
}

SourceResult open_volume_file(RouteInput input) {
    // The other half is sought in the folder that holds the file, also for a bare file name.
    std::error_code ec;
    std::filesystem::path path = input.path.has_parent_path() ? input.path : std::filesystem::absolute(input.path, ec);
    if (ec) path = input.path;
    std::optional<input::volume::Segmentation> segmentation;
    std::expected<input::volume::Volume, input::volume::VolumeError> volume;
    if (input::volume::volume_format_of_path(path) == input::volume::VolumeFormat::Nifti) {
        volume = open_nifti_file(path, segmentation);
    } else {
        volume = input::volume::open_nrrd(path);
        if (volume) segmentation = input::volume::open_scan_with_segmentation(path, volume->dims, volume->index_to_patient);
    }
    if (!volume) return std::unexpected(LoadError{std::move(volume.error())});
    return scan_slice(*volume, std::move(segmentation), input);
}

}  // namespace nuvra::app::render_loop::load_file

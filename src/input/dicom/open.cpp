#include "input/dicom/open.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <array>

#include <fmt/core.h>

#include "core/ascii.h"
#include "input/archive/media_reader.h"
#include "input/archive/path_forms.h"
#include "input/dicom/pixel.h"
#include "input/dicom/volume_stack.h"
#include "logging/logging.h"

namespace nuvra::dicom {
namespace {

namespace archive = input::archive;
constexpr const char* kLogTarget = "nuvra::input::dicom";

// The file read up to the header of its Pixel Data element: a growing prefix is parsed until
// that header lies inside it or the whole file has been read.
std::optional<DicomObject> read_candidate_header(const std::filesystem::path& path) {
    auto reader = archive::open_media_reader(path);
    if (!reader) return std::nullopt;
    auto length = (*reader)->stream_len();
    if (!length) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint64_t want = std::min<std::uint64_t>(*length, 64u << 10);
    while (true) {
        const std::uint64_t have = bytes.size();
        bytes.resize(want);
        std::uint64_t filled = have;
        while (filled < want) {
            auto got = (*reader)->read(std::span(bytes.data() + filled, want - filled));
            if (!got || *got == 0) break;
            filled += *got;
        }
        bytes.resize(filled);
        const bool whole = filled >= *length || filled < want;
        auto shared = std::make_shared<const std::vector<std::uint8_t>>(bytes);
        auto object = read_dicom_header(shared);
        if (object && object->pixel_data_reached) return std::move(*object);
        if (whole) {
            if (object) return std::move(*object);
            return std::nullopt;
        }
        want = std::min<std::uint64_t>(*length, want * 4);
    }
}

bool has_pixel_data(const DicomObject& object) {
    if (object.pixel_data_reached) return object.pixel_data_length != 0;
    const DataElement* data = find_element(object.dataset, kPixelDataTag);
    return data && ((data->value.kind == ElementValue::Kind::Bytes && data->value.bytes.size() > 0) ||
                    (data->value.kind == ElementValue::Kind::Fragments && !data->value.fragments.empty()));
}

bool is_image(const DicomObject& object) {
    return is_image_storage_sop_class(element_text(object.dataset, {0x0008, 0x0016}).value_or("")) &&
           has_pixel_data(object);
}

std::expected<DicomObject, DicomError> read_object(const std::filesystem::path& path) {
    auto bytes = archive::read_file_bytes(path);
    if (!bytes)
        return std::unexpected(DicomError{DicomError::Kind::Io,
                                          fmt::format("a DICOM file could not be read: {}", bytes.error().text())});
    auto object = read_dicom_object(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
    if (!object) return std::unexpected(DicomError{DicomError::Kind::Parse, object.error().message});
    return std::move(*object);
}

std::expected<DicomPicture, DicomError> decode_path(const std::filesystem::path& path) {
    auto object = read_object(path);
    if (!object) return std::unexpected(std::move(object.error()));
    auto picture = decode_dicom_instance(*object);
    if (!picture) return std::unexpected(DicomError{DicomError::Kind::Decode, picture.error().message});
    return std::move(*picture);
}

std::optional<std::uint64_t> frame_duration_of(const Dataset& d) {
    double value = 0;
    if (auto rate = first_number(d, {0x0008, 0x2144}); rate && std::isfinite(*rate) && *rate > 0) {
        value = 10000000.0 / *rate;
    } else if (auto ms = first_number(d, {0x0018, 0x1063}); ms && std::isfinite(*ms) && *ms > 0) {
        value = *ms * 10000;
    } else {
        bool found = false;
        for (double v : element_numbers(d, {0x0018, 0x1065}))
            if (v > 0) {
                if (!std::isfinite(v)) return std::nullopt;
                value = v * 10000;
                found = true;
                break;
            }
        if (!found) return std::nullopt;
    }
    return static_cast<std::uint64_t>(std::clamp(std::round(value), 10000.0, 10000000.0));
}

}  // namespace

bool is_dicom_file(const std::filesystem::path& path) {
    auto reader = archive::open_media_reader(path);
    if (!reader || !archive::seek_to(**reader, 128)) return false;
    std::array<std::uint8_t, 4> magic{};
    return archive::read_exact(**reader, magic) && std::equal(magic.begin(), magic.end(), "DICM");
}

std::vector<DicomInstance> collect_dicom_files(const std::filesystem::path& folder, bool recursive) {
    std::vector<DicomInstance> found;
    std::vector<std::filesystem::path> stack{folder};
    std::uint64_t examined = 0;
    while (!stack.empty()) {
        const auto current = std::move(stack.back());
        stack.pop_back();
        auto entries = archive::read_dir_entries(current);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            if (examined >= kScanFileLimit) {
                NUVRA_LOG_WARN(kLogTarget, "dicom: stopped scanning {} at {} files", folder.string(), kScanFileLimit);
                return found;
            }
            if (entry.kind == archive::EntryKind::Folder) {
                if (recursive) stack.push_back(entry.path);
                continue;
            }
            if (entry.kind != archive::EntryKind::File) continue;
            ++examined;
            if (ascii::iequals(entry.path.filename().string(), "DICOMDIR") || !is_dicom_file(entry.path)) continue;
            auto object = read_candidate_header(entry.path);
            if (!object || !is_image(*object)) continue;
            found.push_back(read_dicom_instance(entry.path, object->dataset));
        }
    }
    return found;
}

std::expected<DicomOpenResult, DicomError> open_dicom_series(const std::filesystem::path& path) {
    auto object = read_object(path);
    if (!object) return std::unexpected(std::move(object.error()));
    if (!is_image(*object)) return std::unexpected(DicomError{DicomError::Kind::NoImage, "this DICOM object contains no image"});
    const Dataset& opened = object->dataset;
    DicomInstance self = read_dicom_instance(path, opened);
    const std::string title = dicom_series_title(self.study_description, self.series_description, self.body_part);

    std::vector<DicomInstance> candidates;
    if (path.has_parent_path()) candidates = collect_dicom_files(path.parent_path(), false);
    if (std::none_of(candidates.begin(), candidates.end(), [&](const DicomInstance& i) { return i.path == path; }))
        candidates.push_back(self);
    auto groups = group_dicom_series(std::move(candidates));
    std::vector<DicomInstance> run;
    bool rotation = false;
    for (auto& group : groups)
        if (std::any_of(group.instances.begin(), group.instances.end(), [&](const DicomInstance& i) { return i.path == path; })) {
            run = std::move(group.instances);
            rotation = group.rotation;
            break;
        }
    if (run.empty()) run.push_back(self);
    std::uint64_t frame_total = 0;
    for (const auto& i : run) frame_total += i.frames;
    NUVRA_LOG_INFO(kLogTarget, "dicom: the run holds {} instance(s), {} frame(s){}", run.size(), frame_total,
                   rotation ? ", rotation sequence" : "");

    if (!rotation && run.size() >= kMinVolumeSlices) {
        auto volume = build_dicom_volume(run);
        if (volume) return DicomVolume{std::move(*volume), title};
        NUVRA_LOG_INFO(kLogTarget, "dicom: the stack stays slices: {}", volume.error().message);
    }

    // Slices, visited outward from the opened file so that a run over the budget keeps its neighbours.
    std::size_t c = 0;
    for (std::size_t i = 0; i < run.size(); ++i)
        if (run[i].path == path) { c = i; break; }
    std::vector<std::size_t> order{c};
    for (std::size_t step = 1; order.size() < run.size(); ++step) {
        if (step <= c) order.push_back(c - step);
        if (c + step < run.size()) order.push_back(c + step);
    }
    DicomSlices slices;
    slices.title = title;
    std::map<std::size_t, DicomPicture> kept;
    std::uint64_t estimate = 0;
    for (std::size_t position : order) {
        std::expected<DicomPicture, DicomError> picture =
            run[position].path == path
                ? [&]() -> std::expected<DicomPicture, DicomError> {
                      auto p = decode_dicom_instance(*object);
                      if (!p) return std::unexpected(DicomError{DicomError::Kind::Decode, p.error().message});
                      return std::move(*p);
                  }()
                : decode_path(run[position].path);
        if (!picture) {
            NUVRA_LOG_WARN(kLogTarget, "dicom: instance {} failed to decode: {}", position, picture.error().message);
            continue;
        }
        if (kept.empty() && slices.width == 0) {
            slices.width = picture->width;
            slices.height = picture->height;
        } else if (picture->width != slices.width || picture->height != slices.height) {
            NUVRA_LOG_WARN(kLogTarget, "dicom: instance {} is {}x{} but the run is {}x{}; skipping it", position,
                           picture->width, picture->height, slices.width, slices.height);
            continue;
        }
        const std::uint64_t per_frame = std::uint64_t(picture->width) * picture->height * 6;
        for (std::size_t f = 0; f < picture->frames.size(); ++f)
            estimate = estimate > UINT64_MAX - per_frame ? UINT64_MAX : estimate + per_frame;
        if (!kept.empty() && estimate > kDecodeBudgetBytes) {
            NUVRA_LOG_WARN(kLogTarget, "dicom: the run exceeds the {} MB decode budget; showing {} of {} instance(s) around instance {}",
                           2048, kept.size(), run.size(), c);
            break;
        }
        kept.emplace(position, std::move(*picture));
    }
    for (auto& [position, picture] : kept)
        for (auto& frame : picture.frames) {
            slices.frames.push_back(std::move(frame));
            slices.frame_paths.push_back(run[position].path);
        }
    if (slices.frames.empty() || slices.width == 0 || slices.height == 0) {
        auto picture = decode_dicom_instance(*object);
        if (!picture) return std::unexpected(DicomError{DicomError::Kind::Decode, picture.error().message});
        if (picture->frames.empty())
            return std::unexpected(DicomError{DicomError::Kind::NoFrame, "no frame of this series could be decoded"});
        slices.width = picture->width;
        slices.height = picture->height;
        slices.frames = std::move(picture->frames);
        slices.frame_paths.assign(slices.frames.size(), path);
    }
    if (std::all_of(slices.frame_paths.begin(), slices.frame_paths.end(), [&](const auto& p) { return p == path; }))
        slices.frame_duration = frame_duration_of(opened);
    if (auto bits = first_number(opened, {0x0028, 0x0101}); bits && std::isfinite(*bits) && *bits >= 0 && *bits < 256 &&
                                                            (static_cast<std::uint64_t>(*bits) & 0xFF) != 0)
        slices.bits_stored = static_cast<std::uint8_t>(*bits);
    return slices;
}

}  // namespace nuvra::dicom

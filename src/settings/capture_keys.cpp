// Capture, stream and adapter keys, and the video export keys.
#include <algorithm>

#include <fmt/core.h>

#include "depth/catalogue/depth_models.h"
#include "settings/internal/key_groups.h"
#include "settings/internal/record_fields.h"
#include "settings/internal/shared_codecs.h"

namespace nuvra::settings::internal {
namespace {

Conversion<DepthMatchDelay> read_depth_match_delay(const Json& value) {
    RecordFields fields(value, "DepthMatchDelay", 4);
    DepthMatchDelay delay;
    fields.required("file", delay.file, as_bool);
    fields.required("webcam", delay.webcam, as_bool);
    fields.required("screen", delay.screen, as_bool);
    fields.optional("stream", delay.stream, as_bool);
    return fields.finish(delay);
}

Json write_depth_match_delay(const DepthMatchDelay& delay) {
    return Json{{"file", delay.file}, {"webcam", delay.webcam}, {"screen", delay.screen}, {"stream", delay.stream}};
}

Conversion<CaptureFormat> read_capture_format(const Json& value) {
    RecordFields fields(value, "CaptureFormat", 4);
    CaptureFormat format;
    fields.required("width", format.width, as_integer<std::uint32_t>);
    fields.required("height", format.height, as_integer<std::uint32_t>);
    fields.required("fps_num", format.fps_num, as_integer<std::uint32_t>);
    fields.required("fps_den", format.fps_den, as_integer<std::uint32_t>);
    return fields.finish(format);
}

Json write_capture_format(const CaptureFormat& format) {
    return Json{{"width", format.width}, {"height", format.height}, {"fps_num", format.fps_num}, {"fps_den", format.fps_den}};
}

// The adapter's name; an empty one names no adapter and counts as unset.
struct AdapterNameCodec {
    Conversion<std::optional<std::string>> read(const Json& value) const {
        if (value.is_null()) return std::optional<std::string>();
        auto name = as_string(value);
        if (!name) return reject(std::move(name.error()));
        return name->empty() ? std::optional<std::string>() : std::optional<std::string>(std::move(*name));
    }
    std::optional<Json> write(const std::optional<std::string>& name) const {
        if (!name || name->empty()) return std::nullopt;
        return Json(*name);
    }
};

template <class Fields, class Capture>
void capture_fields(Fields& f, Capture& c) {
    f.field("preferred_webcam_audio_device", c.preferred_webcam_audio_device, kOptionalString);
    f.field("depth_match_delay", c.depth_match_delay,
            RecordCodec<DepthMatchDelay>{read_depth_match_delay, write_depth_match_delay});
    f.field("max_depth_fps", c.max_depth_fps, IntCodec<std::uint32_t>{.range = {0, 240}});
    f.field("webcam_device_formats", c.webcam_device_formats,
            RecordMapCodec<CaptureFormat>{read_capture_format, write_capture_format});
    f.field("recent_stream_urls", c.recent_stream_urls, AddressListCodec{.omit_empty = true});
    f.field("preferred_gpu_adapter", c.preferred_gpu_adapter, AdapterNameCodec{});
}

constexpr std::string_view kExportFormatIds[] = {"mp4-h264", "mp4-h265", "mkv-h264", "mkv-h265"};
constexpr EnumTable kExportFormats{kExportFormatIds};
constexpr std::string_view kExportLayoutIds[] = {
    "sbs-full",  "sbs-half",   "tb-full",  "tb-half", "anaglyph", "freeview-parallel", "freeview-cross",
    "freeview-triplet", "mono-left", "mono-right", "separate", "flat", "rgbd", "depth-only"};
constexpr EnumTable kExportLayouts{kExportLayoutIds};
constexpr std::string_view kExportQualityIds[] = {"standard", "high", "maximum"};
constexpr EnumTable kExportQualities{kExportQualityIds};

// "full", "half", "quarter", or {"width": n}.
struct ExportScaleCodec {
    static constexpr std::string_view kIds[] = {"full", "half", "quarter", "width"};

    static Conversion<ExportScale::Kind> kind_of(std::string_view id) {
        const auto* found = std::find(std::begin(kIds), std::end(kIds), id);
        if (found == std::end(kIds)) return reject(unknown_variant(id, kIds));
        return static_cast<ExportScale::Kind>(found - std::begin(kIds));
    }
    Conversion<ExportScale> read(const Json& value) const {
        if (value.is_string()) {
            auto kind = kind_of(value.get_ref<const std::string&>());
            if (!kind) return reject(std::move(kind.error()));
            if (*kind == ExportScale::Kind::Width) return reject("invalid type: unit variant, expected newtype variant");
            return ExportScale{*kind, 0};
        }
        if (!value.is_object()) return reject(invalid_type(value, "string or map"));
        if (value.size() != 1) return reject("invalid value: map, expected map with a single key");
        auto kind = kind_of(value.begin().key());
        if (!kind) return reject(std::move(kind.error()));
        if (*kind != ExportScale::Kind::Width) {
            if (!value.begin()->is_null()) return reject(invalid_type(*value.begin(), "unit"));
            return ExportScale{*kind, 0};
        }
        auto width = as_integer<std::uint32_t>(*value.begin());
        if (!width) return reject(std::move(width.error()));
        return ExportScale{ExportScale::Kind::Width, *width};
    }
    std::optional<Json> write(const ExportScale& scale) const {
        if (scale.kind == ExportScale::Kind::Width) return Json{{"width", scale.width}};
        return Json(std::string(kIds[static_cast<std::size_t>(scale.kind)]));
    }
};

struct BitrateCapCodec {
    Conversion<std::uint32_t> read(const Json& value) const {
        auto cap = as_integer<std::uint32_t>(value);
        if (cap && std::ranges::find(kOfferedBitrateCapsKbps, *cap) == std::end(kOfferedBitrateCapsKbps))
            return reject(fmt::format("{} kbit/s is not an offered bitrate cap", *cap));
        return cap;
    }
    std::optional<Json> write(std::uint32_t cap) const { return Json(cap); }
};

// "same-as-video", "same-as-photos", or the id of any catalogue row.
struct ExportDepthModelCodec {
    Conversion<ExportDepthModel> read(const Json& value) const {
        if (!value.is_string()) return reject(invalid_type(value, "a string"));
        const auto& id = value.get_ref<const std::string&>();
        if (id == "same-as-video") return ExportDepthModel{ExportDepthModel::Kind::SameAsVideo, 0};
        if (id == "same-as-photos") return ExportDepthModel{ExportDepthModel::Kind::SameAsPhotos, 0};
        if (const auto row = depth::catalogue::depth_model_by_id(id))
            return ExportDepthModel{ExportDepthModel::Kind::Model, *row};
        return reject("unknown depth model " + id);
    }
    std::optional<Json> write(const ExportDepthModel& model) const {
        switch (model.kind) {
            case ExportDepthModel::Kind::SameAsVideo: return Json("same-as-video");
            case ExportDepthModel::Kind::SameAsPhotos: return Json("same-as-photos");
            case ExportDepthModel::Kind::Model: break;
        }
        return Json(std::string(depth::catalogue::depth_models()[model.row].id));
    }
};

template <class Fields, class Export>
void export_fields(Fields& f, Export& e) {
    f.field("export_preview_hidden", e.export_preview_hidden, kBool);
    f.field("export_format", e.export_format, EnumCodec<VideoExportFormat>{&kExportFormats});
    f.field("export_layout", e.export_layout, EnumCodec<ExportLayout>{&kExportLayouts});
    f.field("export_scale", e.export_scale, ExportScaleCodec{});
    f.field("export_quality", e.export_quality, EnumCodec<ExportQuality>{&kExportQualities});
    f.field("export_bitrate_cap", e.export_bitrate_cap, optional_of(BitrateCapCodec{}, WhenUnset::Null));
    f.field("export_depth_model", e.export_depth_model, ExportDepthModelCodec{});
    f.field("export_inference_resolution", e.export_inference_resolution, optional_of(kU32, WhenUnset::Null));
    f.field("export_keep_chapters", e.export_keep_chapters, kBool);
}

}  // namespace

void read_capture_and_export(FieldReader& fields, SettingsSnapshot& settings) {
    capture_fields(fields, settings.capture);
    export_fields(fields, settings.video_export);
}

void write_capture_and_export(FieldWriter& fields, const SettingsSnapshot& settings) {
    capture_fields(fields, settings.capture);
    export_fields(fields, settings.video_export);
}

}  // namespace nuvra::settings::internal

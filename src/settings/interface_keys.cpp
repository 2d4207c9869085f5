// Language, window and subtitle keys, and the audio keys.
#include "logging/logging.h"
#include "settings/internal/key_groups.h"
#include "settings/internal/record_fields.h"
#include "settings/internal/shared_codecs.h"

namespace nuvra::settings::internal {
namespace {

constexpr std::string_view kSubtitleColorIds[] = {"white",  "light-gray",  "gray", "dark-gray",
                                                  "yellow", "dark-yellow", "cyan", "green"};
constexpr EnumTable kSubtitleColors{kSubtitleColorIds};
constexpr std::string_view kSubtitleOutlineIds[] = {"none", "thin", "normal", "thick"};
constexpr EnumTable kSubtitleOutlines{kSubtitleOutlineIds};
constexpr std::string_view kTextAnchorIds[] = {"top", "middle", "bottom"};
constexpr EnumTable kTextAnchors{kTextAnchorIds};

template <class Fields, class Interface>
void interface_fields(Fields& f, Interface& i) {
    f.field("language_tag", i.language_tag, kString);
    f.field("preferred_audio_language", i.preferred_audio_language, kString);
    f.field("preferred_subtitle_language", i.preferred_subtitle_language, kString);
    f.field("allow_multiple_instances", i.allow_multiple_instances, kBool);
    f.field("window_x", i.window_x, optional_of(kI32));
    f.field("window_y", i.window_y, optional_of(kI32));
    f.field("window_w", i.window_w, optional_of(kI32));
    f.field("window_h", i.window_h, optional_of(kI32));
    f.field("window_maximized", i.window_maximized, kBool);
}

template <class Fields, class Subtitles>
void subtitle_fields(Fields& f, Subtitles& s) {
    f.field("subtitles_enabled_by_default", s.subtitles_enabled_by_default, kBool);
    f.field("external_subtitle_mode", s.external_subtitle_mode, kExternalFileModeCodec);
    f.field("subtitle_menu_open_file", s.subtitle_menu_open_file, kBool);
    f.field("subtitle_font_size", s.subtitle_font_size, F32Codec{.range = {0.01f, 0.1f}, .step = 0.005});
    f.field("subtitle_color", s.subtitle_color, EnumCodec<SubtitleColor>{&kSubtitleColors});
    f.field("subtitle_outline", s.subtitle_outline, EnumCodec<SubtitleOutline>{&kSubtitleOutlines});
    f.field("subtitle_position_y", s.subtitle_position_y, F32Codec{.range = {0.0f, 1.0f}, .step = 0.01});
    f.field("subtitle_text_anchor", s.subtitle_text_anchor, EnumCodec<SubtitleTextAnchor>{&kTextAnchors});
    f.field("subtitle_style_override", s.subtitle_style_override, kBool);
    f.field("subtitle_editor_own_look", s.subtitle_editor_own_look, kBool);
    f.field("caption_clearance_enabled", s.caption_clearance_enabled, kBool);
    f.field("subtitle_depth", s.subtitle_depth, F32Codec{.range = {-0.03f, 0.03f}, .step = 0.001});
}

// The audio lag in milliseconds, globally and per device.
constexpr Range<std::int32_t> kLagRange{-3000, 3000};
constexpr IntCodec<std::int32_t> kDeviceLag{.range = kLagRange};

Conversion<AudioDevicePrefs> read_device_prefs(const Json& value) {
    RecordFields fields(value, "AudioDevicePrefs", 3);
    AudioDevicePrefs prefs;
    fields.optional("name", prefs.name, as_string);
    fields.optional("lag_ms", prefs.lag_ms, [](const Json& v) { return kDeviceLag.read(v); });
    fields.optional("passthrough", prefs.passthrough, as_bool);
    return fields.finish(prefs);
}

Json write_device_prefs(const AudioDevicePrefs& prefs) {
    Json object = Json::object();
    if (!prefs.name.empty()) object["name"] = prefs.name;
    if (prefs.lag_ms != 0) object["lag_ms"] = json_integer(prefs.lag_ms);
    if (prefs.passthrough) object["passthrough"] = true;
    return object;
}

// The picked output device; a choice that names no device means the system's default.
struct OutputChoiceCodec {
    Conversion<std::optional<AudioOutputChoice>> read(const Json& value) const {
        if (value.is_null()) return std::optional<AudioOutputChoice>();
        RecordFields fields(value, "AudioOutputChoice", 2);
        AudioOutputChoice choice;
        fields.required("id", choice.id, as_string);
        fields.optional("name", choice.name, as_string);
        auto read = fields.finish(choice);
        if (!read) return reject(std::move(read.error()));
        if (read->id.empty()) {
            NUVRA_LOG_WARN("nuvra::settings", "settings: the picked audio output names no device; using the default");
            return std::optional<AudioOutputChoice>();
        }
        return std::optional<AudioOutputChoice>(std::move(*read));
    }
    std::optional<Json> write(const std::optional<AudioOutputChoice>& choice) const {
        if (!choice) return std::nullopt;
        Json object{{"id", choice->id}};
        if (!choice->name.empty()) object["name"] = choice->name;
        return object;
    }
};

template <class Fields, class Audio>
void audio_fields(Fields& f, Audio& a) {
    f.field("volume", a.volume, F32Codec{.range = {0.0f, 1.0f}, .step = 0.01});
    f.field("muted", a.muted, kBool);
    f.field("audio_passthrough", a.audio_passthrough, kTrueOnly);
    f.field("external_audio_mode", a.external_audio_mode, kExternalFileModeCodec);
    f.field("audio_menu_open_file", a.audio_menu_open_file, kBool);
    f.field("audio_lag_ms", a.audio_lag_ms, IntCodec<std::int32_t>{.range = kLagRange, .omit_zero = true});
    f.field("audio_devices", a.audio_devices, RecordMapCodec<AudioDevicePrefs>{read_device_prefs, write_device_prefs});
    f.field("last_audio_device", a.last_audio_device, kOptionalString);
    f.field("audio_output_device", a.audio_output_device, OutputChoiceCodec{});
}

}  // namespace

void read_interface(FieldReader& fields, SettingsSnapshot& settings) {
    interface_fields(fields, settings.interface);
    subtitle_fields(fields, settings.subtitles);
    audio_fields(fields, settings.audio);
}

void write_interface(FieldWriter& fields, const SettingsSnapshot& settings) {
    interface_fields(fields, settings.interface);
    subtitle_fields(fields, settings.subtitles);
    audio_fields(fields, settings.audio);
}

}  // namespace nuvra::settings::internal

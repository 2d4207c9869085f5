// A whole snapshot to and from its JSON object: the key groups in member order, then the
// normalisation (reading) or the profile thinning (writing).
#include "settings/internal/snapshot_json.h"

#include "settings/internal/key_groups.h"

namespace nuvra::settings::internal {
namespace {

// The key groups in member order, which is the order of reading (and of its log messages).
struct KeyGroup {
    void (*read)(FieldReader&, SettingsSnapshot&);
    void (*write)(FieldWriter&, const SettingsSnapshot&);
};
constexpr KeyGroup kKeyGroups[] = {
    {read_display, write_display},
    {read_headset, write_headset},
    {read_input, write_input},
    {read_ambient_and_depth, write_ambient_and_depth},
    {read_layout, write_layout},
    {read_browser, write_browser},
    {read_library_and_image, write_library_and_image},
    {read_interface, write_interface},
    {read_capture_and_export, write_capture_and_export},
};

// A profile keeps only the picture settings in which it differs from the defaults, besides its
// id and name; a missing key reads back as its default.
void thin_image_profiles(Json& object) {
    const auto profiles = object.find("image_profiles");
    if (profiles == object.end() || !profiles->is_array()) return;
    Json defaults = Json::object();
    FieldWriter fields(defaults);
    write_image_settings(fields, ImageSettings{});
    for (Json& profile : *profiles) {
        if (!profile.is_object()) continue;
        for (const auto& [key, value] : defaults.items())
            if (const auto found = profile.find(key); found != profile.end() && same_json(*found, value))
                profile.erase(found);
    }
}

}  // namespace

SettingsSnapshot settings_from_json(Json object) {
    SettingsSnapshot settings;
    FieldReader fields(object);
    for (const KeyGroup& group : kKeyGroups) group.read(fields, settings);
    normalise_settings(settings);
    return settings;  // keys left in `object` are unknown or older ones not needed: dropped
}

SettingsResult<Json> settings_to_json_object(const SettingsSnapshot& settings) {
    Json object = Json::object();
    FieldWriter fields(object);
    for (const KeyGroup& group : kKeyGroups) group.write(fields, settings);
    if (fields.error()) return std::unexpected(SettingsError::serialize(*fields.error()));
    thin_image_profiles(object);
    return object;
}

std::vector<FieldLimits> field_limits() {
    std::vector<FieldLimits> limits;
    Json object = Json::object();
    FieldWriter fields(object, &limits);
    const SettingsSnapshot defaults;
    for (const KeyGroup& group : kKeyGroups) group.write(fields, defaults);
    return limits;
}

}  // namespace nuvra::settings::internal

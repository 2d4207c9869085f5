// Media servers, the default convergence, the picture settings with their named profiles and
// screen assignments, and the playlist and slideshow keys.
#include "core/url/url.h"
#include "logging/logging.h"
#include "settings/internal/key_groups.h"
#include "settings/internal/record_fields.h"
#include "core/utf8.h"

namespace nuvra::settings::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::settings";

constexpr std::string_view kPlaylistEndIds[] = {"stop", "start-over", "stop-after-videos"};
constexpr EnumTable kPlaylistEnds{kPlaylistEndIds};

constexpr std::string_view kPlaylistOrderIds[] = {
    "name-ascending",     "name-descending",     "path-ascending",    "path-descending",
    "size-ascending",     "size-descending",     "modified-ascending", "modified-descending",
    "captured-ascending", "captured-descending", "shuffle",           "custom"};
constexpr EnumAlias kPlaylistOrdersAccepted[] = {
    {"name-ascending", 0},      {"name-descending", 1},    {"natural", 2},
    {"path-ascending", 2},      {"path-descending", 3},    {"size-ascending", 4},
    {"size-descending", 5},     {"modified-ascending", 6}, {"modified-descending", 7},
    {"captured-ascending", 8},  {"captured-descending", 9}, {"shuffle", 10},
    {"custom", 11}};
constexpr EnumTable kPlaylistOrders{kPlaylistOrderIds, kPlaylistOrdersAccepted};

constexpr std::string_view kScreenIds[] = {"monitor", "headset"};
constexpr EnumTable kScreens{kScreenIds};

// A server's address never keeps credentials; the secret store holds what a sign-in needs.
Conversion<SavedServer> read_saved_server(const Json& value) {
    RecordFields fields(value, "SavedServer", 6);
    SavedServer server;
    fields.required("id", server.id, as_string);
    fields.required("name", server.name, as_string);
    fields.required("address", server.address, as_string);
    fields.required("user-id", server.user_id, as_string);
    fields.required("user-name", server.user_name, as_string);
    fields.required("device-id", server.device_id, as_string);
    server.address = url::strip_url_secrets(server.address);
    return fields.finish(server);
}

std::optional<SavedServer> read_saved_server_element(const Json& value) {
    auto server = read_saved_server(value);
    if (server) return std::move(*server);
    NUVRA_LOG_WARN(kLogTarget, "settings: a saved media server is unreadable ({}); skipping it", server.error());
    return std::nullopt;
}

Conversion<Json> write_saved_server(const SavedServer& server) {
    return Json{{"id", server.id},
                {"name", server.name},
                {"address", url::strip_url_secrets(server.address)},
                {"user-id", server.user_id},
                {"user-name", server.user_name},
                {"device-id", server.device_id}};
}

std::optional<ImageProfile> read_image_profile(const Json& element) {
    if (!element.is_object()) {
        NUVRA_LOG_WARN(kLogTarget, "settings: an image profile is not a JSON object; skipping it");
        return std::nullopt;
    }
    Json object = element;
    FieldReader fields(object);
    ImageProfile profile;
    fields.field("id", profile.id, kU32);  // 0, missing or rejected: no id
    fields.field("name", profile.name, kString);
    if (profile.id == 0 || utf8::is_blank(profile.name)) {
        NUVRA_LOG_WARN(kLogTarget, "settings: an image profile has no id or no name; skipping it");
        return std::nullopt;
    }
    read_image_settings(fields, profile.settings);
    return profile;
}

Conversion<Json> write_image_profile(const ImageProfile& profile) {
    Json object{{"id", profile.id}, {"name", profile.name}};
    FieldWriter fields(object);
    write_image_settings(fields, profile.settings);
    return object;
}

Conversion<ProfileAssignment> read_assignment(const Json& value) {
    if (!value.is_object()) return reject(invalid_type(value, "struct ProfileAssignment"));
    RecordFields fields(value, "ProfileAssignment", 4);
    ProfileAssignment assignment;
    fields.required("profile", assignment.profile, as_integer<std::uint32_t>);
    fields.required("screen", assignment.screen.kind,
                    [](const Json& v) { return as_enum<ProfileScreen::Kind>(v, kScreens); });
    if (!fields.failed() && assignment.screen.kind == ProfileScreen::Kind::Monitor)
        fields.required("id", assignment.screen.monitor_id, as_string);
    fields.optional("name", assignment.name, as_string);
    return fields.finish(assignment);
}

std::optional<ProfileAssignment> read_assignment_element(const Json& value) {
    auto assignment = read_assignment(value);
    if (assignment) return std::move(*assignment);
    NUVRA_LOG_WARN(kLogTarget, "settings: a screen's image profile rejected ({}); skipping it", assignment.error());
    return std::nullopt;
}

Conversion<Json> write_assignment(const ProfileAssignment& assignment) {
    Json object{{"screen", enum_id(kScreens, assignment.screen.kind)}, {"profile", assignment.profile}};
    if (assignment.screen.kind == ProfileScreen::Kind::Monitor) object["id"] = assignment.screen.monitor_id;
    if (!assignment.name.empty()) object["name"] = assignment.name;
    return object;
}

template <class Fields, class Settings>
void library_fields(Fields& f, Settings& s) {
    auto& l = s.library;
    f.field("media_servers", l.media_servers, RecordListCodec<SavedServer>{read_saved_server_element, write_saved_server});
    f.field("default_convergence", l.default_convergence, F32Codec{.range = {-0.2f, 0.2f}, .step = 0.001});
    if constexpr (Fields::is_reader) read_image_settings(f, s.image);
    else write_image_settings(f, s.image);
    f.field("image_profiles", l.image_profiles, RecordListCodec<ImageProfile>{read_image_profile, write_image_profile});
    f.field("image_profile_screens", l.image_profile_screens,
            RecordListCodec<ProfileAssignment>{read_assignment_element, write_assignment});
    f.field("playlist_end", l.playlist_end, EnumCodec<PlaylistEnd>{&kPlaylistEnds});
    f.field("playlist_order", l.playlist_order, EnumCodec<PlaylistOrder>{&kPlaylistOrders});
    if constexpr (Fields::is_reader) {
        if (l.playlist_order == PlaylistOrder::Custom) {
            NUVRA_LOG_WARN(kLogTarget, "settings: no playlist starts in the custom order; using the default");
            l.playlist_order = PlaylistOrder::PathAscending;
        }
    }
    f.field("slideshow_interval_ms", l.slideshow_interval_ms,
            IntCodec<std::uint32_t>{.range = {3000, 300000}, .zero_is_off = true});
    f.field("slideshow_turns_panoramas", l.slideshow_turns_panoramas, kBool);
}

}  // namespace

void read_library_and_image(FieldReader& fields, SettingsSnapshot& settings) { library_fields(fields, settings); }
void write_library_and_image(FieldWriter& fields, const SettingsSnapshot& settings) { library_fields(fields, settings); }

}  // namespace nuvra::settings::internal

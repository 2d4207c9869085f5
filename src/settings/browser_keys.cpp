// Save-folder and file-browser keys, with the places the file browser remembers.
#include "core/utf8.h"
#include "logging/logging.h"
#include "settings/internal/key_groups.h"
#include "settings/internal/record_fields.h"
#include "settings/internal/shared_codecs.h"
#include "core/utf8.h"

namespace nuvra::settings {

bool opened_from_is_empty(const OpenedFrom& place) {
    if (const auto* folder = std::get_if<std::filesystem::path>(&place))
        return utf8::is_blank(utf8::sanitize(folder->string()));
    return std::get<LibraryPlace>(place).server.empty();
}

}  // namespace nuvra::settings

namespace nuvra::settings::internal {
namespace {

constexpr std::string_view kSuffixStyleIds[] = {"kodi", "leia"};
constexpr EnumTable kSuffixStyles{kSuffixStyleIds};
constexpr std::string_view kSaveFolderIds[] = {"beside-original", "last-used", "fixed"};
constexpr EnumTable kSaveFolders{kSaveFolderIds};
constexpr std::string_view kFileDialogIds[] = {"built-in", "system"};
constexpr EnumTable kFileDialogs{kFileDialogIds};
constexpr std::string_view kBrowserViewIds[] = {"tiles", "rows"};
constexpr EnumTable kBrowserViews{kBrowserViewIds};
constexpr std::string_view kBrowserSortIds[] = {"name", "newest", "smallest", "largest"};
constexpr EnumTable kBrowserSorts{kBrowserSortIds};

Conversion<LibraryStep> read_library_step(const Json& value) {
    RecordFields fields(value, "LibraryStep", 2);
    LibraryStep step;
    fields.required("item", step.item, as_string);
    fields.required("name", step.name, as_string);
    return fields.finish(step);
}

Conversion<std::vector<LibraryStep>> read_trail(const Json& value) {
    if (!value.is_array()) return reject(invalid_type(value, "a sequence"));
    std::vector<LibraryStep> trail;
    for (const Json& element : value) {
        auto step = read_library_step(element);
        if (!step) return reject(std::move(step.error()));
        trail.push_back(std::move(*step));
    }
    return trail;
}

Conversion<LibraryPlace> read_library_place(const Json& value) {
    RecordFields fields(value, "LibraryPlace", 3);
    LibraryPlace place;
    fields.required("server", place.server, as_string);
    fields.required("server_name", place.server_name, as_string);
    fields.required("trail", place.trail, read_trail);
    return fields.finish(place);
}

// A folder as a string, a library place as an object or array; told apart by the JSON kind alone.
struct OpenedFromCodec {
    Conversion<OpenedFrom> read(const Json& value) const {
        if (value.is_string()) return OpenedFrom(std::filesystem::path(value.get<std::string>()));
        if (auto place = read_library_place(value)) return OpenedFrom(std::move(*place));
        return reject("data did not match any variant of untagged enum OpenedFrom");
    }
    Conversion<std::optional<Json>> write(const OpenedFrom& place) const {
        if (const auto* folder = std::get_if<std::filesystem::path>(&place)) {
            if (!utf8::is_valid(folder->string())) return reject("path contains invalid UTF-8 characters");
            return std::optional<Json>(folder->string());
        }
        const auto& library = std::get<LibraryPlace>(place);
        Json trail = Json::array();
        for (const LibraryStep& step : library.trail) trail.push_back({{"item", step.item}, {"name", step.name}});
        return std::optional<Json>(Json{{"server", library.server}, {"server_name", library.server_name}, {"trail", trail}});
    }
};
constexpr OpenedFromCodec kOpenedFrom;

std::optional<OpenedFrom> read_recent_folder(const Json& value) {
    auto place = kOpenedFrom.read(value);
    if (place) return std::move(*place);
    NUVRA_LOG_WARN("nuvra::settings", "settings: a recent folder is unreadable ({}); skipping it", place.error());
    return std::nullopt;
}

Conversion<Json> write_recent_folder(const OpenedFrom& place) {
    auto written = kOpenedFrom.write(place);
    if (!written) return reject(std::move(written.error()));
    return std::move(**written);
}

template <class Fields, class Browser>
void browser_fields(Fields& f, Browser& b) {
    f.field("filename_suffix_style", b.filename_suffix_style, EnumCodec<FilenameSuffixStyle>{&kSuffixStyles});
    f.field("save_folder", b.save_folder, EnumCodec<SaveFolderMode>{&kSaveFolders});
    f.field("save_folder_fixed", b.save_folder_fixed, kOptionalString);
    f.field("save_folder_last", b.save_folder_last, kOptionalString);
    f.field("file_dialog", b.file_dialog, EnumCodec<FileDialogKind>{&kFileDialogs});
    f.field("file_browser_view", b.file_browser_view, EnumCodec<FileBrowserView>{&kBrowserViews});
    f.field("file_browser_sort", b.file_browser_sort, EnumCodec<FileBrowserSort>{&kBrowserSorts});
    f.field("file_browser_tile_scale", b.file_browser_tile_scale,
            F32Codec{.range = {0.75f, 2.5f}, .step = 0.125, .moves_in_steps = true, .fallback = 1.0f});
    f.field("file_browser_recent_folders", b.file_browser_recent_folders,
            RecordListCodec<OpenedFrom>{read_recent_folder, write_recent_folder});
    f.field("file_browser_network_shares", b.file_browser_network_shares, AddressListCodec{.omit_empty = true});
    f.field("file_browser_last_folder", b.file_browser_last_folder, optional_of(kOpenedFrom));
}

}  // namespace

void read_browser(FieldReader& fields, SettingsSnapshot& settings) { browser_fields(fields, settings.browser); }
void write_browser(FieldWriter& fields, const SettingsSnapshot& settings) { browser_fields(fields, settings.browser); }

}  // namespace nuvra::settings::internal

#include "editor/preset/preset.h"

#include <algorithm>
#include <system_error>

#include <fmt/core.h>

#include "appdata/appdata.h"
#include "appdata/instance_locks.h"
#include "core/lock_file.h"
#include "core/replace_file.h"
#include "core/utf8.h"
#include "editor/stack/looks.h"
#include "editor/stack/stack_text.h"
#include "logging/logging.h"

namespace nuvra::editor::preset {
namespace fs = std::filesystem;
namespace {

using json::invalid_type;
using json::Json;
using json::reject;
using stack::EditOp;

constexpr const char* kLog = "nuvra::editor";

json::Conversion<std::string> read_text(const Json& value) {
    if (!value.is_string()) return reject(invalid_type(value, "a string"));
    return value.get<std::string>();
}

json::Conversion<std::vector<EditOp>> read_ops(const Json& value) {
    if (!value.is_array()) return reject(invalid_type(value, "a sequence"));
    std::vector<EditOp> ops;
    for (const Json& element : value) {
        auto op = stack::deserialize_edit_op(element);
        if (!op) return reject(std::move(op.error()));
        ops.push_back(std::move(*op));
    }
    return ops;
}

// One entry as a look: {"id", "name", "ops"} ("name" required) or [id, name] / [id, name, ops].
json::Conversion<Preset> read_preset(const Json& value) {
    const Json* members[3] = {};  // id, name, ops
    if (value.is_object()) {
        constexpr std::string_view kNames[] = {"id", "name", "ops"};
        for (std::size_t i = 0; i < 3; ++i)
            if (auto found = value.find(kNames[i]); found != value.end()) members[i] = &*found;
        if (!members[1]) return reject(json::missing_field("name"));
    } else if (value.is_array()) {
        if (value.size() < 2) return reject(json::invalid_length(value.size(), "struct Preset with 3 elements"));
        if (value.size() > 3) return reject(json::invalid_length(value.size(), json::elements_in_sequence(3)));
        for (std::size_t i = 0; i < value.size(); ++i) members[i] = &value[i];
    } else {
        return reject(invalid_type(value, "struct Preset"));
    }
    Preset preset;
    if (members[0]) {
        auto id = read_text(*members[0]);
        if (!id) return reject(std::move(id.error()));
        preset.id = std::move(*id);
    }
    auto name = read_text(*members[1]);
    if (!name) return reject(std::move(name.error()));
    preset.name = std::move(*name);
    if (members[2]) {
        auto ops = read_ops(*members[2]);
        if (!ops) return reject(std::move(ops.error()));
        preset.ops = std::move(*ops);
    }
    return preset;
}

bool id_taken(const std::vector<Preset>& presets, std::string_view id) {
    return std::any_of(presets.begin(), presets.end(), [&](const Preset& p) { return p.id == id; });
}

// An empty or repeated id becomes "legacy-{position}", then "legacy-{position}-{n}".
void repair_id(Preset& preset, std::size_t position, const std::vector<Preset>& accepted) {
    if (!preset.id.empty() && !id_taken(accepted, preset.id)) return;
    preset.id = fmt::format("legacy-{}", position);
    for (std::size_t n = 1; id_taken(accepted, preset.id); ++n) preset.id = fmt::format("legacy-{}-{}", position, n);
}

LookLibrary unreadable_library(const fs::path& path) {
    return LookLibrary{.path = path, .is_unreadable = true};
}

bool unchanged_since_saved(const LookLibrary& library, const Preset& preset) {
    return std::any_of(library.saved_presets.begin(), library.saved_presets.end(), [&](const Preset& saved) {
        return saved.id == preset.id && saved.name == preset.name && saved.ops == preset.ops;
    });
}

// The looks of `disk` with this library's deletions and changes applied.
std::vector<Preset> merged_looks(const LookLibrary& library, std::vector<Preset> looks) {
    for (const Preset& saved : library.saved_presets) {
        if (id_taken(library.presets, saved.id)) continue;
        std::erase_if(looks, [&](const Preset& p) { return p.id == saved.id; });
    }
    for (const Preset& preset : library.presets) {
        if (unchanged_since_saved(library, preset)) continue;
        const auto on_disk = std::find_if(looks.begin(), looks.end(), [&](const Preset& p) { return p.id == preset.id; });
        if (on_disk != looks.end()) *on_disk = preset;
        else looks.push_back(preset);
    }
    return looks;
}

// The file's text, or nothing (logged) when an op cannot be written or the text not printed.
std::optional<std::string> library_text(const std::vector<Preset>& looks, const std::vector<Json>& preserved) {
    Json array = Json::array();
    for (const Preset& look : looks) {
        Json ops = Json::array();
        bool is_finite = true;
        for (const EditOp& op : look.ops) {
            auto written = stack::serialize_edit_op(op);
            if (!written) {
                NUVRA_LOG_WARN(kLog, "presets: serialize failed: {}", written.error());
                return std::nullopt;
            }
            is_finite = is_finite && !stack::op_holds_non_finite(*written);
            ops.push_back(std::move(*written));
        }
        if (!is_finite) {
            NUVRA_LOG_WARN(kLog, "presets: `{}` holds a non-finite value and was not written", look.name);
            continue;
        }
        array.push_back({{"id", look.id}, {"name", look.name}, {"ops", std::move(ops)}});
    }
    for (const Json& entry : preserved) array.push_back(entry);
    auto text = json::render_pretty(Json{{"presets", std::move(array)}});
    if (!text) {
        NUVRA_LOG_WARN(kLog, "presets: serialize failed: {}", text.error());
        return std::nullopt;
    }
    return std::move(*text);
}

bool write_library(const fs::path& path, const std::string& text) {
    fs::path part = path;
    part.replace_extension("json.part");
    auto replaced = replace_file(path, text, ReplaceOptions{.temporary = part});
    if (replaced) return true;
    if (replaced.error().step == ReplaceStep::Rename) {
        NUVRA_LOG_WARN(kLog, "presets: rename failed: {}", replaced.error().error.text());
    } else {
        NUVRA_LOG_WARN(kLog, "presets: write failed: {}", replaced.error().error.text());
    }
    return false;
}

}  // namespace

std::optional<fs::path> presets_file_path() {
    const auto& folder = appdata::profile_dir();
    if (!folder) return std::nullopt;
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error) {
        NUVRA_LOG_WARN(kLog, "presets: could not create config dir: {}", error.message());
        return std::nullopt;
    }
    return *folder / "presets.json";
}

LookLibrary load_look_library() {
    const auto path = presets_file_path();
    if (!path) return LookLibrary{};
    return load_presets(*path);
}

LookLibrary load_presets(const fs::path& path) {
    auto text = appdata::read_appdata_file(path);
    if (!text) {
        if (text.error().kind == ErrorKind::NotFound) return LookLibrary{.path = path};
        NUVRA_LOG_WARN(kLog, "presets: read failed, keeping the file untouched: {}", text.error().text());
        return unreadable_library(path);
    }
    auto root = json::parse_text(*text);
    if (!root) {
        NUVRA_LOG_WARN(kLog, "presets: parse failed, keeping the file untouched: {}", root.error());
        return unreadable_library(path);
    }
    LookLibrary library{.path = path};
    const auto list = root->is_object() ? root->find("presets") : root->end();
    if (list == root->end() || list->is_null()) return library;
    if (!list->is_array()) {
        NUVRA_LOG_WARN(kLog, "presets: `presets` is not a list, keeping the file untouched");
        return unreadable_library(path);
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto preset = read_preset((*list)[i]);
        if (!preset) {
            NUVRA_LOG_WARN(kLog, "presets: entry {} unreadable ({}); preserved as written", i, preset.error());
            library.preserved_entries.push_back((*list)[i]);
            continue;
        }
        repair_id(*preset, i, library.presets);
        library.presets.push_back(std::move(*preset));
    }
    library.saved_presets = library.presets;
    return library;
}

void save_presets(LookLibrary& library) {
    if (!library.path) return;
    if (library.is_unreadable) {
        NUVRA_LOG_WARN(kLog, "presets: refusing to overwrite a library that could not be read");
        return;
    }
    auto lock = lock_sidecar_file(*library.path);  // released when it goes out of scope
    if (!lock) {
        NUVRA_LOG_WARN(kLog, "presets: could not lock the library for writing: {}", lock.error().text());
        return;
    }
    LookLibrary disk = load_presets(*library.path);
    if (disk.is_unreadable) {
        NUVRA_LOG_WARN(kLog, "presets: the library on disk no longer reads; not saving over it");
        return;
    }
    const auto text = library_text(merged_looks(library, std::move(disk.presets)), disk.preserved_entries);
    if (!text || !write_library(*library.path, *text)) return;
    library.saved_presets = library.presets;
}

std::string new_look_id() { return appdata::make_unique_id(); }

std::string default_look_name(const LookLibrary& library) {
    for (std::size_t n = 1;; ++n) {
        std::string name = fmt::format("Look {}", n);
        const bool taken = std::any_of(library.presets.begin(), library.presets.end(),
                                       [&](const Preset& p) { return p.name == name; });
        if (!taken) return name;
    }
}

void add_look(LookLibrary& library, std::span<const stack::EditEntry> stack, std::string_view typed_name) {
    std::vector<EditOp> ops = stack::stack_look_ops(stack);
    if (ops.empty()) return;
    const std::string_view name = utf8::trim(typed_name);
    library.presets.push_back(Preset{.id = new_look_id(),
                                     .name = name.empty() ? default_look_name(library) : std::string(name),
                                     .ops = std::move(ops)});
    save_presets(library);
}

void update_look_ops(LookLibrary& library, std::size_t index, std::span<const stack::EditEntry> stack) {
    std::vector<EditOp> ops = stack::stack_look_ops(stack);
    if (ops.empty()) return;
    if (index < library.presets.size()) library.presets[index].ops = std::move(ops);
    save_presets(library);
}

void rename_look(LookLibrary& library, std::size_t index, std::string_view new_name) {
    const std::string_view name = utf8::trim(new_name);
    if (!name.empty() && index < library.presets.size()) library.presets[index].name = std::string(name);
    save_presets(library);
}

void delete_look(LookLibrary& library, std::size_t index) {
    if (index < library.presets.size()) library.presets.erase(library.presets.begin() + static_cast<std::ptrdiff_t>(index));
    save_presets(library);
}

}  // namespace nuvra::editor::preset

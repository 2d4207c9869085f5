#include "depth/model_files.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "appdata/appdata.h"
#include "core/fd.h"
#include "core/lock_file.h"
#include "core/replace_file.h"
#include "depth/sha256.h"
#include "logging/logging.h"
#include "platform/machine_install/machine_install.h"

namespace nuvra::depth {
namespace {

namespace fs = std::filesystem;
using catalogue::ModelFile;
using Json = nlohmann::json;

constexpr const char* kLog = "nuvra::depth";

// Size and modification time (nanoseconds since 1970) at which a file was last proven.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// What this process knows to be proven: loaded once from the record, then only grown.
struct VerifiedModels {
    std::mutex mutex;  // leaf lock: one lookup or one insertion, never held across file I/O
    bool is_loaded = false;
    std::map<std::string, FileStamp> stamps;
};

VerifiedModels& verified_models() {
    static VerifiedModels models;
    return models;
}

std::optional<fs::path> model_folder() {
    if (const auto& shared = platform::machine_install::shared_models_dir()) return *shared;
    if (const auto& root = appdata::appdata_root()) return *root / "models";
    return std::nullopt;
}

// The stamp of a regular file (not a link); none otherwise or before 1970.
std::optional<FileStamp> regular_file_stamp(const fs::path& file) {
    struct stat link_info{};
    if (::lstat(file.c_str(), &link_info) != 0 || !S_ISREG(link_info.st_mode)) return std::nullopt;
    if (link_info.st_mtim.tv_sec < 0) return FileStamp{static_cast<std::uint64_t>(link_info.st_size), 0};
    return FileStamp{static_cast<std::uint64_t>(link_info.st_size),
                     static_cast<std::uint64_t>(link_info.st_mtim.tv_sec) * 1'000'000'000u +
                         static_cast<std::uint64_t>(link_info.st_mtim.tv_nsec)};
}

bool has_valid_time(const fs::path& file) {
    struct stat info{};
    return ::lstat(file.c_str(), &info) == 0 && info.st_mtim.tv_sec >= 0;
}

const ModelFile* find_known(std::span<const ModelFile* const> known, std::string_view id) {
    for (const ModelFile* candidate : known)
        if (candidate->id == id) return candidate;
    return nullptr;
}

std::optional<std::uint64_t> unsigned_member(const Json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::uint64_t>();
}

void load_verified_record(VerifiedModels& models, const std::optional<fs::path>& record,
                          std::span<const ModelFile* const> known) {
    models.is_loaded = true;
    if (!record) return;
    const auto text = appdata::read_appdata_file(*record);
    if (!text) return;
    const Json document = Json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        NUVRA_LOG_WARN_F(kLog, ({{"path", record->string()}}), "unreadable verified-model record; hashing again");
        return;
    }
    for (const auto& [id, entry] : document.items()) {
        const ModelFile* model = find_known(known, id);
        if (!model || !entry.is_object()) continue;
        const auto digest = entry.find("sha256");
        if (digest == entry.end() || !digest->is_string() || digest->get<std::string>() != model->sha256) continue;
        const auto size = unsigned_member(entry, "len");
        const auto modified = unsigned_member(entry, "modified_ns");
        if (!size || !modified) continue;
        models.stamps[id] = FileStamp{*size, *modified};
    }
}

bool is_proven(const std::optional<fs::path>& record, std::span<const ModelFile* const> known, std::string_view id,
               const FileStamp& stamp) {
    auto& models = verified_models();
    std::lock_guard lock(models.mutex);
    if (!models.is_loaded) load_verified_record(models, record, known);
    const auto found = models.stamps.find(std::string(id));
    return found != models.stamps.end() && found->second == stamp;
}

// Remembers the proof in this process and merges it into the record, under the record's lock so
// that entries other processes wrote since are kept.
void write_verified_model_record(const std::optional<fs::path>& record, std::span<const ModelFile* const> known,
                                 const ModelFile& model, const fs::path& file, const FileStamp& stamp) {
    {
        auto& models = verified_models();
        std::lock_guard lock(models.mutex);
        if (!models.is_loaded) load_verified_record(models, record, known);
        models.stamps[std::string(model.id)] = stamp;
    }
    if (!record || !has_valid_time(file)) return;
    auto held = lock_sidecar_file(*record);
    if (!held) {
        NUVRA_LOG_WARN_F(kLog, ({{"path", record->string()}, {"error", held.error().text()}}),
                         "could not lock the verified-model record");
        return;
    }
    Json document = Json::object();
    if (const auto text = appdata::read_appdata_file(*record)) {
        Json parsed = Json::parse(*text, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) document = std::move(parsed);
    }
    document[std::string(model.id)] =
        Json{{"len", stamp.size}, {"modified_ns", stamp.modified_ns}, {"sha256", std::string(model.sha256)}};
    const auto written =
        replace_file(*record, document.dump(2), {.mode = 0644, .temporary = record->string() + ".part"});
    if (!written)
        NUVRA_LOG_WARN_F(kLog, ({{"path", record->string()}, {"error", written.error().error.text()}}),
                         "could not write the verified-model record");
}

bool is_model_file_name(const std::string& name, std::span<const ModelFile* const> known) {
    for (const ModelFile* candidate : known)
        if (name == std::string(candidate->id) + ".onnx") return true;
    return false;
}

// Hashes the folder's other ".onnx" files and renames each that is a known model to its name.
// Returns the adopted copy of `model`, if one was found.
std::optional<fs::path> adopt_by_content(const fs::path& folder, const ModelFile& model,
                                         std::span<const ModelFile* const> known) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    std::optional<fs::path> result;
    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        if (path.filename().extension() != ".onnx") continue;  // ".onnx" alone has no extension
        const std::string name = path.filename().string();
        if (is_model_file_name(name, known)) continue;
        const auto digest = sha256_file_hex(path);
        if (!digest) {
            NUVRA_LOG_WARN_F(kLog, ({{"path", path.string()}, {"error", digest.error().text()}}),
                             "model scan: unreadable file");
            continue;
        }
        const ModelFile* match = nullptr;
        for (const ModelFile* candidate : known)
            if (!candidate->sha256.empty() && candidate->sha256 == *digest) {
                match = candidate;
                break;
            }
        if (!match) continue;
        const fs::path target = folder / (std::string(match->id) + ".onnx");
        const bool is_requested = match->id == model.id;
        if (is_requested) {
            fs::remove(target, error);
        } else if (fs::exists(fs::symlink_status(target, error))) {
            continue;  // another model's file is never replaced
        }
        fs::rename(path, target, error);
        if (error) {
            NUVRA_LOG_WARN_F(kLog, ({{"from", path.string()}, {"to", target.string()}, {"error", error.message()}}),
                             "model scan: rename failed");
            continue;
        }
        NUVRA_LOG_INFO_F(kLog, ({{"from", path.string()}, {"to", target.string()}}), "adopted model by content hash");
        if (is_requested) result = target;
    }
    return result;
}

}  // namespace

DepthResult<fs::path> models_dir() {
    const auto folder = model_folder();
    if (!folder) return std::unexpected(DepthError::no_config_dir());
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error) return std::unexpected(DepthError::io("mkdir", *folder, error.message()));
    return *folder;
}

DepthResult<fs::path> model_file_path(std::string_view id) {
    auto folder = models_dir();
    if (!folder) return std::unexpected(folder.error());
    return *folder / (std::string(id) + ".onnx");
}

std::optional<fs::path> verified_record_path() {
    const auto folder = model_folder();
    if (!folder) return std::nullopt;
    return *folder / "verified.json";
}

DepthResult<std::optional<fs::path>> ensure_model_file(const ModelFile& model) {
    auto folder = models_dir();
    if (!folder) return std::unexpected(folder.error());
    return detail::ensure_model_file_in(*folder, verified_record_path(), model, catalogue::known_model_files());
}

namespace detail {

DepthResult<std::optional<fs::path>> ensure_model_file_in(const fs::path& folder, const std::optional<fs::path>& record,
                                                          const ModelFile& model,
                                                          std::span<const ModelFile* const> known) {
    const fs::path path = folder / (std::string(model.id) + ".onnx");
    if (const auto stamp = regular_file_stamp(path)) {
        if (is_proven(record, known, model.id, *stamp)) return path;
        const auto digest = sha256_file_hex(path);
        if (!digest) {
            NUVRA_LOG_WARN_F(kLog, ({{"path", path.string()}, {"error", digest.error().text()}}),
                             "cached model unreadable; re-downloading");
        } else if (!model.sha256.empty() && *digest == model.sha256) {
            write_verified_model_record(record, known, model, path, *stamp);
            return path;
        } else {
            NUVRA_LOG_WARN_F(kLog, ({{"path", path.string()}, {"expected", model.sha256}, {"got", *digest}}),
                             "cached model checksum mismatch; re-downloading");
        }
    }
    const auto adopted = adopt_by_content(folder, model, known);
    if (!adopted) return std::optional<fs::path>();
    const auto stamp = regular_file_stamp(*adopted);
    if (!stamp) return std::optional<fs::path>();
    write_verified_model_record(record, known, model, *adopted, *stamp);
    return adopted;
}

void reset_verified_models() {
    auto& models = verified_models();
    std::lock_guard lock(models.mutex);
    models.is_loaded = false;
    models.stamps.clear();
}

}  // namespace detail

}  // namespace nuvra::depth

// Per-file settings: where a media file's FileOverrides record is kept and how a changed group of
// choices is committed. A record lives in the file's extended attribute "user.nuvra.xmp" or in
// the side file "<file>.xmp" (reading looks in both, the attribute first); the setting
// per_file_storage picks where records are written. Paths that name no plain file (archive
// members, motion-photo videos, DVD names, streams) are never stored. Log target
// nuvra::input::persist. The functions run on their caller's thread and hold no state; the
// PerFileStore at the end is the one object with state (records that could not be written).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "input/xmp/xmp.h"
#include "settings/depth_settings.h"

namespace nuvra::input::persist {

using settings::PerFileStorage;
using xmp::FileOverrides;

// Where read_attached_override found a record; the same values as the matching PerFileStorage.
enum class OverrideSource : std::uint8_t { AttachedToFile = 1, XmpSidecar = 2 };

inline constexpr std::uint64_t kMostXmpBytes = 32u << 20;  // larger packets are neither read nor written
inline constexpr const char* kXattrName = "user.nuvra.xmp";

struct PersistError {
    enum class Kind : std::uint8_t { Xmp, Io, Ads, RenameTargetExists, SuffixNotApplicable, NoParentOrStem, TooLarge };
    Kind kind = Kind::Io;
    xmp::XmpError xmp;      // Xmp
    std::string operation;  // Io, Ads: "read sidecar", "write-ads", ...
    std::string path;       // Io: the file; Ads: the media file; RenameTargetExists, NoParentOrStem, TooLarge
    std::string system;     // Io, Ads: the system's error text; SuffixNotApplicable: the extension
    std::uint64_t size = 0;  // TooLarge

    static PersistError io(std::string operation, const std::filesystem::path& path, int error_number);
    static PersistError ads(std::string operation, const std::filesystem::path& path, int error_number);
    // "xmp: {}", "{} {}: {}", "ads {} {}: {}", "override for {} would be {} bytes, past the cap", ...
    std::string text() const;
};

template <class T>
using PersistResult = std::expected<T, PersistError>;

// The packet of a record; TooLarge (nothing on disk changes) past kMostXmpBytes.
PersistResult<std::string> write_nuvra_xmp(const std::filesystem::path& media, const FileOverrides& record);

// The side file of a media file: its full name followed by ".xmp".
std::filesystem::path sidecar_path(const std::filesystem::path& media);

// The extended attribute store. A file system without extended attributes reads as no record.
PersistResult<std::optional<FileOverrides>> read_ads(const std::filesystem::path& media);
PersistResult<void> write_ads(const std::filesystem::path& media, const FileOverrides& record);
PersistResult<void> delete_ads(const std::filesystem::path& media);

// The side-file store. Its size is checked before it is read; it is written through a fresh,
// uniquely named temporary file beside it that is renamed over it (a link there is replaced,
// never followed).
PersistResult<std::optional<FileOverrides>> read_sidecar(const std::filesystem::path& media);
PersistResult<void> write_sidecar(const std::filesystem::path& media, const FileOverrides& record);
PersistResult<void> delete_sidecar(const std::filesystem::path& media);

// The one lookup of a file's record: nothing for virtual paths and stream locators; else the
// attribute's record, else the side file's. A store that fails is logged and read as empty.
std::optional<std::pair<OverrideSource, FileOverrides>> read_attached_override(const std::filesystem::path& media);

// The store behind one PerFileStorage value. Off and FilenameSuffix store nothing here.
// AttachedToFile writes the extended attribute, and the side file when the file system refuses
// the attribute; `write` tells where the record landed (nothing for the stores that keep none).
struct OverrideStore {
    PersistResult<std::optional<FileOverrides>> (*read)(const std::filesystem::path&);
    PersistResult<std::optional<OverrideSource>> (*write)(const std::filesystem::path&, const FileOverrides&);
    PersistResult<void> (*remove)(const std::filesystem::path&);
};
const OverrideStore& override_store(PerFileStorage mode);

// How a convergence value is meant: a plain shift, or a screen plane that may follow the subject.
struct ConvergenceField {
    enum class Kind : std::uint8_t { Shift, ScreenPlane };
    Kind kind = Kind::Shift;
    bool follows = false;  // ScreenPlane only
};

struct ViewOverride {
    std::int32_t eye_gap_lines = 0;
    std::int32_t eye_gap_offset = 0;  // pixels
    std::int32_t subtitle_offset_ms = 0;
    std::optional<settings::TransparencyBackdrop> backdrop;
    std::optional<bool> swap_eyes;
};

struct SplatLens {
    std::optional<float> focus;
    float aperture = 0;
    float exposure = 0;  // EV
    float temperature = 0;
    bool is_antialiased = false;
    std::optional<settings::LensCharacter> lens;
};

// What a commit did, for the caller that shows failures.
struct CommitOutcome {
    enum class Kind : std::uint8_t { NotStored, Left, Cleared, Wrote, Failed };
    Kind kind = Kind::NotStored;
    FileOverrides record;  // the record the commit meant to keep (Cleared, Wrote, Failed)
    std::string error;     // Failed: the store's error text
};

// Each changes one group of the stored record and writes it back, or removes the stored record
// when nothing is left in it (a value equal to its default is not stored). Failures are logged
// ("persist: convergence commit failed: {}" and its sisters); the outcome tells the caller.
CommitOutcome commit_convergence(const std::filesystem::path& media, PerFileStorage mode, float value, float baseline,
                                 ConvergenceField field);
CommitOutcome commit_orientation(const std::filesystem::path& media, PerFileStorage mode,
                                 const std::array<float, 4>& level_turn, float rotation_deg);
CommitOutcome commit_view_override(const std::filesystem::path& media, PerFileStorage mode, const ViewOverride& view);
CommitOutcome commit_splat_lens(const std::filesystem::path& media, PerFileStorage mode, const SplatLens& lens);

namespace internal {
struct Group;  // one group's change of a record, its log line and failure warning
}  // namespace internal

// A failed commit, shown to the user once per PerFileStore.
struct PersistNotice {
    std::filesystem::path media;
    std::string error;
};

// The per-file store of the opening flow and the render loop: reads a file's choices when it
// opens and commits changed groups. A commit that no store could take keeps the record for the
// rest of the session (later reads of that file give it) and reports the first such failure
// through `notice`, so that it is shown, never only logged. Thread-safe.
class PerFileStore {
public:
    explicit PerFileStore(std::function<void(const PersistNotice&)> notice = {}) : notice_(std::move(notice)) {}

    // The file's choices: a record kept for the session, else the stored one; nothing when
    // neither exists.
    std::optional<FileOverrides> read(const std::filesystem::path& media) const;

    void commit_convergence(const std::filesystem::path& media, PerFileStorage mode, float value, float baseline,
                            ConvergenceField field);
    void commit_orientation(const std::filesystem::path& media, PerFileStorage mode,
                            const std::array<float, 4>& level_turn, float rotation_deg);
    void commit_view_override(const std::filesystem::path& media, PerFileStorage mode, const ViewOverride& view);
    void commit_splat_lens(const std::filesystem::path& media, PerFileStorage mode, const SplatLens& lens);

private:
    // Commits one group, starting from the record kept for the session when there is one.
    void run(const std::filesystem::path& media, PerFileStorage mode, const internal::Group& group);
    std::optional<FileOverrides> session_record(const std::filesystem::path& media) const;
    void settle(const std::filesystem::path& media, CommitOutcome outcome);

    std::function<void(const PersistNotice&)> notice_;
    mutable std::mutex mutex_;  // leaf lock; guards session_ and has_noticed_
    std::map<std::filesystem::path, FileOverrides> session_;
    bool has_noticed_ = false;
};

}  // namespace nuvra::input::persist

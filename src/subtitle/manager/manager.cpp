#include "subtitle/manager/manager.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "core/ascii.h"
#include "core/thread.h"
#include "input/sidecar_scan/sidecar_scan.h"
#include "logging/logging.h"
#include "subtitle/decoder/decoder.h"
#include "subtitle/feed/feed.h"

namespace nuvra::subtitle::manager {
namespace {

constexpr const char* kLog = "nuvra::subtitle::manager";
using namespace std::chrono_literals;
constexpr MediaTime kSeekLead{70'000'000};      // decoding starts 7 s before a seek target
constexpr MediaTime kKeepBehind{300'000'000};   // cues that ended 30 s ago are dropped
constexpr MediaTime kReadAhead{600'000'000};    // decoding pauses 60 s ahead of the position

struct Select {
    std::optional<SubtitleTrackKey> key;
};
struct Seek {
    MediaTime position{};
};
struct OpenFile {
    std::filesystem::path path;
};
struct ReadWholeTrack {};
struct StopWholeTrack {};
struct Shutdown {};
using Command = std::variant<Select, Seek, OpenFile, ReadWholeTrack, StopWholeTrack, Shutdown>;

MediaTime lead_in(MediaTime t) { return t > kSeekLead ? t - kSeekLead : MediaTime{}; }

}  // namespace

struct SubtitleManager::Shared {
    std::filesystem::path media;
    bool discover_side_files = false;
    MediaTime time_offset{};

    std::mutex commands_mutex;
    std::deque<Command> commands;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);

    std::mutex feed_mutex;  // the render thread only tries it
    feed::CueFeed feed;

    mutable std::mutex tracks_mutex;
    std::vector<SubtitleTrackInfo> tracks;

    mutable std::mutex selection_mutex;
    std::optional<SubtitleTrackKey> selection;

    mutable std::mutex fonts_mutex;
    FontAttachments fonts;

    whole_track::WholeTrackSlot whole_track;
    std::atomic<int> whole_track_readers{0};

    std::atomic<std::int64_t> position{0};
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> tracks_ready{false};
    std::atomic<bool> load_failed{false};

    void push(Command command) {
        std::lock_guard lock(commands_mutex);
        commands.push_back(std::move(command));
    }
    void clear_feed() {
        {
            std::lock_guard lock(feed_mutex);
            feed::feed_clear(feed);
        }
        ++generation;
    }
    bool sleep_for(std::chrono::milliseconds wait) const {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!stop->load()) {
            if (std::chrono::steady_clock::now() >= until) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

struct SubtitleManager::Worker {
    NamedThread thread;
};

namespace {

using Shared = SubtitleManager::Shared;

class WorkerLoop {
public:
    explicit WorkerLoop(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}
    ~WorkerLoop() { cancel_whole_track(); }
    WorkerLoop(const WorkerLoop&) = delete;
    WorkerLoop& operator=(const WorkerLoop&) = delete;

    void run() {
        discovery::TrackListing listing = discovery::list_subtitle_tracks(s_->media, s_->discover_side_files);
        {
            std::lock_guard lock(s_->tracks_mutex);
            s_->tracks = listing.rows;
        }
        sources_ = std::move(listing.sources);
        publish_fonts(listing.fonts);
        s_->tracks_ready = true;
        while (!s_->stop->load()) {
            if (!handle_commands()) return;
            if (!decode_step()) return;
        }
    }

private:
    bool handle_commands() {
        std::deque<Command> local;
        {
            std::lock_guard lock(s_->commands_mutex);
            local.swap(s_->commands);
        }
        while (!local.empty()) {
            Command command = std::move(local.front());
            local.pop_front();
            if (std::holds_alternative<Shutdown>(command)) return false;
            if (auto* open = std::get_if<OpenFile>(&command)) {
                if (auto key = handle_open_file(open->path)) local.push_front(Select{*key});
            } else if (auto* select = std::get_if<Select>(&command)) handle_select(select->key);
            else if (auto* seek = std::get_if<Seek>(&command)) handle_seek(seek->position);
            else if (std::holds_alternative<ReadWholeTrack>(command)) start_whole_track();
            else if (std::holds_alternative<StopWholeTrack>(command)) stop_whole_track();
        }
        return true;
    }

    // The picked file as a new source; the key of its first track, which is selected next.
    std::optional<SubtitleTrackKey> handle_open_file(const std::filesystem::path& path) {
        discovery::TrackListing listing;
        {
            std::lock_guard lock(s_->tracks_mutex);
            listing.rows = s_->tracks;
        }
        listing.sources = std::move(sources_);
        const auto id = static_cast<std::uint32_t>(listing.sources.size());
        const std::optional<std::string> extension = ascii::lowercase_extension(path.filename().string());
        const auto kind = extension ? discovery::subtitle_file_kind(*extension) : std::nullopt;
        const bool guess = kind == discovery::SubtitleFileKind::Text || kind == discovery::SubtitleFileKind::Sub ||
                           kind == discovery::SubtitleFileKind::Lrc;
        input::sidecar_scan::SubtitleTags tags;
        const std::string stem = path.stem().string();
        const std::vector<std::string_view> words = input::sidecar_scan::parse_name_tags(stem);
        if (auto named = input::sidecar_scan::subtitle_name_tags(words)) tags = *named;
        std::optional<SubtitleTrackKey> found;
        if (auto added = discovery::read_text_subtitle_file(listing, path, tags,
                                                           guess ? discovery::guess_subtitle_charset(path) : std::nullopt);
            !added) {
            NUVRA_LOG_WARN(kLog, "subtitle open picked file {}: {}", path.string(), added.error().text());
        } else {
            for (const SubtitleTrackInfo& row : listing.rows)
                if (row.key.kind == SubtitleTrackKey::Kind::External && row.key.source_id == id) {
                    found = row.key;
                    break;
                }
            if (!found) NUVRA_LOG_WARN(kLog, "subtitle picked file {}: no subtitle stream", path.string());
        }
        sources_ = std::move(listing.sources);
        if (!listing.fonts.empty()) {
            discovery::FontList fonts;
            if (FontAttachments current = current_fonts()) fonts = *current;
            for (auto& font : listing.fonts) fonts.push_back(std::move(font));
            publish_fonts(fonts);
        }
        {
            std::lock_guard lock(s_->tracks_mutex);
            s_->tracks = std::move(listing.rows);
        }
        if (!found) s_->load_failed = true;
        return found;
    }

    void start_whole_track() {
        if (!reader_ || !bound_) return;
        if (whole_key_ == bound_ && whole_cancel_) return;
        cancel_whole_track();
        whole_key_ = bound_;
        // At most two readers at once, a cancelled one included.
        int running = s_->whole_track_readers.load();
        do {
            if (running > 1) {
                whole_key_.reset();
                return;
            }
        } while (!s_->whole_track_readers.compare_exchange_weak(running, running + 1));
        whole_cancel_ = std::make_shared<std::atomic<bool>>(false);
        auto thread = NamedThread::start(
            "subtitle-whole", [shared = s_, key = *bound_, cancel = whole_cancel_, open = opener_for(*bound_)] {
                whole_track::read_whole_track(open, key, cancel, shared->whole_track);
                --shared->whole_track_readers;
            });
        if (!thread) {
            --s_->whole_track_readers;
            NUVRA_LOG_WARN(kLog, "subtitle whole-track reader: {}", thread.error().text());
            auto failed = std::make_shared<whole_track::WholeTrackSnapshot>();
            failed->key = *bound_;
            failed->lines = std::make_shared<const std::vector<Cue>>();
            failed->state = whole_track::ReadState::Failed;
            s_->whole_track.publish(std::move(failed));
            return;
        }
        thread->detach();
    }

    void stop_whole_track() {
        if (!whole_key_) return;
        cancel_whole_track();
        if (auto snapshot = s_->whole_track.snapshot(); snapshot && snapshot->state == whole_track::ReadState::Reading)
            s_->whole_track.clear();
        ++s_->generation;
    }

    void cancel_whole_track() {
        if (whole_cancel_) whole_cancel_->store(true);
        whole_cancel_.reset();
        whole_key_.reset();
    }

    // How the reader thread opens the track anew.
    whole_track::TrackOpener opener_for(const SubtitleTrackKey& key) {
        if (key.kind == SubtitleTrackKey::Kind::Embedded)
            return [media = s_->media, index = key.stream_index] { return decoder::open_seekable_stream(media, index); };
        const discovery::ExternalSource& source = sources_.at(key.source_id);
        if (!source.cue_lists.empty())
            return [list = source.cue_lists.at(key.stream_index), offset = s_->time_offset]()
                       -> Result<std::unique_ptr<decoder::SeekableCueSource>> { return decoder::open_cue_list(list, offset); };
        return [path = source.path, index = key.stream_index, charset = source.charset, offset = s_->time_offset] {
            return decoder::open_seekable_stream(path, index, charset, offset);
        };
    }

    void handle_select(const std::optional<SubtitleTrackKey>& key) {
        if (!key || key->kind == SubtitleTrackKey::Kind::None) {
            cancel_whole_track();
            s_->whole_track.clear();
            bound_.reset();
            reader_.reset();
            set_selection(std::nullopt);
            s_->clear_feed();
            return;
        }
        auto opened = open_track(*key);
        if (!opened) {
            NUVRA_LOG_WARN(kLog, "subtitle select {}: {}", discovery::describe_key(*key), opened.error().text());
            return;
        }
        if (whole_key_ && whole_key_ != key) {
            cancel_whole_track();
            s_->whole_track.clear();
        }
        reader_ = std::move(*opened);
        bound_ = key;
        reader_->set_cancel_flag(s_->stop);
        set_selection(*key);
        s_->clear_feed();
        seek_reader(MediaTime{s_->position.load()});
    }

    // A reader of one track: a stream of the media or of a side file, or a list read whole.
    Result<std::unique_ptr<decoder::SeekableCueSource>> open_track(const SubtitleTrackKey& key) {
        if (key.kind == SubtitleTrackKey::Kind::Embedded) return decoder::open_seekable_stream(s_->media, key.stream_index);
        if (key.source_id >= sources_.size()) return fail(ErrorKind::NotFound, "unknown subtitle track");
        const discovery::ExternalSource& source = sources_[key.source_id];
        if (!source.cue_lists.empty()) {
            if (key.stream_index >= source.cue_lists.size()) return fail(ErrorKind::NotFound, "unknown subtitle track");
            return decoder::open_cue_list(source.cue_lists[key.stream_index], s_->time_offset);
        }
        return decoder::open_seekable_stream(source.path, key.stream_index, source.charset, s_->time_offset);
    }

    void handle_seek(MediaTime position) {
        if (!reader_) return;
        seek_reader(position);
        s_->clear_feed();
    }

    void seek_reader(MediaTime position) {
        if (auto sought = reader_->seek(lead_in(position)); !sought)
            NUVRA_LOG_WARN(kLog, "subtitle seek: {}", sought.error().text());
    }

    void set_selection(std::optional<SubtitleTrackKey> key) {
        std::lock_guard lock(s_->selection_mutex);
        s_->selection = key;
    }

    FontAttachments current_fonts() const {
        std::lock_guard lock(s_->fonts_mutex);
        return s_->fonts;
    }

    void publish_fonts(const auto& fonts) {
        if (fonts.empty()) return;
        std::string names;
        for (const auto& [name, bytes] : fonts) names += (names.empty() ? "" : ", ") + name;
        NUVRA_LOG_INFO(kLog, "subtitles: {} attached font(s): {}", fonts.size(), names);
        auto list = std::make_shared<const std::vector<std::pair<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>>>(
            fonts.begin(), fonts.end());
        std::lock_guard lock(s_->fonts_mutex);
        s_->fonts = std::move(list);
    }

    // One event of the bound track, after dropping cues long past; false when the worker ends.
    bool decode_step() {
        if (!reader_) return s_->sleep_for(25ms);
        const MediaTime now{s_->position.load()};
        MediaTime last = MediaTime::min();
        {
            std::lock_guard lock(s_->feed_mutex);
            feed::CueFeed& feed = s_->feed;
            const auto before = feed.pending.size();
            std::erase_if(feed.pending, [&](const Cue& cue) {
                const bool held = feed.hold && cue.start == feed.held_start && !cue.is_text();
                if (held || cue.end >= now - kKeepBehind) return false;
                feed.fingerprints.erase(feed::cue_fingerprint(cue));
                return true;
            });
            if (feed.pending.size() != before) ++s_->generation;
            if (!feed.pending.empty()) last = feed.pending.back().start;
        }
        if (last >= now + kReadAhead) return s_->sleep_for(25ms);
        feed::SubtitleEvent event = reader_->read_next_cue();
        if (auto* error = std::get_if<Error>(&event)) {
            if (error->kind == ErrorKind::Cancelled) return false;
            NUVRA_LOG_WARN(kLog, "subtitle decode: {}", error->text());
            return s_->sleep_for(100ms);
        }
        if (std::holds_alternative<feed::EndOfInputEvent>(event) || std::holds_alternative<feed::PendingEvent>(event))
            return s_->sleep_for(100ms);
        {
            std::lock_guard lock(s_->feed_mutex);
            feed::feed_accept(s_->feed, std::move(event));
        }
        ++s_->generation;
        return true;
    }

    std::shared_ptr<Shared> s_;
    std::vector<discovery::ExternalSource> sources_;
    std::unique_ptr<decoder::SeekableCueSource> reader_;
    std::optional<SubtitleTrackKey> bound_;
    std::optional<SubtitleTrackKey> whole_key_;      // the track a whole-track reader was started for
    std::shared_ptr<std::atomic<bool>> whole_cancel_;
};

}  // namespace

std::unique_ptr<SubtitleManager> SubtitleManager::start(std::filesystem::path media, bool discover_side_files,
                                                        MediaTime time_offset) {
    std::unique_ptr<SubtitleManager> manager(new SubtitleManager());
    manager->shared_ = std::make_shared<Shared>();
    manager->shared_->media = std::move(media);
    manager->shared_->discover_side_files = discover_side_files;
    manager->shared_->time_offset = time_offset;
    auto thread = NamedThread::start("subtitle", [shared = manager->shared_] { WorkerLoop(shared).run(); });
    if (thread) manager->worker_ = std::make_unique<Worker>(Worker{std::move(*thread)});
    return manager;
}

SubtitleManager::~SubtitleManager() {
    if (!shared_) return;
    shared_->stop->store(true);
    shared_->push(Shutdown{});
    if (worker_ && worker_->thread.joinable()) worker_->thread.join();
}

bool SubtitleManager::tracks_ready() const { return shared_->tracks_ready.load(); }

std::vector<SubtitleTrackInfo> SubtitleManager::tracks_snapshot() const {
    std::lock_guard lock(shared_->tracks_mutex);
    return shared_->tracks;
}

std::optional<SubtitleTrackKey> SubtitleManager::selection() const {
    std::lock_guard lock(shared_->selection_mutex);
    return shared_->selection;
}

std::uint64_t SubtitleManager::generation() const { return shared_->generation.load(); }

FontAttachments SubtitleManager::fonts() const {
    std::lock_guard lock(shared_->fonts_mutex);
    return shared_->fonts;
}

void SubtitleManager::select(std::optional<SubtitleTrackKey> key) { shared_->push(Select{key}); }

void SubtitleManager::open_file(std::filesystem::path path) { shared_->push(OpenFile{std::move(path)}); }

bool SubtitleManager::take_load_failed() { return shared_->load_failed.exchange(false); }

void SubtitleManager::seek(MediaTime position) { shared_->push(Seek{position}); }

void SubtitleManager::request_whole_track() { shared_->push(ReadWholeTrack{}); }
void SubtitleManager::stop_whole_track() { shared_->push(StopWholeTrack{}); }
std::shared_ptr<const whole_track::WholeTrackSnapshot> SubtitleManager::whole_track() const {
    return shared_->whole_track.snapshot();
}

void SubtitleManager::set_position(MediaTime position) { shared_->position.store(position.count()); }

bool SubtitleManager::refresh_current_cues(MediaTime t) {
    std::unique_lock lock(shared_->feed_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    const feed::CueFeed& feed = shared_->feed;
    std::vector<Cue> due;
    for (const Cue& cue : feed.pending) {
        const bool held = feed.hold && !cue.is_text() && cue.start == feed.held_start && cue.start <= t;
        if (held || (cue.start <= t && t < cue.end)) due.push_back(clone_cue(cue));
    }
    lock.unlock();
    MediaTime latest_picture = MediaTime::min();
    for (const Cue& cue : due)
        if (!cue.is_text()) latest_picture = std::max(latest_picture, cue.start);
    std::erase_if(due, [&](const Cue& cue) { return !cue.is_text() && cue.start != latest_picture; });
    current_cues_ = std::move(due);
    return true;
}

}  // namespace nuvra::subtitle::manager

// One save (merge over the file under the lock, defaults left out, the written text), the writer
// thread and the autosave rule.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "settings/internal/load.h"
#include "settings/internal/save.h"
#include "settings/writer.h"
#include "sample_snapshots.h"
#include "settings_test_support.h"
#include "support/temp_dir.h"

namespace nuvra::settings::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsSaveTest : public testing::Test {
protected:
    // Saves `settings` over what this writer last saved, as the writer thread does.
    SettingsResult<Json> save(const SettingsSnapshot& settings) {
        auto saved = internal::save_settings_merged(file_, settings, last_saved_);
        if (saved) last_saved_ = *saved;
        return saved;
    }
    SettingsSnapshot load() { return internal::load_settings_from(file_); }
    Json file_object() { return Json::parse(read_file(file_)); }
    fs::path beside(std::string_view suffix) { return fs::path(file_.string() + std::string(suffix)); }

    nuvra::test::TempDir dir_;
    fs::path file_ = dir_.path() / "settings.json";
    Json last_saved_ = written(SettingsSnapshot{});
};

TEST_F(SettingsSaveTest, FirstSaveWritesExactlyTheChangedKey) {
    SettingsSnapshot settings;
    settings.display.hdr_passthrough = true;
    ASSERT_TRUE(save(settings));
    EXPECT_EQ(read_file(file_), "{\n  \"hdr_passthrough\": true\n}");

    settings.display.anaglyph_preset = AnaglyphPreset::RedGreen;
    settings.display.fullscreen_monitor = "DP-1";
    ASSERT_TRUE(save(settings));
    EXPECT_EQ(file_object(), Json::parse(R"({"anaglyph_preset": "red-green", "fullscreen_monitor": "DP-1",
                                             "hdr_passthrough": true})"));

    settings.display.hdr_passthrough = false;    // back to its default
    settings.display.fullscreen_monitor.reset();  // unset again
    ASSERT_TRUE(save(settings));
    EXPECT_EQ(read_file(file_), "{\n  \"anaglyph_preset\": \"red-green\"\n}");

    ASSERT_TRUE(save(SettingsSnapshot{}));
    EXPECT_EQ(read_file(file_), "{}");
}

TEST_F(SettingsSaveTest, EveryChangedKeyLoadsBackEqual) {
    const SettingsSnapshot settings = every_key_changed();
    ASSERT_TRUE(save(settings));
    EXPECT_EQ(load(), settings);
    // Every member differs from its default, so every written key reaches the file.
    EXPECT_EQ(file_object().size(), written(settings).size());
}

TEST_F(SettingsSaveTest, WrittenTextIsSortedIndentedAndRounded) {
    SettingsSnapshot settings;
    settings.display.leia_crosstalk_strength = 0.3f;
    settings.display.default_input_format = {ViewMode::SbsFull, Projection::Vr180};
    settings.test_lab.edge_contrast_reach = 7.0f;
    settings.depth.inference_resolution = 364;
    settings.display.fullscreen_monitor = "Écran \"2\"";
    ASSERT_TRUE(save(settings));
    EXPECT_EQ(read_file(file_),
              "{\n"
              "  \"default_input_format\": {\n"
              "    \"format\": \"sbs-full\",\n"
              "    \"projection\": \"vr180\"\n"
              "  },\n"
              "  \"edge_contrast_reach\": 7.0,\n"
              "  \"fullscreen_monitor\": \"Écran \\\"2\\\"\",\n"
              "  \"inference_resolution\": 364,\n"
              "  \"leia_crosstalk_strength\": 0.3\n"
              "}");
}

TEST_F(SettingsSaveTest, SettingsFileIsOwnerOnly) {
    write_file(file_, "{}");
    ::chmod(file_.c_str(), 0644);
    SettingsSnapshot settings;
    settings.display.hdr_passthrough = true;
    ASSERT_TRUE(save(settings));
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsSaveTest, WithoutChangedKeysNoFileIsTouched) {
    SettingsSnapshot settings;
    settings.display.leia_crosstalk_strength = 1.01f;  // rounds to the default at a step of 0.05
    auto saved = save(settings);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_FALSE(fs::exists(beside(".lock")));
}

TEST_F(SettingsSaveTest, UnknownKeysLastUntilASaveWritesAndOlderKeysMove) {
    write_file(file_, R"({"from_the_future": 1, "swap_eyes": "on", "interleaved_mode": "column"})");
    ASSERT_TRUE(save(SettingsSnapshot{}));  // nothing changed since the baseline: nothing written
    EXPECT_TRUE(file_object().contains("from_the_future"));

    SettingsSnapshot settings;
    settings.display.hdr_passthrough = true;
    ASSERT_TRUE(save(settings));
    EXPECT_EQ(file_object(), Json::parse(R"({"display_swap_eyes_fullscreen": true, "display_swap_eyes_windowed": true,
                                             "hdr_passthrough": true, "interleaved_mode": "column"})"));
    EXPECT_EQ(read_file(beside(".bad")), R"({"from_the_future": 1, "swap_eyes": "on", "interleaved_mode": "column"})");
}

// The rewritten file holds only known, valid keys; what it drops of a hand-edited file survives
// in "settings.json.bad", and the log names the keys and the copy.
TEST_F(SettingsSaveTest, ValuesARewriteDropsAreKeptInACopyFirst) {
    struct Case {
        std::string on_disk;
        std::string lost;  // the keys the warning names
        std::string written;
    };
    const Case cases[] = {
        {R"({"from_the_future": {"a": 1}, "two_d_default": "flat"})", "from_the_future",
         R"({"splat_pop_out": 2.0, "two_d_default": "flat"})"},
        {R"({"hdr_passthrough": "yes", "splat_head_follow": false})", "hdr_passthrough",
         R"({"splat_head_follow": false, "splat_pop_out": 2.0})"},
        {R"({"anaglyph_preset": "purple-haze", "leia_crosstalk_strength": 70})", "anaglyph_preset, leia_crosstalk_strength",
         R"({"leia_crosstalk_strength": 10.0, "splat_pop_out": 2.0})"},
        {R"({"recent_stream_urls": ["http://a/x", "   "]})", "recent_stream_urls",
         R"({"recent_stream_urls": ["http://a/x"], "splat_pop_out": 2.0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on_disk);
        fs::remove(beside(".bad"));
        write_file(file_, c.on_disk);
        last_saved_ = written(SettingsSnapshot{});
        SettingsSnapshot settings;
        settings.display.splat_pop_out = 2.0f;
        LogCapture log;
        ASSERT_TRUE(save(settings));
        EXPECT_EQ(file_object(), Json::parse(c.written));
        EXPECT_EQ(read_file(beside(".bad")), c.on_disk);
        EXPECT_TRUE(log.has(file_.string() + " holds values this version does not keep (" + c.lost +
                            "); kept a copy at " + beside(".bad").string()))
            << testing::PrintToString(log.lines());
    }
}

// A file the program wrote itself loses nothing when rewritten: no copy, no warning.
TEST_F(SettingsSaveTest, TheProgramsOwnFileIsRewrittenWithoutACopy) {
    SettingsSnapshot settings = every_key_changed();
    ASSERT_TRUE(save(settings));
    settings.display.splat_pop_out = 3.0f;
    LogCapture log;
    ASSERT_TRUE(save(settings));
    EXPECT_FALSE(fs::exists(beside(".bad")));
    EXPECT_EQ(log.settings_lines(), 0u) << testing::PrintToString(log.lines());
}

TEST_F(SettingsSaveTest, KeysOfAnotherWriterSurvive) {
    SettingsSnapshot other;  // another instance saved its change first
    other.depth.inference_resolution = 252;
    ASSERT_TRUE(internal::save_settings_merged(file_, other, written(SettingsSnapshot{})));

    SettingsSnapshot mine;
    mine.ambient.visualizer_world = VisualizerWorld::Swarm;
    ASSERT_TRUE(save(mine));
    EXPECT_EQ(file_object(), Json::parse(R"({"inference_resolution": 252, "visualizer_world": "swarm"})"));
}

TEST_F(SettingsSaveTest, ByteOrderMarkIsMergedAndNotWritten) {
    write_file(file_, "\xEF\xBB\xBF{\"two_d_default\": \"flat\"}");
    SettingsSnapshot settings;
    settings.display.hdr_passthrough = true;
    ASSERT_TRUE(save(settings));
    EXPECT_EQ(read_file(file_), "{\n  \"hdr_passthrough\": true,\n  \"two_d_default\": \"flat\"\n}");
}

TEST_F(SettingsSaveTest, UnusableFileIsKeptBesideBeforeItIsOverwritten) {
    struct Case {
        std::string bytes;
        std::string warning;
    };
    const Case cases[] = {
        {"[]", file_.string() + " is not a settings object; overwriting it whole"},
        {"{\"hdr_passthrough\": tru", file_.string() + " is not a settings object; overwriting it whole"},
        {"{\"a\": \"\xC3\x28\"}", "read " + file_.string() + " for merge: "},
    };
    for (const Case& c : cases) {
        write_file(file_, c.bytes);
        last_saved_ = written(SettingsSnapshot{});
        SettingsSnapshot settings;
        settings.display.splat_pop_out = 2.0f;
        LogCapture log;
        ASSERT_TRUE(save(settings));
        EXPECT_TRUE(log.has(c.warning)) << testing::PrintToString(log.lines());
        EXPECT_TRUE(log.has("kept a copy of the unusable settings file at " + beside(".bad").string()));
        EXPECT_EQ(read_file(beside(".bad")), c.bytes);
        EXPECT_EQ(file_object(), Json::parse(R"({"splat_pop_out": 2.0})"));
    }
}

TEST_F(SettingsSaveTest, RefusedTemporaryFileFailsAndTheNextSaveCarriesTheChange) {
    write_file(file_, R"({"two_d_default": "flat"})");
    fs::create_directory(beside(".part"));  // the folder refuses the temporary file
    SettingsSnapshot settings;
    settings.display.hdr_passthrough = true;
    auto failed = save(settings);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, SettingsError::Kind::Write);
    EXPECT_TRUE(failed.error().text().starts_with("write " + beside(".part").string() + ": "));
    EXPECT_EQ(read_file(file_), R"({"two_d_default": "flat"})");

    fs::remove(beside(".part"));
    settings.display.splat_head_follow = false;  // the next change
    ASSERT_TRUE(save(settings));
    EXPECT_EQ(file_object(), Json::parse(R"({"hdr_passthrough": true, "splat_head_follow": false,
                                             "two_d_default": "flat"})"));
}

TEST_F(SettingsSaveTest, UnlocatableFileFailsWithItsError) {
    SettingsSnapshot settings;
    settings.display.hdr_passthrough = true;
    auto failed = internal::save_settings_merged(internal::settings_path_in(std::nullopt), settings, last_saved_);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "no APPDATA / config dir found");
}

TEST_F(SettingsSaveTest, InvalidUtf8TextFailsAsSerialize) {
    SettingsSnapshot settings;
    settings.display.fullscreen_monitor = "bad \xC3\x28";
    auto failed = save(settings);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, SettingsError::Kind::Serialize);
    EXPECT_TRUE(failed.error().text().starts_with("serialize settings: "));
    EXPECT_FALSE(fs::exists(file_));
}

class SettingsWriterThreadTest : public SettingsSaveTest {
protected:
    SettingsLocator locator() {
        return [file = file_]() -> SettingsResult<fs::path> { return file; };
    }
};

TEST_F(SettingsWriterThreadTest, StopSavesTheNewestQueuedSnapshot) {
    auto writer = start_settings_writer(SettingsSnapshot{}, locator());
    ASSERT_TRUE(writer);
    for (std::uint32_t size : {252u, 364u, 1036u}) {
        SettingsSnapshot settings;
        settings.depth.inference_resolution = size;
        writer->send(settings);
    }
    writer->stop();
    EXPECT_EQ(file_object(), Json::parse(R"({"inference_resolution": 1036})"));
}

TEST_F(SettingsWriterThreadTest, FailedSaveIsLoggedAndRetriedWithTheNextChange) {
    fs::create_directory(beside(".part"));
    auto writer = start_settings_writer(SettingsSnapshot{}, locator());
    ASSERT_TRUE(writer);
    SettingsSnapshot settings;
    settings.display.hdr_passthrough = true;
    LogCapture log;
    writer->send(settings);
    const std::string failure = "settings save: write " + beside(".part").string();
    for (int waited_ms = 0; !log.has(failure) && waited_ms < 10000; waited_ms += 10)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(log.has(failure));

    fs::remove(beside(".part"));
    settings.depth.stills_tiled_depth = true;  // the next change brings the failed one along
    writer->send(settings);
    writer->stop();
    EXPECT_EQ(file_object(), Json::parse(R"({"hdr_passthrough": true, "stills_tiled_depth": true})"));
}

// The autosave rule with a fake clock: `on_frame` is true on the frames that hand a snapshot over.
struct AutosaveClock {
    SettingsAutosave autosave{SettingsSnapshot{}};
    SettingsAutosave::Clock::time_point now{};
    int handed_over = 0;
    // One frame every 16 ms for `duration`, with the settings `change` makes of the frame's index.
    template <class Change>
    void frames(std::chrono::milliseconds duration, SettingsSnapshot& settings, Change change) {
        for (int frame = 0; frame * 16ms < duration; ++frame) {
            change(settings, frame);
            tick(settings, 16ms);
        }
    }
    void tick(const SettingsSnapshot& settings, std::chrono::milliseconds step) {
        handed_over += autosave.on_frame(settings, now, nullptr);
        now += step;
    }
};

TEST(SettingsAutosave, ADraggedSliderIsSavedOnceHalfASecondAfterItStops) {
    AutosaveClock clock;
    SettingsSnapshot settings;
    clock.frames(3000ms, settings, [](SettingsSnapshot& s, int frame) { s.audio.volume = 1.0f - frame * 0.001f; });
    EXPECT_EQ(clock.handed_over, 0);
    const auto last_change = clock.now - 16ms;
    while (clock.handed_over == 0) clock.tick(settings, 1ms);
    EXPECT_EQ(clock.now - 1ms - last_change, 500ms);
    EXPECT_EQ(clock.autosave.saved(), settings);
    clock.frames(2000ms, settings, [](SettingsSnapshot&, int) {});
    EXPECT_EQ(clock.handed_over, 1);
}

TEST(SettingsAutosave, ChangesUndoneOrCloseTogetherWaitForQuiet) {
    AutosaveClock clock;
    SettingsSnapshot settings;
    settings.display.splat_pop_out = 3.0f;  // changed and changed back within 0.5 s: nothing
    clock.tick(settings, 300ms);
    settings.display.splat_pop_out = 1.0f;
    clock.tick(settings, 1000ms);
    EXPECT_EQ(clock.handed_over, 0);
    EXPECT_FALSE(clock.autosave.is_pending());

    settings.display.splat_pop_out = 2.0f;  // two changes 0.4 s apart: one save, 0.5 s after the second
    clock.tick(settings, 400ms);
    settings.depth.stills_tiled_depth = true;
    clock.tick(settings, 499ms);
    clock.tick(settings, 1ms);
    EXPECT_EQ(clock.handed_over, 0);
    clock.tick(settings, 1ms);
    EXPECT_EQ(clock.handed_over, 1);
}

TEST(SettingsAutosave, AValueUnsetByNaNIsNotAChangeOnEveryFrame) {
    AutosaveClock clock;
    SettingsSnapshot settings;
    settings.display.splat_pop_out = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(same_settings(settings, settings));
    clock.frames(2000ms, settings, [](SettingsSnapshot&, int) {});
    EXPECT_EQ(clock.handed_over, 1);  // saved once, then settled
    EXPECT_FALSE(clock.autosave.is_pending());
    settings.audio.muted = true;  // other changes are still seen
    EXPECT_FALSE(same_settings(settings, clock.autosave.saved()));
    clock.frames(1000ms, settings, [](SettingsSnapshot&, int) {});
    EXPECT_EQ(clock.handed_over, 2);
}

TEST_F(SettingsWriterThreadTest, AutosaveHandsTheSettledSnapshotToTheWriter) {
    auto writer = start_settings_writer(SettingsSnapshot{}, locator());
    ASSERT_TRUE(writer);
    SettingsAutosave autosave{SettingsSnapshot{}};
    const auto t0 = SettingsAutosave::Clock::now();
    SettingsSnapshot settings;
    settings.audio.volume = 0.5f;
    EXPECT_FALSE(autosave.on_frame(settings, t0, &*writer));
    EXPECT_TRUE(autosave.on_frame(settings, t0 + 500ms, &*writer));
    writer->stop();
    EXPECT_EQ(file_object(), Json::parse(R"({"volume": 0.5})"));
}

}  // namespace
}  // namespace nuvra::settings::test

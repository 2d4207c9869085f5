// Loading and saving a settings file in which every key differs from its default.
#include <benchmark/benchmark.h>

#include "settings/internal/json_text.h"
#include "settings/internal/load.h"
#include "settings/internal/save.h"
#include "settings/internal/snapshot_json.h"
#include "settings/sample_snapshots.h"  // tests/settings
#include "support/temp_dir.h"

namespace nuvra::settings {
namespace {

using internal::Json;

Json object_of(const SettingsSnapshot& settings) { return *internal::settings_to_json_object(settings); }

// A file holding every key, written by the writer itself.
struct FullSettingsFile {
    FullSettingsFile() {
        internal::save_settings_merged(file, test::every_key_changed(), object_of(SettingsSnapshot{}));
    }
    nuvra::test::TempDir dir;
    std::filesystem::path file = dir.path() / "settings.json";
};

void BM_LoadEveryKey(benchmark::State& state) {
    FullSettingsFile full;
    for (auto _ : state) benchmark::DoNotOptimize(internal::load_settings_from(full.file));
}
BENCHMARK(BM_LoadEveryKey);

// Each save changes every key (alternating with the defaults), so it locks, re-reads and merges
// the file and replaces it through a flushed temporary file.
void BM_SaveEveryKey(benchmark::State& state) {
    FullSettingsFile full;
    const SettingsSnapshot snapshots[] = {SettingsSnapshot{}, test::every_key_changed()};
    Json last_saved = object_of(snapshots[1]);
    std::size_t next = 0;
    for (auto _ : state) {
        auto saved = internal::save_settings_merged(full.file, snapshots[next], last_saved);
        if (!saved) state.SkipWithError(saved.error().text().c_str());
        last_saved = *saved;
        next ^= 1;
    }
}
BENCHMARK(BM_SaveEveryKey);

// The CPU part of both, without the disk: parse and read; serialize and render.
void BM_ParseAndReadEveryKey(benchmark::State& state) {
    const std::string text = *internal::render_settings_text(object_of(test::every_key_changed()));
    for (auto _ : state)
        benchmark::DoNotOptimize(internal::settings_from_json(*internal::parse_settings_text(text)));
}
BENCHMARK(BM_ParseAndReadEveryKey);

void BM_SerializeEveryKey(benchmark::State& state) {
    const SettingsSnapshot settings = test::every_key_changed();
    for (auto _ : state)
        benchmark::DoNotOptimize(internal::render_settings_text(object_of(settings)));
}
BENCHMARK(BM_SerializeEveryKey);

}  // namespace
}  // namespace nuvra::settings

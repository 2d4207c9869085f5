// The looks library on real files: loading and repairs, the locked merge between two running
// processes, refusals to overwrite.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "editor/preset/preset.h"
#include "editor/stack/stack_text.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::editor::preset {
namespace {

namespace fs = std::filesystem;
using json::Json;
using stack::EditEntry;
using stack::LightParams;

class Looks : public ::testing::Test {
protected:
    fs::path file() const { return dir_.path() / "presets.json"; }
    void write(std::string_view text) const { test::write_file(file(), text); }
    Json on_disk() const { return Json::parse(test::read_file_text(file())); }
    std::vector<std::string> names_on_disk() const {
        std::vector<std::string> names;
        const Json document = on_disk();
        for (const Json& entry : document["presets"]) names.push_back(entry.value("name", "?"));
        return names;
    }
    test::TempDir dir_;
};

const stack::EditStack kLightStack = {EditEntry{.op = LightParams{.exposure = 0.5f}}};

TEST_F(Looks, AFirstSaveCreatesTheFileInItsLayout) {
    LookLibrary library = load_presets(file());
    EXPECT_FALSE(library.is_unreadable);
    EXPECT_TRUE(library.presets.empty());
    add_look(library, kLightStack, "  Bright  ");
    ASSERT_EQ(library.presets.size(), 1u);
    EXPECT_EQ(library.presets[0].name, "Bright");
    EXPECT_EQ(library.saved_presets, library.presets);
    const std::string text = test::read_file_text(file());
    EXPECT_TRUE(text.starts_with("{\n  \"presets\": [\n    {\n      \"id\": \"")) << text;
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_NE(text.find("\"ops\": [\n        {\n          \"blacks\": 0.0,"), std::string::npos) << text;
    EXPECT_EQ(load_presets(file()).presets, library.presets);

    add_look(library, kLightStack, " ");
    EXPECT_EQ(library.presets[1].name, "Look 1");
    EXPECT_NE(library.presets[1].id, library.presets[0].id);
    // A stack whose only look op is disabled saves nothing.
    add_look(library, stack::EditStack{{.op = LightParams{.exposure = 1}, .enabled = false}, {.op = stack::LensParams{.aperture = 1}}},
             "x");
    EXPECT_EQ(names_on_disk(), (std::vector<std::string>{"Bright", "Look 1"}));
}

TEST_F(Looks, UnreadableEntriesArePreservedAndIdsRepaired) {
    test::LogCapture log;
    write(R"({"presets": [
        {"id": "a", "name": "First", "ops": [{"tool": "grain", "amount": 0.2}]},
        {"id": "b", "ops": []},
        {"id": "a", "name": "Repeat"},
        ["", "Positional", [{"tool": "light"}]],
        {"id": "legacy-3", "name": "Taken"}
    ], "other": 1})");
    LookLibrary library = load_presets(file());
    ASSERT_EQ(library.presets.size(), 4u);
    EXPECT_EQ(library.presets[1].id, "legacy-2");
    EXPECT_EQ(library.presets[2].id, "legacy-3");
    EXPECT_EQ(library.presets[3].id, "legacy-4");  // its own id was given to the repaired look before it
    EXPECT_EQ(library.preserved_entries.size(), 1u);
    EXPECT_TRUE(log.has("presets: entry 1 unreadable (missing field `name`); preserved as written"));

    rename_look(library, 0, "Renamed");
    const Json saved = on_disk();
    ASSERT_EQ(saved["presets"].size(), 5u);
    EXPECT_EQ(saved["presets"][0]["name"], "Renamed");
    EXPECT_EQ(saved["presets"][4], Json::parse(R"({"id": "b", "ops": []})"));
    EXPECT_EQ(saved["presets"][2]["id"], "legacy-3");
}

TEST_F(Looks, LegacyIdsCountOnUntilFree) {
    write(R"({"presets": [{"id": "legacy-1", "name": "A"}, {"id": "", "name": "B"}]})");
    EXPECT_EQ(load_presets(file()).presets[1].id, "legacy-1-1");
}

TEST_F(Looks, FilesThatDoNotReadAreNeverWrittenOver) {
    test::LogCapture log;
    for (std::string_view text : {"[]", "42", R"({"presets": null})"}) {
        write(text);
        LookLibrary library = load_presets(file());
        EXPECT_FALSE(library.is_unreadable) << text;
        add_look(library, kLightStack, "New");
        EXPECT_EQ(names_on_disk(), (std::vector<std::string>{"New"})) << text;
    }
    for (std::string_view text : {R"({"presets": "x"})", "{broken", "\xff\xfe"}) {
        write(text);
        LookLibrary library = load_presets(file());
        EXPECT_TRUE(library.is_unreadable) << text;
        add_look(library, kLightStack, "New");
        EXPECT_EQ(test::read_file_text(file()), text);
    }
    EXPECT_TRUE(log.has("presets: refusing to overwrite a library that could not be read"));
    EXPECT_TRUE(log.has("presets: `presets` is not a list, keeping the file untouched"));
}

TEST_F(Looks, ALookWithANonFiniteValueIsLeftOutAlone) {
    test::LogCapture log;
    LookLibrary library = load_presets(file());
    library.presets.push_back(Preset{.id = "n", .name = "Broken", .ops = {stack::VignetteParams{.intensity = NAN}}});
    library.presets.push_back(Preset{.id = "h", .name = "Hdr", .ops = {stack::HdrParams{}}});
    save_presets(library);
    EXPECT_EQ(names_on_disk(), (std::vector<std::string>{"Hdr"}));
    EXPECT_TRUE(log.has("presets: `Broken` holds a non-finite value and was not written"));
}

// Runs `action` on the library in a child process once both children have loaded it, so that
// the two saves meet the file as the other left it.
pid_t run_in_child(const fs::path& file, int go, int ready, void (*action)(LookLibrary&)) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    LookLibrary library = load_presets(file);
    char byte = 1;
    if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1) _exit(2);
    action(library);
    _exit(library.saved_presets == library.presets ? 0 : 1);
}

TEST_F(Looks, TwoInstancesDeletingAndRenamingKeepBothChanges) {
    for (int round = 0; round < 4; ++round) {
        write(R"({"presets": [{"id": "x", "name": "X"}, {"id": "y", "name": "Y"}, {"id": "z", "name": "Z"}]})");
        int go[2], ready[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(ready), 0);
        const pid_t deleter = run_in_child(file(), go[0], ready[1], [](LookLibrary& l) { delete_look(l, 0); });
        const pid_t renamer = run_in_child(file(), go[0], ready[1], [](LookLibrary& l) { rename_look(l, 1, "Y renamed"); });
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        const char both[2] = {1, 1};
        ASSERT_EQ(::write(go[1], both, 2), 2);
        for (pid_t child : {deleter, renamer}) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);
        EXPECT_EQ(names_on_disk(), (std::vector<std::string>{"Y renamed", "Z"})) << "round " << round;
    }
}

TEST_F(Looks, TheLastSaverOfALookWinsAndUntouchedLooksStay) {
    write(R"({"presets": [{"id": "x", "name": "X"}, {"id": "y", "name": "Y"}]})");
    LookLibrary a = load_presets(file());
    LookLibrary b = load_presets(file());
    rename_look(a, 0, "X by A");
    rename_look(b, 0, "X by B");
    add_look(b, kLightStack, "New in B");
    rename_look(a, 1, "Y by A");
    EXPECT_EQ(names_on_disk(), (std::vector<std::string>{"X by B", "Y by A", "New in B"}));
    // A's list keeps its own view until its next start.
    EXPECT_EQ(a.presets.size(), 2u);
}

}  // namespace
}  // namespace nuvra::editor::preset

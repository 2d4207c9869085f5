// A photo's edit stack stored with the photo on real files: when a store writes, where it
// writes, what it keeps of the record, and what a picture opens with.
#include <gtest/gtest.h>

#include "editor/stack/stack_text.h"
#include "editor/storage.h"
#include "input/persist/persist.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::editor {
namespace {

namespace fs = std::filesystem;
namespace persist = input::persist;
using settings::PerFileStorage;
using stack::LightParams;

class StoredStacks : public ::testing::Test {
protected:
    void SetUp() override { test::write_file(photo_, "not really a picture"); }

    EditorSession open() { return open_picture_session(photo_, memory_, {}); }
    // An edit made while the editor panel was open.
    static void edit(EditorSession& session, float exposure) {
        session.panel_open_entries = session.stack;
        edit_stack_with(session, LightParams{.exposure = exposure});
    }
    std::optional<input::xmp::FileOverrides> record() const {
        auto found = persist::read_attached_override(photo_);
        if (!found) return std::nullopt;
        return found->second;
    }

    test::TempDir dir_;
    fs::path photo_ = dir_.path() / "photo.jpg";
    EditStackMemory memory_;
};

TEST_F(StoredStacks, WithStorageOffOnlyAnEditedPictureGetsASideFile) {
    EditorSession untouched = open();
    untouched.panel_open_entries = untouched.stack;
    EXPECT_EQ(persist_edit_stack(untouched, PerFileStorage::Off, memory_, changed_since_panel_opened(untouched)),
              StoreOutcome::Nothing);
    EXPECT_FALSE(fs::exists(persist::sidecar_path(photo_)));

    EditorSession edited = open();
    edit(edited, 0.5f);
    // Changed, but not while the panel was open: no record is made.
    EXPECT_EQ(persist_edit_stack(edited, PerFileStorage::Off, memory_, false), StoreOutcome::Nothing);
    EXPECT_FALSE(fs::exists(persist::sidecar_path(photo_)));
    EXPECT_TRUE(edited.saved.empty());

    EXPECT_EQ(persist_edit_stack(edited, PerFileStorage::Off, memory_, changed_since_panel_opened(edited)),
              StoreOutcome::Stored);
    ASSERT_TRUE(fs::exists(persist::sidecar_path(photo_)));
    EXPECT_EQ(edited.saved, edited.stack);
    const auto stored = record();
    ASSERT_TRUE(stored && stored->edit_stack);
    EXPECT_TRUE(stored->edit_stack->starts_with("deflate:"));

    // A second store of the same stack writes nothing; a new session reads the file.
    EXPECT_EQ(persist_edit_stack(edited, PerFileStorage::Off, memory_, true), StoreOutcome::Nothing);
    EditorSession reopened = open_picture_session(photo_, {}, {});
    EXPECT_EQ(reopened.stack, edited.stack);
    EXPECT_EQ(reopened.saved, edited.stack);
    EXPECT_EQ(reopened.history.size(), 1u);
}

TEST_F(StoredStacks, OtherFieldsStayAndAnEmptiedRecordIsDeleted) {
    input::xmp::FileOverrides kept;
    kept.convergence = 0.25f;
    kept.rotation = 90;
    ASSERT_TRUE(persist::write_sidecar(photo_, kept));

    EditorSession session = open();
    edit(session, 0.5f);
    ASSERT_EQ(persist_edit_stack(session, PerFileStorage::Off, memory_, true, true), StoreOutcome::Stored);
    auto stored = record();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->convergence, 0.25f);
    EXPECT_FALSE(stored->rotation);  // folded into the stack by the caller
    EXPECT_TRUE(stored->edit_stack);

    edit(session, 0);  // every row removed: the property goes, the convergence stays
    ASSERT_EQ(persist_edit_stack(session, PerFileStorage::XmpSidecar, memory_, true), StoreOutcome::Stored);
    stored = record();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->edit_stack);
    EXPECT_EQ(stored->convergence, 0.25f);

    input::xmp::FileOverrides only_stack;
    only_stack.edit_stack = *stack::encode_edit_stack({EditEntry{.op = LightParams{.exposure = 1}}});
    ASSERT_TRUE(persist::write_sidecar(photo_, only_stack));
    EditorSession emptied = open_picture_session(photo_, {}, {});
    edit(emptied, 0);
    ASSERT_EQ(persist_edit_stack(emptied, PerFileStorage::XmpSidecar, memory_, true), StoreOutcome::Stored);
    EXPECT_FALSE(fs::exists(persist::sidecar_path(photo_)));
}

TEST_F(StoredStacks, AnUnreadableStoredValueIsKeptUntilTheStackHoldsRows) {
    input::xmp::FileOverrides damaged;
    damaged.edit_stack = "deflate:";
    ASSERT_TRUE(persist::write_sidecar(photo_, damaged));
    const test::LogCapture log;
    EditorSession session = open();
    EXPECT_TRUE(session.stack.empty());
    EXPECT_EQ(session.unread_stack_text, "deflate:");
    EXPECT_TRUE(log.has("editor: edit-stack"));

    edit(session, 0.5f);
    edit(session, 0);  // empty again: the unread text is what gets stored
    session.saved = {EditEntry{.op = LightParams{.exposure = 2}}};
    ASSERT_EQ(persist_edit_stack(session, PerFileStorage::XmpSidecar, memory_, true), StoreOutcome::Stored);
    EXPECT_EQ(record()->edit_stack, "deflate:");

    edit(session, 0.5f);
    ASSERT_EQ(persist_edit_stack(session, PerFileStorage::XmpSidecar, memory_, true), StoreOutcome::Stored);
    EXPECT_NE(record()->edit_stack, "deflate:");
}

TEST_F(StoredStacks, APictureInsideAnArchiveKeepsItsStackOnlyInMemory) {
    test::write_file(dir_.path() / "album.zip", "PK");
    const fs::path member = dir_.path() / "album.zip" / "photo.jpg";
    EditorSession session = open_picture_session(member, memory_, {});
    edit(session, 0.5f);
    for (PerFileStorage storage : {PerFileStorage::AttachedToFile, PerFileStorage::XmpSidecar}) {
        session.saved.clear();
        EXPECT_EQ(persist_edit_stack(session, storage, memory_, true), StoreOutcome::Stored);
    }
    EXPECT_EQ(session.saved, session.stack);
    EXPECT_FALSE(fs::exists(persist::sidecar_path(member)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);

    EditorSession again = open_picture_session(member, memory_, {});
    EXPECT_EQ(again.stack, session.stack);
}

TEST_F(StoredStacks, AFailedStoreIsReportedAndTriedAgain) {
    EditorSession session = open_picture_session(dir_.path() / "missing" / "photo.jpg", memory_, {});
    edit(session, 0.5f);
    const test::LogCapture log;
    EXPECT_EQ(persist_edit_stack(session, PerFileStorage::XmpSidecar, memory_, true), StoreOutcome::Failed);
    EXPECT_TRUE(log.has("editor: edit-stack persist failed: "));
    EXPECT_TRUE(session.saved.empty());
    EXPECT_EQ(persist_edit_stack(session, PerFileStorage::XmpSidecar, memory_, true), StoreOutcome::Failed);
    EXPECT_EQ(memory_.at(dir_.path() / "missing" / "photo.jpg"), session.stack);
}

TEST_F(StoredStacks, ANonFiniteValueIsNotStoredButTheRecordStillIs) {
    EditorSession session = open();
    edit(session, 0.5f);
    ASSERT_EQ(persist_edit_stack(session, PerFileStorage::XmpSidecar, memory_, true), StoreOutcome::Stored);
    const auto before = record()->edit_stack;
    edit(session, std::numeric_limits<float>::quiet_NaN());
    const test::LogCapture log;
    EXPECT_EQ(persist_edit_stack(session, PerFileStorage::XmpSidecar, memory_, true), StoreOutcome::Stored);
    EXPECT_TRUE(log.has("editor: edit-stack holds a non-finite value; leaving the sidecar as it is"));
    EXPECT_EQ(record()->edit_stack, before);
}

TEST_F(StoredStacks, ARecordMovesToTheChosenStoreAndLeavesOneBehindNowhere) {
    input::xmp::FileOverrides old;
    old.convergence = 0.1f;
    ASSERT_TRUE(persist::write_sidecar(photo_, old));
    EditorSession session = open();
    edit(session, 0.5f);
    ASSERT_EQ(persist_edit_stack(session, PerFileStorage::AttachedToFile, memory_, true), StoreOutcome::Stored);
    const auto found = persist::read_attached_override(photo_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second.convergence, 0.1f);
    EXPECT_TRUE(found->second.edit_stack);
    // Where the file system keeps attributes the side file is gone; elsewhere it was rewritten.
    if (found->first == persist::OverrideSource::AttachedToFile) {
        EXPECT_FALSE(fs::exists(persist::sidecar_path(photo_)));
    }
}

}  // namespace
}  // namespace nuvra::editor

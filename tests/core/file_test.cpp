// File descriptors and the atomic replacement of a file's content.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/fd.h"
#include "core/replace_file.h"
#include "support/temp_dir.h"

namespace nuvra {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) { return read_file(file).value_or("<unreadable>"); }

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FdTest, ReadsAndWritesWholeBuffersAndSaysWhyNot) {
    test::TempDir dir;
    const fs::path file = dir.path() / "data";
    const std::string big(1 << 20, 'x');
    {
        auto out = open_fd(file, O_WRONLY | O_CREAT, 0600);
        ASSERT_TRUE(out);
        ASSERT_TRUE(write_all(out->get(), big));
        ASSERT_TRUE(out->close());
        EXPECT_FALSE(*out);
    }
    EXPECT_EQ(*read_file(file), big);
    const auto missing = read_file(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(missing.error().text(), "No such file or directory");
    fs::create_symlink(file, dir.path() / "link");
    EXPECT_FALSE(read_file(dir.path() / "link", O_NOFOLLOW));
    EXPECT_EQ(system_error(EACCES, "opening x").text(), "opening x: Permission denied");
}

// On a socket whose peer is gone a write is an error, not a SIGPIPE that ends the process; a
// short read is an error too.
TEST(FdTest, SocketsEndWithErrorsInsteadOfSignals) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    UniqueFd mine(ends[0]), peer(ends[1]);
    ASSERT_TRUE(write_all(mine.get(), std::string_view("abc")));
    std::uint8_t got[4];
    peer.reset();
    const auto short_read = read_exact(mine.get(), got);
    EXPECT_FALSE(short_read);
    const auto sent = write_all(mine.get(), std::string_view("late"));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), "Broken pipe");
}

TEST(ReplaceFileTest, ReplacesWithExactModeAndLeavesNoTemporary) {
    test::TempDir dir;
    const fs::path file = dir.path() / "a.desktop";
    { std::ofstream(file) << "old"; }
    fs::permissions(file, fs::perms::all);
    ASSERT_TRUE(replace_file(file, "new", {.mode = 0644}));
    EXPECT_EQ(read_text(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFileTest, ReplacesALinkAtTheNameInsteadOfWritingThroughIt) {
    test::TempDir dir;
    const fs::path victim = dir.path() / "victim", file = dir.path() / "state.json";
    { std::ofstream(victim) << "keep"; }
    fs::create_symlink(victim, file);
    ASSERT_TRUE(replace_file(file, "mine"));
    EXPECT_EQ(read_text(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(read_text(file), "mine");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

}

// A fixed temporary name is the caller's alone while it holds its lock: whatever was left there
// (a link, even a dangling one, or the file of an interrupted save) is replaced, never written
// through or reused.
TEST(ReplaceFileTest, LeftoversAtAFixedTemporaryAreReplacedNotFollowed) {
    test::TempDir dir;
    const fs::path victim = dir.path() / "victim", file = dir.path() / "state.json";
    const fs::path part = dir.path() / "state.json.part";
    { std::ofstream(victim) << "keep"; }
    const std::function<void()> leftovers[] = {
        [&] { fs::create_symlink(victim, part); },
        [&] { fs::create_symlink(dir.path() / "created-through-the-link", part); },
        [&] {
            std::ofstream(part) << "an interrupted save";
            fs::permissions(part, fs::perms::all);
            fs::create_hard_link(part, dir.path() / "another-name");
        },
    };
    for (const auto& make_leftover : leftovers) {
        make_leftover();
        ASSERT_TRUE(replace_file(file, "mine", {.temporary = part}));
        EXPECT_EQ(read_text(file), "mine");
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
    }
    EXPECT_EQ(read_text(victim), "keep");
    EXPECT_FALSE(fs::exists(dir.path() / "created-through-the-link"));
    EXPECT_EQ(read_text(dir.path() / "another-name"), "an interrupted save");
}

// What is not a regular file of sane size is refused at once: a FIFO without a writer would block
// a plain read forever, a device never ends.
TEST(ReadRegularFileTest, RefusesWhatIsNotARegularFileOfBoundedSize) {
    test::TempDir dir;
    const fs::path fifo = dir.path() / "fifo", big = dir.path() / "big", exact = dir.path() / "exact";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    { std::ofstream(big) << std::string(101, 'x'); }
    { std::ofstream(exact) << std::string(100, 'x'); }
    struct Case {
        fs::path file;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {fifo, "not a regular file"},
        {dir.path(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {big, "larger than 100 bytes"},
        {exact, ""},
        {dir.path() / "missing", "No such file or directory"},
    };
    for (const Case& c : cases) {
        const auto read = read_regular_file(c.file, 100);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.file << ": " << read.error().text();
            EXPECT_EQ(read->size(), 100u);
        } else {
            ASSERT_FALSE(read) << c.file;
            EXPECT_EQ(read.error().text(), c.error) << c.file;
        }
    }
}

TEST(ReplaceFileTest, FailedStepsKeepTheOldFileAndRemoveTheTemporary) {
    test::TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    { std::ofstream(file) << "old"; }

    const auto no_folder = replace_file(dir.path() / "absent" / "x", "new");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().step, ReplaceStep::Create);
    EXPECT_EQ(no_folder.error().error.kind, ErrorKind::NotFound);

    const fs::path part = dir.path() / "settings.json.part";
    fs::create_directory(part);  // the fixed temporary cannot be opened: it is not ours to remove
    const auto refused = replace_file(file, "new", {.temporary = part});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().step, ReplaceStep::Create);
    EXPECT_EQ(refused.error().temporary, part);
    EXPECT_TRUE(fs::is_directory(part));
    fs::remove(part);

    const fs::path folder = dir.path() / "folder";
    fs::create_directories(folder / "inside");  // renaming a file over a non-empty folder fails
    const auto over_folder = replace_file(folder, "new");
    ASSERT_FALSE(over_folder);
    EXPECT_EQ(over_folder.error().step, ReplaceStep::Rename);
    EXPECT_FALSE(fs::exists(over_folder.error().temporary));
    EXPECT_EQ(read_text(file), "old");
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

}  // namespace
}  // namespace nuvra

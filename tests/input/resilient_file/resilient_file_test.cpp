// The resilient reader over a real file, with a first reader that stands for a drive that stops
// answering (every read fails), and libbluray's file hooks over real files and folders.
#include <gtest/gtest.h>

extern "C" {
#include <libbluray/filesystem.h>
}

#include <atomic>
#include <thread>

#include "input/resilient_file/bluray_hooks.h"
#include "input/resilient_file/resilient_file.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::resilient_file {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A drive that does not answer: every read fails.
class DeadDrive final : public ReadAt {
public:
    Result<std::size_t> read_at(std::uint64_t, std::span<std::uint8_t>) override {
        return fail(ErrorKind::Io, "Input/output error");
    }
    Result<std::uint64_t> len() override { return 1000; }
};

// Opens the dead drive first and the real file on every later call.
std::shared_ptr<const FileOpener> dead_then_real(std::shared_ptr<std::atomic<int>> opens) {
    return std::make_shared<const FileOpener>([opens](const fs::path& path) -> Result<std::unique_ptr<ReadAt>> {
        if (opens->fetch_add(1) == 0) return std::unique_ptr<ReadAt>(std::make_unique<DeadDrive>());
        return open_plain_file_reader(path);
    });
}

int never_abandon(void*) { return 0; }
// Asks to abandon and counts how often it was asked.
int abandon_and_count(void* asked) {
    ++*static_cast<int*>(asked);
    return 1;
}

class Resilient : public ::testing::Test {
protected:
    void SetUp() override { test::write_file(file(), test::pattern_bytes(10'000)); }
    fs::path file() const { return dir_.path() / "disc.iso"; }
    std::string read_some(ResilientFile& reader, std::size_t size) {
        std::string out(size, '\0');
        auto got = reader.read(std::span(reinterpret_cast<std::uint8_t*>(out.data()), size));
        EXPECT_TRUE(got) << got.error().text();
        out.resize(got.value_or(0));
        return out;
    }
    test::TempDir dir_;
};

TEST_F(Resilient, ThreeFailuresInOneCallReopenOnceAndTheReadSucceeds) {
    test::LogCapture log;
    auto opens = std::make_shared<std::atomic<int>>(0);
    auto entry = open_shared_file(file());
    auto reader = ResilientFile::open(file(), entry, dead_then_real(opens));
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->seek(archive::SeekOrigin::Start, 100));
    ScopedAbandonHook hook(AbandonHook{never_abandon, nullptr});
    const auto began = Clock::now();
    EXPECT_EQ(read_some(*reader, 50), test::pattern_bytes(10'000).substr(100, 50));
    // Pauses of 100, 200 and 400 ms come before the reopen is asked for; the old reader is tried
    // once more while the new one opens.
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(700));
    EXPECT_EQ(entry->reopens.load(), 1u);
    EXPECT_EQ(opens->load(), 2);
    EXPECT_GE(entry->failed_reads.load(), 3u);
    EXPECT_FALSE(reader->is_reading());
    EXPECT_GE(entry->longest_read_us.load(), 700'000u);
    EXPECT_TRUE(log.has("resilient-file: read of " + file().string() +
                        " failed at byte 100: Input/output error; retrying until it answers"));
    EXPECT_TRUE(log.has("resilient-file: reopened " + file().string() + ", reading on at byte 100"));
    EXPECT_TRUE(log.has("resilient-file: " + file().string() + " answers again after "));
    EXPECT_EQ(read_some(*reader, 10), test::pattern_bytes(10'000).substr(150, 10));
}

TEST_F(Resilient, WithoutAHookAFailureReturnsAtOnceAndAnAbandonEndsTheWait) {
    auto opens = std::make_shared<std::atomic<int>>(0);
    auto entry = open_shared_file(file());
    auto reader = ResilientFile::open(file(), entry, dead_then_real(opens));
    ASSERT_TRUE(reader);
    std::uint8_t buffer[8];
    auto plain = reader->read(buffer);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().text(), "Input/output error");
    EXPECT_EQ(entry->failed_reads.load(), 0u);
    EXPECT_FALSE(reader->is_reading());

    int asked = 0;
    ScopedAbandonHook hook(AbandonHook{abandon_and_count, &asked});
    auto abandoned = reader->read(buffer);
    ASSERT_FALSE(abandoned);
    EXPECT_TRUE(is_abandoned(abandoned.error()));
    EXPECT_EQ(abandoned.error().text(), "read abandoned while the file was not answering");
    EXPECT_EQ(asked, 1);  // asked once, before any pause
    EXPECT_EQ(entry->failed_reads.load(), 1u);
    EXPECT_EQ(reader->read({}).value_or(99), 0u);  // an empty buffer touches nothing
}

TEST_F(Resilient, AUsersReopenRequestReopensBeforeThreeFailures) {
    auto entry = open_shared_file(file());
    // A drive that hangs in each read until the file was opened again, then fails the read.
    struct HungDrive final : ReadAt {
        std::shared_ptr<std::atomic<bool>> opened_again;
        Result<std::size_t> read_at(std::uint64_t, std::span<std::uint8_t>) override {
            for (int i = 0; i < 500 && !opened_again->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return fail(ErrorKind::Io, "Input/output error");
        }
        Result<std::uint64_t> len() override { return 1000; }
    };
    auto opened_again = std::make_shared<std::atomic<bool>>(false);
    auto failures_at_reopen = std::make_shared<std::atomic<std::uint64_t>>(99);
    auto opens = std::make_shared<std::atomic<int>>(0);
    auto opener = std::make_shared<const FileOpener>(
        [=](const fs::path& path) -> Result<std::unique_ptr<ReadAt>> {
            if (opens->fetch_add(1) == 0) {
                auto drive = std::make_unique<HungDrive>();
                drive->opened_again = opened_again;
                return std::unique_ptr<ReadAt>(std::move(drive));
            }
            failures_at_reopen->store(entry->failed_reads.load());
            opened_again->store(true);
            return open_plain_file_reader(path);
        });
    auto reader = ResilientFile::open(file(), entry, opener);
    ASSERT_TRUE(reader);
    ScopedAbandonHook hook(AbandonHook{never_abandon, nullptr});
    entry->reopen_requests.fetch_add(1);  // the user asks while the reader waits for the drive
    EXPECT_EQ(read_some(*reader, 20), test::pattern_bytes(10'000).substr(0, 20));
    EXPECT_EQ(entry->reopens.load(), 1u);
    EXPECT_EQ(failures_at_reopen->load(), 0u);  // asked for by the user, not by three failures
}

TEST_F(Resilient, SeeksAndTheSharedEntry) {
    auto entry = open_shared_file(dir_.path() / "VIDEO_TS");
    EXPECT_EQ(open_shared_file(dir_.path().string() + "//VIDEO_TS/"), entry);
    auto reader = ResilientFile::open(file(), entry, plain_file_opener());
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->seek(archive::SeekOrigin::Start, 500));
    auto before = reader->seek(archive::SeekOrigin::End, -10'001);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().text(), "seek before the start of the file");
    EXPECT_EQ(reader->position(), 500u);
    ASSERT_TRUE(reader->seek(archive::SeekOrigin::End, 5));
    EXPECT_EQ(read_some(*reader, 10), "");
    {
        std::lock_guard lock(entry->mutex);
        EXPECT_EQ(entry->stamps.size(), 1u);
    }
    std::weak_ptr<SharedFileEntry> old = entry;
    *reader = std::move(*ResilientFile::open(file(), open_shared_file(file()), plain_file_opener()));
    entry.reset();
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(open_shared_file(dir_.path() / "VIDEO_TS")->reopens.load(), 0u);
}

// ---- libbluray's hooks ----------------------------------------------------------------------------

TEST_F(Resilient, BlockReadsOverAnImage) {
    test::write_file(dir_.path() / "blocks.iso", test::pattern_bytes(2048 * 3 / 2, 9));
    auto source = BlurayImageSource::open(dir_.path() / "blocks.iso");
    ASSERT_TRUE(source);
    std::vector<std::uint8_t> buffer(2048 * 4);
    EXPECT_EQ(BlurayImageSource::read_blocks(source->get(), buffer.data(), 0, 0), 0);
    EXPECT_EQ(BlurayImageSource::read_blocks(source->get(), buffer.data(), 0, 4), 1);  // ends after 1.5 blocks
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2048), test::pattern_bytes(2048 * 3 / 2, 9).substr(0, 2048));
    EXPECT_EQ(BlurayImageSource::read_blocks(source->get(), buffer.data(), -1, 1), -1);
}

TEST_F(Resilient, FolderHooksOpenListSeekAndRead) {
    const fs::path root = dir_.path() / "disc";
    test::write_file(root / "BDMV" / "index.bdmv", "INDX0200 and more");
    test::write_file(root / "BDMV" / std::string(256, 'n'), "long");
    test::write_file(root / "BDMV" / "bad\xff", "bad");
    test::write_file(root / "BDMV" / "MovieObject.bdmv", "MOBJ");
    BlurayFolderSource source(root);

    auto* dir = static_cast<BD_DIR_H*>(BlurayFolderSource::open_dir(&source, "/BDMV"));
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    BD_DIRENT entry{};
    while (dir->read(dir, &entry) == 0) names.push_back(entry.d_name);
    EXPECT_EQ(dir->read(dir, &entry), 1);
    EXPECT_EQ(dir->read(dir, nullptr), -1);
    dir->close(dir);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"MovieObject.bdmv", "index.bdmv"}));

    auto* file = static_cast<BD_FILE_H*>(BlurayFolderSource::open_file(&source, "//BDMV\\index.bdmv"));
    ASSERT_NE(file, nullptr);
    std::uint8_t buffer[8];
    EXPECT_EQ(file->read(file, buffer, 0), 0);
    EXPECT_EQ(file->read(file, buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, buffer + 8), "INDX0200");
    EXPECT_EQ(file->tell(file), 8);
    EXPECT_EQ(file->seek(file, -18, SEEK_END), -1);
    EXPECT_EQ(file->tell(file), 8);
    EXPECT_EQ(file->seek(file, -4, SEEK_END), 13);
    EXPECT_EQ(file->read(file, buffer, 8), 4);
    EXPECT_EQ(file->seek(file, 0, 7), -1);
    file->close(file);
    EXPECT_EQ(BlurayFolderSource::open_file(&source, "BDMV/missing.bdmv"), nullptr);
}

}  // namespace
}  // namespace nuvra::input::resilient_file

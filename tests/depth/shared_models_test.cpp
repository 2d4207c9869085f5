#include <gtest/gtest.h>
#include <sys/stat.h>

#include "depth/shared_models.h"
#include "test_folder.h"

namespace nuvra::depth {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TestFolder;
using testing::write_text;

TEST(SharedModelsTest, ModelsMoveLeftoversGoAndOtherFilesStay) {
    TestFolder own, shared;
    write_text(own / "da-v2-small-fp16.onnx", "model");
    write_text(own / "belmara-fp32.onnx", "own copy");
    write_text(shared / "belmara-fp32.onnx", "shared copy");
    write_text(own / "midas-v21-small.0123abcd.onnx.part", "partial");
    write_text(own / "midas-v21-small.0123abcd.onnx.part.lock", "");
    write_text(own / "verified.json", "{}");
    write_text(own / "MODEL.ONNX", "not a model name");
    fs::permissions(own / "da-v2-small-fp16.onnx", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(shared.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);

    migrate_shared_models(own.path(), shared.path());
    EXPECT_EQ(read_text(shared / "da-v2-small-fp16.onnx"), "model");
    EXPECT_NE(fs::status(shared / "da-v2-small-fp16.onnx").permissions() & fs::perms::others_read, fs::perms::none);
    EXPECT_EQ(read_text(shared / "belmara-fp32.onnx"), "shared copy");  // a duplicate is not compared
    EXPECT_FALSE(fs::exists(own / "belmara-fp32.onnx"));
    EXPECT_FALSE(fs::exists(own / "midas-v21-small.0123abcd.onnx.part"));
    EXPECT_FALSE(fs::exists(own / "midas-v21-small.0123abcd.onnx.part.lock"));
    EXPECT_FALSE(fs::exists(own / "verified.json"));
    EXPECT_TRUE(fs::exists(own / "MODEL.ONNX"));  // the folder stays while it holds something else

    fs::remove(own / "MODEL.ONNX");
    migrate_shared_models(own.path(), shared.path());
    EXPECT_FALSE(fs::exists(own.path()));  // an empty own folder is removed
    migrate_shared_models(own.path(), shared.path());  // and a missing one is nothing to do
}

TEST(SharedModelsTest, AcrossFileSystemsTheFileIsCopiedUnderATemporaryName) {
    struct stat tmp_info{}, shm_info{};
    if (::stat(fs::temp_directory_path().c_str(), &tmp_info) != 0 || ::stat("/dev/shm", &shm_info) != 0 ||
        tmp_info.st_dev == shm_info.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    TestFolder own;
    std::string pattern = "/dev/shm/nuvra-shared-XXXXXX";
    const fs::path shared = ::mkdtemp(pattern.data());
    write_text(own / "da-v2-base-fp16.onnx", "weights");
    migrate_shared_models(own.path(), shared);
    EXPECT_EQ(read_text(shared / "da-v2-base-fp16.onnx"), "weights");
    EXPECT_FALSE(fs::exists(shared / "da-v2-base-fp16.onnx.moving"));
    EXPECT_FALSE(fs::exists(own.path()));
    fs::remove_all(shared);
}

}  // namespace
}  // namespace nuvra::depth

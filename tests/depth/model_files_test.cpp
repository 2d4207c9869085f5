#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "depth/model_files.h"
#include "depth/sha256.h"
#include "test_folder.h"

namespace nuvra::depth {
namespace {

namespace fs = std::filesystem;
using catalogue::ModelFile;
using testing::read_text;
using testing::TestFolder;
using testing::write_text;

constexpr std::string_view kModelBytes = "\x08\x07model-a weights";
constexpr std::string_view kOtherBytes = "\x08\x07model-b weights";

void set_modified(const fs::path& file, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class ModelFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        detail::reset_verified_models();
        model_digest_ = hex_of(kModelBytes);
        other_digest_ = hex_of(kOtherBytes);
        model_ = {.id = "model-a", .sha256 = model_digest_, .size_bytes = kModelBytes.size()};
        other_ = {.id = "model-b", .sha256 = other_digest_, .size_bytes = kOtherBytes.size()};
    }

    static std::string hex_of(std::string_view bytes) {
        Sha256 digest;
        digest.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        return digest.finish_hex();
    }

    std::optional<fs::path> ensure(const ModelFile& model) {
        const auto result = detail::ensure_model_file_in(folder_.path(), record(), model, known_);
        EXPECT_TRUE(result.has_value());
        return result.value_or(std::nullopt);
    }
    fs::path record() const { return folder_ / "verified.json"; }

    TestFolder folder_;
    std::string model_digest_, other_digest_;
    ModelFile model_, other_;
    const ModelFile* known_[2] = {&model_, &other_};
};

TEST_F(ModelFilesTest, Sha256OfAFileMatchesTheKnownDigest) {
    write_text(folder_ / "abc", "abc");
    EXPECT_EQ(sha256_file_hex(folder_ / "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(sha256_file_hex(folder_ / "missing"));
    EXPECT_FALSE(sha256_file_hex(folder_.path()));  // a folder cannot be read
}

TEST_F(ModelFilesTest, AProvenFileIsRecordedAndLaterAcceptedBySizeAndTimeAlone) {
    EXPECT_EQ(ensure(model_), std::nullopt);
    const fs::path file = folder_ / "model-a.onnx";
    write_text(file, kModelBytes);
    set_modified(file, 1'700'000'000);
    EXPECT_EQ(ensure(model_), file);

    const auto record_json = nlohmann::json::parse(read_text(record()));
    EXPECT_EQ(record_json["model-a"]["len"], kModelBytes.size());
    EXPECT_EQ(record_json["model-a"]["modified_ns"], 1'700'000'000'000'000'000u);
    EXPECT_EQ(record_json["model-a"]["sha256"], model_digest_);
    EXPECT_FALSE(read_text(record()).ends_with('\n'));
    EXPECT_TRUE(fs::exists(folder_ / "verified.json.lock"));

    // Same size and time: taken without reading, in this process and (through the record) the next.
    std::string altered(kModelBytes);
    altered.back() = '!';
    write_text(file, altered);
    set_modified(file, 1'700'000'000);
    EXPECT_EQ(ensure(model_), file);
    detail::reset_verified_models();
    EXPECT_EQ(ensure(model_), file);

    // Touched: hashed again, found wrong, left in place.
    set_modified(file, 1'700'000'100);
    EXPECT_EQ(ensure(model_), std::nullopt);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(ModelFilesTest, RecordEntriesOfOtherRevisionsAreIgnoredButKept) {
    write_text(record(), R"({"model-a": {"len": 16, "modified_ns": 5, "sha256": "00"}, "zzz": [1]})");
    const fs::path file = folder_ / "model-a.onnx";
    write_text(file, kModelBytes);
    EXPECT_EQ(ensure(model_), file);
    const auto record_json = nlohmann::json::parse(read_text(record()));
    EXPECT_EQ(record_json["model-a"]["sha256"], model_digest_);
    EXPECT_EQ(record_json["zzz"], nlohmann::json::array({1}));
}

TEST_F(ModelFilesTest, StrayCopiesAreAdoptedByContentWithoutReplacingAnotherModel) {
    write_text(folder_ / "model-a.onnx", "damaged");
    write_text(folder_ / "copy.onnx", kModelBytes);
    write_text(folder_ / "b-copy.onnx", kOtherBytes);
    write_text(folder_ / "model-b.onnx", "whatever is there");
    write_text(folder_ / "UPPER.ONNX", kModelBytes);
    EXPECT_EQ(ensure(model_), folder_ / "model-a.onnx");
    EXPECT_EQ(read_text(folder_ / "model-a.onnx"), kModelBytes);
    EXPECT_FALSE(fs::exists(folder_ / "copy.onnx"));
    EXPECT_TRUE(fs::exists(folder_ / "b-copy.onnx"));  // model-b's name is taken
    EXPECT_TRUE(fs::exists(folder_ / "UPPER.ONNX"));   // not an ".onnx" name
    EXPECT_EQ(read_text(folder_ / "model-b.onnx"), "whatever is there");

    // Another model's stray copy moves in when that name is free.
    fs::remove(folder_ / "model-b.onnx");
    fs::remove(folder_ / "model-a.onnx");
    EXPECT_EQ(ensure(model_), std::nullopt);
    EXPECT_EQ(read_text(folder_ / "model-b.onnx"), kOtherBytes);
}

}  // namespace
}  // namespace nuvra::depth

#include <gtest/gtest.h>

#include <fstream>

#include "appdata/appdata.h"
#include "logging/logging.h"
#include "support/temp_dir.h"

namespace nuvra::appdata {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

bool ring_has(std::string_view text) {
    for (const auto& line : log::read_log_ring())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class AppdataTest : public testing::Test {
protected:
    static void SetUpTestSuite() { log::init_logging(); }
    TempDir dir_;
};

TEST_F(AppdataTest, ReadStripsOneByteOrderMark) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{\"a\":1}", "{\"a\":1}"},
        {"\xEF\xBB\xBF{}", "{}"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // only one mark goes
    };
    for (const auto& [bytes, text] : cases) {
        write_file(dir_.path() / "f.json", bytes);
        const auto read = read_appdata_file(dir_.path() / "f.json");
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, text);
    }
}

TEST_F(AppdataTest, MissingFileAndInvalidUtf8AreDistinctErrors) {
    const auto missing = read_appdata_file(dir_.path() / "absent.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

    write_file(dir_.path() / "bad.json", "\xEF\xBB\xBF{\"a\":\"\xC3\x28\"}");
    const auto invalid = read_appdata_file(dir_.path() / "bad.json");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(invalid.error().text(), "stream did not contain valid UTF-8");

    const auto folder = read_appdata_file(dir_.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(folder.error().text(), "not a regular file");
}

TEST_F(AppdataTest, LegacyFolderIsMovedWhenAlone) {
    fs::create_directories(dir_.path() / "nuvra-app");
    write_file(dir_.path() / "nuvra-app" / "settings.json", "{}");
    EXPECT_EQ(detail::migrate_legacy_appdata(dir_.path()), dir_.path() / "Nuvra");
    EXPECT_TRUE(fs::exists(dir_.path() / "Nuvra" / "settings.json"));
    EXPECT_FALSE(fs::exists(dir_.path() / "nuvra-app"));
    EXPECT_TRUE(ring_has("migrated AppData directory: " + (dir_.path() / "nuvra-app").string()));
}

TEST_F(AppdataTest, BothFoldersLeaveLegacyInPlace) {
    fs::create_directories(dir_.path() / "nuvra-app");
    fs::create_directories(dir_.path() / "Nuvra");
    EXPECT_EQ(detail::migrate_legacy_appdata(dir_.path()), dir_.path() / "Nuvra");
    EXPECT_TRUE(fs::exists(dir_.path() / "nuvra-app"));
    EXPECT_TRUE(ring_has("legacy 'nuvra-app' AppData directory found alongside current"));
}

TEST_F(AppdataTest, NeitherFolderGivesCurrentWithoutCreatingIt) {
    EXPECT_EQ(detail::migrate_legacy_appdata(dir_.path()), dir_.path() / "Nuvra");
    EXPECT_FALSE(fs::exists(dir_.path() / "Nuvra"));
}

TEST_F(AppdataTest, FailedMoveFallsBackToLegacy) {
    // A dangling link named "Nuvra" does not count as existing, and a folder cannot replace it.
    fs::create_directories(dir_.path() / "nuvra-app");
    fs::create_symlink(dir_.path() / "missing" / "target", dir_.path() / "Nuvra");  // exists() is false
    EXPECT_EQ(detail::migrate_legacy_appdata(dir_.path()), dir_.path() / "nuvra-app");
    EXPECT_TRUE(ring_has("AppData migration failed: " + (dir_.path() / "nuvra-app").string()));
}

TEST(ProfileDir, OverrideRules) {
    const fs::path root = "/home/u/.config/Nuvra";
    EXPECT_EQ(detail::compute_profile_dir(std::nullopt, root), root);
    EXPECT_EQ(detail::compute_profile_dir(std::string(""), root), root);  // empty counts as unset
    EXPECT_EQ(detail::compute_profile_dir(std::string("/p/x"), root), fs::path("/p/x"));
    EXPECT_EQ(detail::compute_profile_dir(std::string("rel"), std::nullopt), fs::path("rel"));
    EXPECT_EQ(detail::compute_profile_dir(std::nullopt, std::nullopt), std::nullopt);
}

TEST(ProfileDir, SameFolderIgnoresSeparatorsAndDots) {
    EXPECT_TRUE(detail::same_folder("/home/u/.config/Nuvra/", "/home/u/.config/Nuvra"));
    EXPECT_TRUE(detail::same_folder("//home\\u/./.config//Nuvra", "/home/u/.config/Nuvra"));
    EXPECT_FALSE(detail::same_folder("/home/u/.config/nuvra", "/home/u/.config/Nuvra"));
    EXPECT_FALSE(detail::same_folder("home/u", "/home/u"));
}

TEST(ProfileDir, EnvironmentOverrideIsHonouredOncePerProcess) {
    setenv("NUVRA_PROFILE_DIR", "/tmp/nuvra-profile-override", 1);
    EXPECT_EQ(profile_dir(), fs::path("/tmp/nuvra-profile-override"));
    setenv("NUVRA_PROFILE_DIR", "/elsewhere", 1);
    EXPECT_EQ(profile_dir(), fs::path("/tmp/nuvra-profile-override"));
    unsetenv("NUVRA_PROFILE_DIR");
}

TEST(AppdataRoot, FollowsXdgConfigHome) {
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(detail::roaming_config_folder(), config.path());
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(detail::roaming_config_folder(), fs::path("/home/someone/.config"));
    unsetenv("XDG_CONFIG_HOME");
}

TEST(CacheRoot, FollowsXdgCacheHomeElseHome) {
    setenv("XDG_CACHE_HOME", "/var/tmp/cache-test", 1);
    EXPECT_EQ(cache_root(), fs::path("/var/tmp/cache-test/Nuvra"));
    setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(cache_root(), fs::path("/home/someone/.cache/Nuvra"));
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace nuvra::appdata

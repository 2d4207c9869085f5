// Zip archives read from memory: members of both methods extracted by `zip`, the size cap, and
// the first-member test of packages.
#include <gtest/gtest.h>

#include <fstream>

#include "input/archive/zip_memory.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::archive {
namespace {

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ZipMemory, ExtractsStoredAndDeflatedMembersWithinTheCap) {
    const test::TempDir dir;
    const std::string big(5000, 'z');
    test::write_file(dir.path() / "Scene.USDA", "#usda 1.0\n");
    test::write_file(dir.path() / "sub" / "big.txt", big);
    ASSERT_TRUE(test::run_tool({"zip", "-0", "-q", "stored.zip", "Scene.USDA", "sub/big.txt"}, dir.path()));
    ASSERT_TRUE(test::run_tool({"zip", "-9", "-q", "packed.zip", "Scene.USDA", "sub/big.txt"}, dir.path()));
    for (const char* name : {"stored.zip", "packed.zip"}) {
        const auto bytes = read_bytes(dir.path() / name);
        auto read = read_zip_directory(bytes, 1 << 20);
        const auto* members = std::get_if<std::vector<ZipMember>>(&read);
        ASSERT_NE(members, nullptr) << name;
        ASSERT_EQ(members->size(), 2u) << name;
        EXPECT_EQ((*members)[0].name, "Scene.USDA");
        EXPECT_EQ((*members)[1].name, "sub/big.txt");
        EXPECT_EQ(std::string((*members)[1].data.begin(), (*members)[1].data.end()), big);

        // A member declaring more than the cap is left out; one at the cap stays.
        auto capped = read_zip_directory(bytes, 4999);
        ASSERT_EQ(std::get<std::vector<ZipMember>>(capped).size(), 1u) << name;
        EXPECT_EQ(std::get<std::vector<ZipMember>>(read_zip_directory(bytes, 5000)).size(), 2u) << name;
        EXPECT_EQ(zip_first_member_usd_name(bytes), "scene.usda");
    }
}

TEST(ZipMemory, RefusesWhatIsNotAZip) {
    const std::string text = "PK\x03\x04 but nothing after";
    const std::vector<std::uint8_t> head(text.begin(), text.end());
    const std::vector<std::vector<std::uint8_t>> cases = {{}, {'P', 'K'}, {'a', 'b', 'c', 'd', 'e'}, head};
    for (const auto& bytes : cases) {
        const ZipRead read = read_zip_directory(bytes, 100);
        EXPECT_TRUE(std::holds_alternative<ZipNotZip>(read));
        EXPECT_EQ(zip_read_error_text(read), "not a zip archive");
        EXPECT_EQ(zip_first_member_usd_name(bytes), std::nullopt);
    }
}

}  // namespace
}  // namespace nuvra::input::archive

// The LFP container walk: the table of contents, named sections, and the damage it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/lytro/container.h"

namespace nuvra::input::lytro {
namespace {

std::vector<std::uint8_t> lfp_header() { return {0x89, 'L', 'F', 'P', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 1, 0, 0, 0, 0}; }

// One section (metadata when `kind` is 'M', content for 'C'), padded to 16 bytes.
void add_section(std::vector<std::uint8_t>& file, char kind, const std::string& name, std::size_t length,
                 std::optional<std::uint64_t> claimed = std::nullopt) {
    file.insert(file.end(), {0x89, 'L', 'F', std::uint8_t(kind), 0x0D, 0x0A, 0x1A, 0x0A});
    const std::uint64_t stated = claimed.value_or(length);
    for (int shift = 56; shift >= 0; shift -= 8) file.push_back(std::uint8_t(stated >> shift));
    std::string padded = name;
    padded.resize(80, '\0');
    file.insert(file.end(), padded.begin(), padded.end());
    file.insert(file.end(), length, std::uint8_t('x'));
    file.resize((file.size() + 15) / 16 * 16, 0);
}

TEST(LfpContainer, SectionsAreFoundByName) {
    auto file = lfp_header();
    add_section(file, 'M', "table", 20);
    add_section(file, 'C', "sha1-", 7);
    add_section(file, 'C', "sha1", 5);
    add_section(file, 'M', "sha1-abc", 3);
    add_section(file, 'C', "sha1-abc", 9);  // a later section of the same name wins
    const auto sections = read_lfp_sections(file);
    ASSERT_TRUE(sections) << sections.error().text();
    EXPECT_EQ(sections->table_of_contents, (SectionRange{16 + 96, 20}));
    EXPECT_EQ(sections->by_name.size(), 2u);
    EXPECT_EQ(sections->by_name.at("sha1-").size, 7u);
    EXPECT_EQ(sections->by_name.at("sha1-abc").size, 9u);
}

TEST(LfpContainer, DamageAndMissingPartsAreRefused) {
    auto file = lfp_header();
    add_section(file, 'M', "table", 20);
    add_section(file, 'C', "sha1-big", 10, 1'000'000);
    EXPECT_EQ(read_lfp_sections(file).error().text(), "truncated or malformed LFP container");

    file = lfp_header();
    add_section(file, 'C', "sha1-only", 10);
    EXPECT_EQ(read_lfp_sections(file).error().text(), "LFP container has no frame metadata");

    std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(read_lfp_sections(jpeg).error().text(), "not a Lytro LFP container (bad signature)");
}

}  // namespace
}  // namespace nuvra::input::lytro

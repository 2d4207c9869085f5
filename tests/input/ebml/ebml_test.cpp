// EBML element headers of a Matroska file written by ffmpeg, and of hand-made bytes.
#include <gtest/gtest.h>

#include "input/archive/path_forms.h"
#include "input/ebml/ebml.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::ebml {
namespace {

std::optional<EbmlElementHeader> header_of(const std::string& bytes, std::uint64_t position = 0) {
    test::TempDir dir;
    test::write_file(dir.path() / "e.bin", bytes);
    auto reader = archive::open_media_reader(dir.path() / "e.bin");
    EXPECT_TRUE(reader);
    return read_ebml_element_header(**reader, position);
}

TEST(Ebml, HeadersOfAMatroskaFile) {
    test::TempDir dir;
    const auto file = dir.path() / "clip.mkv";
    ASSERT_TRUE(test::run_tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x32:rate=5",
                                "-t", "1", file.string()}));
    auto reader = archive::open_media_reader(file);
    ASSERT_TRUE(reader);
    const auto ebml = read_ebml_element_header(**reader, 0);
    ASSERT_TRUE(ebml);
    EXPECT_EQ(ebml->id, 0x1A45DFA3u);
    ASSERT_TRUE(ebml->is_size_known);
    const auto segment = read_ebml_element_header(**reader, ebml->total_length);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->id, 0x18538067u);
    EXPECT_EQ(segment->data_position, ebml->total_length + segment->header_length);
}

TEST(Ebml, HandMadeHeaders) {
    const auto plain = header_of(std::string("\x1A\x45\xDF\xA3\x9F", 5) + std::string(31, '\0'));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (EbmlElementHeader{0x1A45DFA3, true, 31, 36, 5, 5}));
    const auto unknown = header_of(std::string("\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->is_size_known);
    EXPECT_EQ(unknown->header_length, 12);
    EXPECT_FALSE(header_of(std::string("\x0F\x81", 2)));       // an ID longer than 4 bytes
    EXPECT_FALSE(header_of(std::string("\x1A\x45", 2)));       // the file ends inside the ID
    EXPECT_FALSE(header_of(std::string("\x81\x00", 2)));       // a size longer than 8 bytes
    EXPECT_FALSE(header_of(""));
    EXPECT_EQ(header_of(std::string("xx\xEC\x82", 4), 2)->data_position, 4u);
}

}  // namespace
}  // namespace nuvra::input::ebml

// A small BDAV stream file with a stretch of protected, scrambled units, read through the
// protected-unit reader over a ResilientFile.
#include <gtest/gtest.h>

#include "input/protected_units/protected_units.h"
#include "support/log_capture.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::input::protected_units {
namespace {

namespace fs = std::filesystem;

// One 6,144-byte unit of 32 packets, each with a 4-byte header (stamp) and a sync byte.
std::string unit(std::uint8_t first_byte, bool is_scrambled, std::uint8_t fill) {
    std::string out(kUnitBytes, static_cast<char>(fill));
    for (std::size_t p = 0; p < kUnitBytes / kPacketBytes; ++p) {
        out[p * kPacketBytes] = static_cast<char>(first_byte);
        out[p * kPacketBytes + 1] = 0x11;
        out[p * kPacketBytes + 2] = 0x22;
        out[p * kPacketBytes + 3] = static_cast<char>(p);
        out[p * kPacketBytes + 4] = (is_scrambled && p >= 1) ? 0x5A : 0x47;
    }
    return out;
}

// A clean unit, ten protected and scrambled ones, a clean one and a 1,000-byte tail.
std::string stream() {
    std::string out = unit(0x00, false, 1);
    for (int i = 0; i < 10; ++i) out += unit(0xC0, true, static_cast<std::uint8_t>(2 + i));
    out += unit(0xC0, false, 20);  // marked protected but readable: passes
    out += std::string(1000, '\x07');
    return out;
}

std::string read_bytes(MediaReader& reader, std::size_t size) {
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        auto got = reader.read(std::span(reinterpret_cast<std::uint8_t*>(out.data()) + done, size - done));
        EXPECT_TRUE(got);
        if (!got || *got == 0) break;
        done += *got;
    }
    out.resize(done);
    return out;
}

class Protected : public ::testing::Test {
protected:
    void SetUp() override { test::write_file(file(), stream()); }
    fs::path file() const { return dir_.path() / "00001.m2ts"; }
    MediaReaderPtr open() {
        auto resilient = ResilientFile::open(file(), resilient_file::open_shared_file(file()),
                                             resilient_file::plain_file_opener());
        EXPECT_TRUE(resilient);
        auto probed = probe_protected_units(std::move(*resilient));
        EXPECT_TRUE(probed);
        return std::move(*probed);
    }
    test::TempDir dir_;
};

TEST_F(Protected, ScrambledUnitsBecomeNullPacketsAndTheirStretchIsRecordedOnce) {
    test::LogCapture log;
    MediaReaderPtr reader = open();
    auto* units = dynamic_cast<ProtectedUnitReader*>(reader.get());
    ASSERT_NE(units, nullptr);
    const std::string original = stream();
    // Two requests: whole units straight into the buffer, then the rest through the unit buffer.
    std::string got = read_bytes(*reader, 6 * kUnitBytes);
    got += read_bytes(*reader, original.size());
    ASSERT_EQ(got.size(), original.size());
    EXPECT_EQ(got.substr(0, kUnitBytes), original.substr(0, kUnitBytes));
    for (std::size_t u = 1; u <= 10; ++u) {
        for (std::size_t p = 0; p < 32; ++p) {
            const std::string packet = got.substr(u * kUnitBytes + p * kPacketBytes, kPacketBytes);
            ASSERT_EQ(packet.substr(0, 8), std::string("\x00\x11\x22\x00\x47\x1F\xFF\x10", 8)) << u << " " << p;
            ASSERT_EQ(packet.substr(8), std::string(kPacketBytes - 8, '\xFF'));
        }
    }
    EXPECT_EQ(got.substr(11 * kUnitBytes), original.substr(11 * kUnitBytes));
    EXPECT_EQ(units->stretches()->count(), 1u);
    EXPECT_EQ(units->stretches()->find(0, 100 * kUnitBytes), std::pair(11 * kUnitBytes, std::uint64_t{10}));

    // Reading the stretch again after a seek back merges into the stored one: no second warning.
    ASSERT_TRUE(reader->seek(SeekOrigin::Start, 3 * kUnitBytes + 5));
    read_bytes(*reader, 2 * kUnitBytes);
    units->stream_position();
    EXPECT_EQ(units->stretches()->count(), 1u);
    EXPECT_EQ(log.matching("protected units: a copy-protected stretch at byte 6144 of 00001.m2ts is skipped").size(),
              1u);
}

TEST_F(Protected, UnalignedRequestsAndFilesThatAreNotBdav) {
    MediaReaderPtr reader = open();
    ASSERT_TRUE(reader->seek(SeekOrigin::Start, 6100));
    const std::string got = read_bytes(*reader, 100);
    EXPECT_EQ(got.substr(0, 44), stream().substr(6100, 44));
    EXPECT_EQ(got.substr(44, 4), std::string("\x00\x11\x22\x00", 4));  // the blanked unit at 6,144

    test::write_file(dir_.path() / "plain.ts", std::string(1, '\x47') + std::string(1000, '\0'));
    auto resilient = ResilientFile::open(dir_.path() / "plain.ts", resilient_file::open_shared_file(dir_.path()),
                                         resilient_file::plain_file_opener());
    ASSERT_TRUE(resilient);
    auto probed = probe_protected_units(std::move(*resilient));
    ASSERT_TRUE(probed);
    EXPECT_EQ(dynamic_cast<ProtectedUnitReader*>(probed->get()), nullptr);
    EXPECT_EQ(read_bytes(**probed, 1).size(), 1u);  // back at position 0
}

TEST(ProtectedUnitRule, Cases) {
    std::string scrambled = unit(0xC0, true, 3);
    std::string clear_bits = unit(0x3F, true, 3);
    std::string decrypted = unit(0xC0, false, 3);
    auto bytes = [](std::string& s) { return std::span(reinterpret_cast<std::uint8_t*>(s.data()), s.size()); };
    EXPECT_TRUE(blank_protected_unit(bytes(scrambled)));
    EXPECT_FALSE(blank_protected_unit(bytes(clear_bits)));
    EXPECT_FALSE(blank_protected_unit(bytes(decrypted)));
    std::string shorter = unit(0xC0, true, 3).substr(0, 1000);
    EXPECT_FALSE(blank_protected_unit(bytes(shorter)));
}

}  // namespace
}  // namespace nuvra::input::protected_units

#include <gtest/gtest.h>

#include <fstream>

#include "platform/sysinfo/sysinfo.h"
#include "support/temp_dir.h"

namespace nuvra::platform::sysinfo {
namespace {

const std::filesystem::path kFixtures = NUVRA_SYSINFO_FIXTURES;

struct TopologyCase {
    const char* fixture;
    std::optional<std::string> name;
    std::uint32_t logical, cores;
    bool hybrid;
    std::uint32_t performance, efficiency;
};

class CpuTopology : public testing::TestWithParam<TopologyCase> {};

TEST_P(CpuTopology, IsReadFromProcAndSys) {
    const TopologyCase& c = GetParam();
    const CpuDescription cpu = cpu_description_at(kFixtures / c.fixture);
    EXPECT_EQ(cpu.name, c.name);
    EXPECT_EQ(cpu.logical_processors, c.logical);
    EXPECT_TRUE(cpu.topology_known);
    EXPECT_EQ(cpu.cores, c.cores);
    EXPECT_EQ(cpu.hybrid, c.hybrid);
    EXPECT_EQ(cpu.performance_cores, c.performance);
    EXPECT_EQ(cpu.efficiency_cores, c.efficiency);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CpuTopology,
    testing::Values(
        // Trailing spaces of the model name are dropped; threads of one core count once.
        TopologyCase{"intel_hybrid", "12th Gen Intel(R) Core(TM) i5-1235U", 8, 6, true, 2, 4},
        // No model name on this processor; capacity tells big from little cores.
        TopologyCase{"arm_big_little", std::nullopt, 6, 6, true, 2, 4},
        // An offline CPU is neither a logical processor nor a core.
        TopologyCase{"smt_offline", "AMD Ryzen 3 3200G with Radeon Vega Graphics", 4, 2, false, 0, 0}));

TEST(CpuTopology, MissingTopologyIsUnknownButCountsProcessors) {
    test::TempDir root;
    std::filesystem::create_directories(root.path() / "proc");
    std::ofstream(root.path() / "proc" / "cpuinfo") << "processor\t: 0\nprocessor\t: 1\n";
    const CpuDescription cpu = cpu_description_at(root.path());
    EXPECT_EQ(cpu.logical_processors, 2u);
    EXPECT_FALSE(cpu.topology_known);
    EXPECT_EQ(cpu.cores, 0u);
    EXPECT_FALSE(cpu.hybrid);
}

TEST(OsDescription, TextFromOsReleaseAndKernel) {
    const std::filesystem::path sample = std::filesystem::path(NUVRA_SYSINFO_FIXTURES).parent_path() / "os-release";
    EXPECT_EQ(os_description_text(os_description_from(sample, "6.1.0-18-amd64")),
              "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)");
    EXPECT_EQ(os_description_text(os_description_from(sample, std::nullopt)), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(os_description_text(os_description_from("/nonexistent/os-release", "6.1.0")), "Linux");

    test::TempDir dir;
    std::ofstream(dir.path() / "os-release") << "NAME='Arch Linux'\nVERSION=rolling\n";
    EXPECT_EQ(os_description_from(dir.path() / "os-release", std::nullopt).product, "Arch Linux rolling");
}

TEST(Memory, TotalIsKnownHere) { EXPECT_GT(total_memory_bytes().value_or(0), 0u); }

GraphicsDevice device(std::string name, std::uint8_t uuid_byte, DeviceKind kind = DeviceKind::DiscreteGpu,
                      std::uint64_t vram = 8ull << 30) {
    GraphicsDevice d{.name = std::move(name), .vendor_id = 0x10de, .device_id = 0x2684, .kind = kind,
                     .dedicated_video_memory = vram};
    d.uuid[0] = uuid_byte;
    d.local_memory = MemoryUse{vram / 2, vram / 4};
    return d;
}

TEST(AdapterList, CpuDevicesAreLeftOut) {
    const auto list = merge_adapters({device("NVIDIA GeForce RTX 4090", 1),
                                      device("llvmpipe (LLVM 15.0.6, 256 bits)", 2, DeviceKind::Cpu)},
                                     std::nullopt);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "NVIDIA GeForce RTX 4090");
    EXPECT_FALSE(list[0].is_renderer);
    EXPECT_FALSE(list[0].local_memory);  // memory use is read for the renderer's adapter only
}

TEST(AdapterList, IdenticalCardsMergeAndTheRendererWins) {
    GraphicsDevice second = device("NVIDIA GeForce RTX 4090", 2, DeviceKind::DiscreteGpu, 24ull << 30);
    const auto list = merge_adapters({device("NVIDIA GeForce RTX 4090", 1), second,
                                      device("AMD Radeon RX 7900", 3)},
                                     second.uuid);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].is_renderer);
    EXPECT_EQ(list[0].dedicated_video_memory, 24ull << 30);
    ASSERT_TRUE(list[0].local_memory);
    EXPECT_FALSE(list[1].is_renderer);
}

}  // namespace
}  // namespace nuvra::platform::sysinfo

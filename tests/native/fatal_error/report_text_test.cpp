#include <gtest/gtest.h>

#include "logging/logging.h"
#include "native/fatal_error/fatal_error.h"

namespace nuvra::native::fatal_error {
namespace {

const std::string kHeader = std::string("Nuvra v") + NUVRA_VERSION + "\n";

std::vector<std::string> numbered_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

TEST(ReportText, WithoutLogLinesThereIsNoRule) {
    EXPECT_EQ(assemble_fatal_report("Machine: x\n", "it broke", {}, ReportVariant::Full),
              kHeader + "Machine: x\nit broke");
    EXPECT_EQ(assemble_fatal_report("", "it broke", {}, ReportVariant::Short), kHeader + "it broke");
}

TEST(ReportText, FullHasEveryLineShortTheLastTen) {
    const auto lines = numbered_lines(25);
    const std::string full = assemble_fatal_report("", "m", lines, ReportVariant::Full);
    std::string expected = kHeader + "m\n\n" + std::string(kReportRule);
    for (int i = 1; i <= 25; ++i) expected += "\nline " + std::to_string(i);
    EXPECT_EQ(full, expected);

    const std::string brief = assemble_fatal_report("", "m", lines, ReportVariant::Short);
    expected = kHeader + "m\n\n" + std::string(kReportRule);
    for (int i = 16; i <= 25; ++i) expected += "\nline " + std::to_string(i);
    EXPECT_EQ(brief, expected);
}

TEST(ReportText, ShortLinesAreFlattenedAndCutByCharacters) {
    struct Case {
        std::string line, in_short;
    };
    const std::string e_acute = "\xC3\xA9";  // two bytes, one character
    std::string e141, e136;
    for (int i = 0; i < 141; ++i) e141 += e_acute;
    for (int i = 0; i < 136; ++i) e136 += e_acute;
    for (const Case& c : {Case{"two\r\nwords", "two words"},
                          Case{"a\n\n\r\nb\rc", "a b c"},
                          Case{std::string(140, 'x'), std::string(140, 'x')},
                          Case{std::string(141, 'x'), std::string(136, 'x') + " ..."},
                          Case{e141, e136 + " ..."}}) {
        const std::vector<std::string> lines{c.line};
        const std::string prefix = kHeader + "m\n\n" + std::string(kReportRule) + "\n";
        EXPECT_EQ(assemble_fatal_report("", "m", lines, ReportVariant::Short), prefix + c.in_short);
        EXPECT_EQ(assemble_fatal_report("", "m", lines, ReportVariant::Full), prefix + c.line);
    }
}

TEST(ReportText, PreambleEndsAtTheFirstRule) {
    const std::string rule(kReportRule);
    EXPECT_EQ(strip_report_preamble("no rule here"), "no rule here");
    EXPECT_EQ(strip_report_preamble("hint\n\n" + rule + "\nreport\n\n" + rule + "\nlog"), "report\n\n" + rule + "\nlog");
    EXPECT_EQ(strip_report_preamble("hint\n" + rule + "\nreport"), "hint\n" + rule + "\nreport");
}

TEST(ReportText, RingLinesReachTheReport) {
    setenv("NUVRA_LOG", "debug", 1);
    log::init_logging();
    for (int i = 0; i < 12; ++i) NUVRA_LOG_WARN("nuvra::test", "ring line {}", i);
    const std::string full = format_fatal_report("render loop failed", ReportVariant::Full);
    EXPECT_NE(full.find("render loop failed\n\n" + std::string(kReportRule) + "\n"), std::string::npos);
    EXPECT_NE(full.find("ring line 0"), std::string::npos);
    const std::string brief = format_fatal_report("render loop failed", ReportVariant::Short);
    EXPECT_EQ(brief.find("ring line 1\n"), std::string::npos);
    EXPECT_TRUE(brief.ends_with("ring line 11")) << brief;
}

TEST(MachineSummary, LinesForMachineRendererAndOtherAdapters) {
    MachineFacts facts{
        .os_text = "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)",
        .cpu = {.name = "AMD Ryzen 9 7950X", .logical_processors = 32},
        .memory_bytes = (64ull << 30) - (1ull << 28),  // rounds to the nearest GiB
        .renderer_line = "NVIDIA GeForce RTX 4090 (Vulkan, discrete GPU) | driver 535.1",
        .adapters = {{.name = "NVIDIA GeForce RTX 4090", .dedicated_video_memory = 24ull << 30, .is_renderer = true},
                     {.name = "AMD Radeon(TM) Graphics"}},
    };
    EXPECT_EQ(format_machine_summary(facts),
              "Machine: Debian GNU/Linux 12 (bookworm) (kernel 6.1.0) | AMD Ryzen 9 7950X (32 threads) | 64 GB RAM\n"
              "GPU: NVIDIA GeForce RTX 4090 (Vulkan, discrete GPU) | driver 535.1 | 24 GB VRAM\n"
              "Other adapters: AMD Radeon(TM) Graphics\n");

    facts.cpu.name.reset();
    facts.memory_bytes.reset();
    facts.adapters[0].is_renderer = false;
    EXPECT_EQ(format_machine_summary(facts),
              "Machine: Debian GNU/Linux 12 (bookworm) (kernel 6.1.0) | unknown CPU (32 threads)\n"
              "GPU: NVIDIA GeForce RTX 4090 (Vulkan, discrete GPU) | driver 535.1\n"
              "Adapters: NVIDIA GeForce RTX 4090, AMD Radeon(TM) Graphics\n");
}

}  // namespace
}  // namespace nuvra::native::fatal_error

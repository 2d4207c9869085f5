// The failure report's text: header, machine summary, message and the last log lines.
#include <fmt/core.h>
#include <fmt/ranges.h>

#include "native/fatal_error/fatal_error.h"

#ifndef NUVRA_VERSION
#define NUVRA_VERSION "0.0.0"
#endif

namespace nuvra::native::fatal_error {
namespace {

constexpr std::size_t kShortLogLines = 10;
constexpr std::size_t kShortLineChars = 140;
constexpr std::size_t kShortLineKeptChars = 136;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A ring line for the message box: each run of CR and LF becomes one space, and a line of more
// than 140 characters keeps its first 136 and " ...". Characters, not bytes, are counted.
std::string short_log_line(std::string_view line) {
    std::string flat;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\r' && line[i] != '\n') {
            flat += line[i];
            continue;
        }
        flat += ' ';
        while (i + 1 < line.size() && (line[i + 1] == '\r' || line[i + 1] == '\n')) ++i;
    }
    std::size_t chars = 0, cut = flat.size();
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if (is_continuation_byte(flat[i])) continue;
        if (chars == kShortLineKeptChars) cut = i;
        ++chars;
    }
    if (chars <= kShortLineChars) return flat;
    return flat.substr(0, cut) + " ...";
}

std::uint64_t rounded_gib(std::uint64_t bytes) { return (bytes + (1ull << 29)) >> 30; }

}  // namespace

std::string assemble_fatal_report(std::string_view machine_summary, std::string_view message,
                                  std::span<const std::string> log_lines, ReportVariant variant) {
    std::string report = fmt::format("Nuvra v{}\n{}{}", NUVRA_VERSION, machine_summary, message);
    if (variant == ReportVariant::Short && log_lines.size() > kShortLogLines)
        log_lines = log_lines.subspan(log_lines.size() - kShortLogLines);
    if (log_lines.empty()) return report;
    report += "\n\n";
    report += kReportRule;
    for (const std::string& line : log_lines) {
        report += '\n';
        report += variant == ReportVariant::Short ? short_log_line(line) : line;
    }
    return report;
}

std::string strip_report_preamble(std::string_view text) {
    const std::string marker = "\n\n" + std::string(kReportRule) + "\n";
    const auto at = text.find(marker);
    if (at == std::string_view::npos) return std::string(text);
    return std::string(text.substr(at + marker.size()));
}

std::string format_machine_summary(const MachineFacts& facts) {
    std::string out = fmt::format("Machine: {} | {} ({} threads)", facts.os_text,
                                  facts.cpu.name.value_or("unknown CPU"), facts.cpu.logical_processors);
    if (facts.memory_bytes) out += fmt::format(" | {} GB RAM", rounded_gib(*facts.memory_bytes));
    out += "\nGPU: " + facts.renderer_line;
    std::vector<std::string> others;
    bool has_renderer = false;
    for (const auto& adapter : facts.adapters) {
        if (!adapter.is_renderer) {
            others.push_back(adapter.name);
            continue;
        }
        has_renderer = true;
        if (const auto gib = rounded_gib(adapter.dedicated_video_memory); gib != 0)
            out += fmt::format(" | {} GB VRAM", gib);
    }
    out += '\n';
    if (!others.empty())
        out += fmt::format("{}: {}\n", has_renderer ? "Other adapters" : "Adapters", fmt::join(others, ", "));
    return out;
}

}  // namespace nuvra::native::fatal_error

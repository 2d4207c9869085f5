// The report child's run: arguments, standard input, and the Copy/Close rounds.
#include <cerrno>
#include <unistd.h>

#include "core/utf8.h"
#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/internal/report_window_sdl.h"
#include "native/fatal_error/report_child.h"

namespace nuvra::native::fatal_error {
namespace {

constexpr int kMaxCopyAttempts = 5;

std::optional<std::string> read_standard_input() {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

int run_fatal_report_child(const ReportChildTexts& texts, std::string_view input, ReportWindow& window) {
    const std::string copy_text = strip_report_preamble(input);
    std::string shown(input);
    for (int attempt = 0;;) {
        switch (window.show(texts, shown)) {
            case ReportWindowResult::NotBuilt: return attempt == 0 ? 1 : 0;
            case ReportWindowResult::Closed: return 0;
            case ReportWindowResult::Copy: break;
        }
        if (window.copy_to_clipboard(copy_text)) {
            window.keep_clipboard_alive();
            return 0;
        }
        if (++attempt >= kMaxCopyAttempts) return 0;
        // Always built from the original text, so that notices never pile up.
        shown = texts.copy_failed + "\n\n" + std::string(input);
    }
}

int run_fatal_report_child_main(std::span<const std::string> args) {
    if (args.size() < 5 || args[0] != kFatalReportSwitch) return 1;
    for (std::size_t i = 1; i < 5; ++i)
        if (!utf8::is_valid(args[i])) return 1;
    const auto input = read_standard_input();
    if (!input || !utf8::is_valid(*input)) return 1;
    const ReportChildTexts texts{args[1], args[2], args[3], args[4]};
    auto window = internal::make_sdl_report_window();
    return run_fatal_report_child(texts, *input, *window);
}

}  // namespace nuvra::native::fatal_error

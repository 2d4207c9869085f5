#define PCRE2_CODE_UNIT_WIDTH 8
#include "detection/internal/pattern.h"

#include <string>

#include <fmt/format.h>
#include <pcre2.h>

#include "core/assert.h"

namespace nuvra::detection::internal {

namespace {

std::string compile_failure(int error_code, PCRE2_SIZE error_offset, std::string_view failure_prefix) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    return fmt::format("{}: {} at offset {}", failure_prefix, reinterpret_cast<const char*>(buffer), error_offset);
}

}  // namespace

void Pattern::Free::operator()(pcre2_real_code_8* code) const { pcre2_code_free(code); }

Pattern Pattern::compile_or_die(std::string_view source, std::string_view failure_prefix) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), 0,
                                     &error_code, &error_offset, nullptr);
    NUVRA_ASSERT(code != nullptr, compile_failure(error_code, error_offset, failure_prefix));
    return Pattern(code);
}

std::optional<MatchSpan> Pattern::search(std::string_view text) const {
    // Match data is per call: the compiled code is shared, the scratch space is not.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr), &pcre2_match_data_free);
    if (!data) return std::nullopt;
    // Byte mode: the tokens are ASCII, and names may hold invalid UTF-8 (file systems allow it).
    const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               data.get(), nullptr);
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    return MatchSpan{ovector[0], ovector[1]};
}

}  // namespace nuvra::detection::internal
